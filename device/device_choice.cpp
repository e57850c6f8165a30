#include "device/device_choice.h"

#include <cstdlib>
#include <mutex>

#include "app/log.h"

namespace {
std::mutex g_choiceLock;
bool g_hasOption = false;
OrvikDeviceChoice g_option;
}  // namespace

bool ParseDeviceChoice(const std::string& text, OrvikDeviceChoice& out, std::string& error)
{
    out = OrvikDeviceChoice();
    if (text.empty() || text == "auto")
        return true;
    if (text == "simulator") {
        out.kind = OrvikDeviceChoice::Simulator;
        return true;
    }
    if (text.rfind("sane:", 0) == 0 && text.size() > 5 && text.size() < 1024 &&
        text.find_first_of("\r\n") == std::string::npos) {
        out.kind = OrvikDeviceChoice::Sane;
        out.saneName = text.substr(5);
        return true;
    }
    error = "unknown device \"" + text + "\" (use simulator, auto or sane:<device name> as `quorin-cli device list` shows it)";
    return false;
}

bool SetDeviceOption(const std::string& text, std::string& error)
{
    OrvikDeviceChoice choice;
    if (!ParseDeviceChoice(text, choice, error))
        return false;
    std::lock_guard<std::mutex> lock(g_choiceLock);
    g_hasOption = !text.empty();
    g_option = choice;
    return true;
}

OrvikDeviceChoice CurrentDeviceChoice()
{
    {
        std::lock_guard<std::mutex> lock(g_choiceLock);
        if (g_hasOption)
            return g_option;
    }
    OrvikDeviceChoice choice;
    std::string error;
    const char* env = std::getenv("QUORIN_DEVICE");
    if (env && !ParseDeviceChoice(env, choice, error)) {
        ORVIK_LOG(wxString::FromUTF8(("QUORIN_DEVICE: " + error).c_str()), LOG_ERROR);
        choice = OrvikDeviceChoice();
    }
    return choice;
}

void ResetDeviceChoice()
{
    std::lock_guard<std::mutex> lock(g_choiceLock);
    g_hasOption = false;
    g_option = OrvikDeviceChoice();
}
