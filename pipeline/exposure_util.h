// The scanner's three dark-level sets (m_dmin, m_dmin2, m_dmin3), kept before a scan writes its own
// exposure into them and put back once that scan is done or has failed.
#pragma once

#include <cstdint>
#include <cstring>

#include "device/orvik_scanner.h"

class DminKeeper {
public:
    explicit DminKeeper(OrvikScanner& scanner) : m_scanner(scanner)
    {
        std::memcpy(m_dmin, scanner.m_dmin, sizeof m_dmin);
        std::memcpy(m_dmin2, scanner.m_dmin2, sizeof m_dmin2);
        std::memcpy(m_dmin3, scanner.m_dmin3, sizeof m_dmin3);
    }
    void Restore() const
    {
        std::memcpy(m_scanner.m_dmin, m_dmin, sizeof m_dmin);
        std::memcpy(m_scanner.m_dmin2, m_dmin2, sizeof m_dmin2);
        std::memcpy(m_scanner.m_dmin3, m_dmin3, sizeof m_dmin3);
    }

private:
    OrvikScanner& m_scanner;
    int16_t m_dmin[3];
    int16_t m_dmin2[3];
    int16_t m_dmin3[3];
};
