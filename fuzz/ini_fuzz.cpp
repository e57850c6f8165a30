// The INI reader: a few fixed look-ups and one for the first section and key the input names, so
// the fuzzer can reach the matching paths.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "imageproc/raw_file.h"

namespace {
void LookUp(const std::string& path, const std::string& section, const std::string& key)
{
    (void)IPGetIniString(path.c_str(), section.c_str(), key.c_str(), "fallback");
    (void)IPGetIniInt(path.c_str(), section.c_str(), key.c_str());
    (void)IPGetIniFloat(path.c_str(), section.c_str(), key.c_str(), 1.5);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = qfuzz::WriteInput("input.INI", data, size);
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string section, key;
    const size_t open = text.find('[');
    if (open != std::string::npos) {
        const size_t close = text.find(']', open);
        if (close != std::string::npos) {
            section = text.substr(open + 1, close - open - 1);
            const size_t line = text.find('\n', close);
            const size_t eq = line == std::string::npos ? std::string::npos : text.find('=', line);
            if (eq != std::string::npos)
                key = text.substr(line + 1, eq - line - 1);
        }
    }
    // Names end at their first NUL, as a C string would.
    section = section.c_str();
    key = key.c_str();
    LookUp(path, section, key);
    LookUp(path, "AUTO_COLOR_P", "IDC_EXTEND_LEVEL");
    LookUp(path, "", "");
    return 0;
}
