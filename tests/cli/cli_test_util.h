// Small fixtures shared by the quorin-cli tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace clitest {

// `bytes` seeded random bytes: a raw picture with no structure an operation could take by chance.
inline std::vector<uint8_t> Noise(size_t bytes, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(bytes);
    for (auto& b : v)
        b = static_cast<uint8_t>(rng());
    return v;
}

}  // namespace clitest
