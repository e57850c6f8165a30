// Mean of many samples without overflow or a wide integer: samples are summed in a 32-bit unsigned
// counter that is flushed into the floating mean every 20,000 samples (20,000 x 65535 still fits in
// 32 bits), as mean += partial sum / total count. Every mean in the library is taken this way.
#pragma once

#include <cstdint>

class IPMeanAccumulator {
public:
    static constexpr uint32_t kFlushEvery = 20000;

    // `total` is the number of samples the mean is taken over (the divisor of every flush).
    explicit IPMeanAccumulator(uint64_t total) : m_total(total) {}

    void Add(uint32_t sample)
    {
        m_partial += sample;
        if (++m_pending == kFlushEvery)
            Flush();
    }

    // Adds the pending partial sum to the mean; Mean() calls it.
    void Flush()
    {
        if (m_pending != 0 && m_total != 0)
            m_mean += static_cast<double>(m_partial) / static_cast<double>(m_total);
        m_partial = 0;
        m_pending = 0;
    }

    double Mean()
    {
        Flush();
        return m_mean;
    }

private:
    uint64_t m_total;
    double m_mean = 0.0;
    uint32_t m_partial = 0;
    uint32_t m_pending = 0;
};
