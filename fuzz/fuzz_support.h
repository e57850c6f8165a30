// Shared pieces of the fuzz targets: a per-process temporary folder (removed at exit) that also
// becomes HOME and the XDG folders, so no target ever touches the real home, and a helper that
// writes an input to a file there for the readers that take a path.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace qfuzz {

inline void RemoveTempRoot();

inline const std::string& TempRoot()
{
    // Never destroyed: the clean-up at exit still needs it.
    static const std::string& root = *[] {
        std::string base = std::filesystem::temp_directory_path().string() + "/quorin-fuzz-XXXXXX";
        if (!mkdtemp(base.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        for (const char* sub : {"home", "config", "data", "cache"})
            std::filesystem::create_directories(base + "/" + sub);
        setenv("HOME", (base + "/home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (base + "/cache").c_str(), 1);
        std::atexit(RemoveTempRoot);
        return new std::string(base);
    }();
    return root;
}

inline void RemoveTempRoot()
{
    std::error_code ec;
    std::filesystem::remove_all(TempRoot(), ec);
}

// Writes the input to TempRoot()/name and gives the full path.
inline std::string WriteInput(const std::string& name, const uint8_t* data, size_t size)
{
    const std::string path = TempRoot() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        std::abort();
    }
    if (size > 0 && std::fwrite(data, 1, size, f) != size) {
        std::perror(path.c_str());
        std::abort();
    }
    std::fclose(f);
    return path;
}

}  // namespace qfuzz

// Every target includes this header once: the temporary home is in place before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    (void)qfuzz::TempRoot();
    return 0;
}
