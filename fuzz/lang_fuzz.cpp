// The language file loader (UTF-16LE key="text" lines).
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "settings/orvik_lang.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = qfuzz::WriteInput("Fuzz.inf", data, size);
    OrvikLang lang;
    if (!lang.LoadFile(path))
        return 0;
    // Beyond one fixed key and the file's name, every key the file defined is looked up again
    // through GetText; adding the lengths only keeps each result in use.
    size_t total = lang.GetText("Base_AppName").length() + lang.GetName().length();
    for (const auto& entry : lang.Entries())
        total += lang.GetText(entry.first).length();
    total += OrvikLang::Base_OK(&lang).length();
    return total == static_cast<size_t>(-1) ? 1 : 0;
}
