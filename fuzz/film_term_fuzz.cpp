// The ".ft" film term reader, and the tables built from what it accepted.
#include <cstdint>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "imageproc/film_term.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = qfuzz::WriteInput("input.ft", data, size);
    auto reader = std::make_unique<CIP_FilmTermReader>();
    if (!reader->ReadFile(path.c_str()))
        return 0;
    OrvikIPFilmTerm term(path, std::move(reader));
    unsigned sum = 0;
    for (int c = 0; c < 3; ++c)
        sum += term.Table(c)[0] + term.Table(c)[65535];
    return sum == 0xFFFFFFFFu ? 0 : 0;  // keeps the reads
}
