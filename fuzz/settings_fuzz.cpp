// The settings files: the input becomes both the model file and the global file in a temporary
// working folder; what loads is saved again and must load back.
#include <cstdint>
#include <cstdlib>

#include "app/globals.h"
#include "app/log.h"
#include "fuzz/fuzz_support.h"
#include "settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ResetProgramState();
    g_strWorkDir = wxString::FromUTF8(qfuzz::TempRoot().c_str()) + "/";
    g_nModelCode = 64;
    ResetSettings();
    const std::string model = NarrowPath(ModelSettingsPath(g_nModelCode));
    const std::string global = NarrowPath(GlobalSettingsPath());
    qfuzz::WriteInput(model.substr(model.rfind('/') + 1), data, size);
    qfuzz::WriteInput(global.substr(global.rfind('/') + 1), data, size);
    const bool modelLoaded = LoadModelSettings();
    const bool globalLoaded = LoadGlobalSettings();
    if (modelLoaded && SaveModelSettings() && !LoadModelSettings())
        std::abort();  // a file the program wrote itself must load
    if (globalLoaded && SaveGlobalSettings() && !LoadGlobalSettings())
        std::abort();
    // The log of failed loads grows with every run; start each one empty.
    std::remove((qfuzz::TempRoot() + "/Debug.log").c_str());
    return 0;
}
