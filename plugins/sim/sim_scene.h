// Scenes of the simulated scanner: each frame holds a picture, kept as a linear-light RGB texture
// (12-bit values, 0..4095) that the scan samples at any resolution, and a seeded set of physical
// defects (dust specks, fibres, scratches) measured in inches on the frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// splitmix64: a counter-based generator, so noise and scenes repeat for a given seed.
inline uint64_t Mix64(uint64_t x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

class Rng {
public:
    explicit Rng(uint64_t seed) : m_state(seed) {}
    uint64_t Next() { m_state += 0x9e3779b97f4a7c15ULL; return Mix64(m_state); }
    double Uniform() { return (Next() >> 11) * (1.0 / 9007199254740992.0); }
    double Range(double lo, double hi) { return lo + (hi - lo) * Uniform(); }

private:
    uint64_t m_state;
};

struct Texture {
    int width = 0;
    int height = 0;
    std::vector<uint16_t> rgb;  // linear light, 0..4095, interleaved
};

// A procedural scene: "histology" (a stained tissue section) or "landscape". Both carry a row of
// neutral patches (about 5 %, 18 % and 60 % linear) in the lower left corner for colour checks.
Texture MakeProceduralScene(const std::string& kind, uint64_t seed, int width = 1536, int height = 1024);

// Reads a binary PPM (P6) or PGM (P5), 8 or 16 bits, treats it as sRGB and returns it centre-cropped
// to the 3:2 frame shape, at most maxWidth wide. False (and `error` set) when it cannot.
bool LoadPictureScene(const std::string& path, Texture& out, std::string& error, int maxWidth = 2048);

enum class DefectKind { Speck, Fibre, Scratch };

// A defect on the frame: a polyline (one point for a speck) with a width, in inches.
struct Defect {
    DefectKind kind = DefectKind::Speck;
    std::vector<double> xs, ys;
    double width = 0.0;
    double opacity = 0.95;  // share of light it blocks in the colour channels
    double irOpacity = 0.95;
};

// Seeded defects spread over an area of the given size (inches); `count` dust specks, with a
// fifth as many fibres and a few scratches.
std::vector<Defect> MakeDefects(uint64_t seed, double widthIn, double heightIn, int count);

}  // namespace sim
