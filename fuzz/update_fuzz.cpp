// "update.xml": the parse, the offer for each model it names, and the paths built from its numbers.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "update/update.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<UpdateModelInfo> models;
    if (!ParseUpdateInfo(text, models))
        return 0;
    size_t total = 0;
    for (const UpdateModelInfo& m : models) {
        const UpdateOffer offer = FindUpdateOffer(models, m.code, CurrentSoftwareVersion(), 1.0f);
        total += offer.Any();
        total += SoftwarePackagePath(m).size();
        total += FirmwareImagePath(m.code, m.fwVersion).size();
        total += FormatVersion2(PublishedSoftwareVersion(m)).size();
    }
    return total == static_cast<size_t>(-1) ? 1 : 0;
}
