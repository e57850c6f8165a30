/*
 * Holds the scanner choice from the command-line options behind one mutex, and falls back to the
 * QUORIN_DEVICE environment variable when no option was stored. SetDeviceOption and
 * SetSimulateOption each refuse a value that contradicts what the other has already stored. The
 * simulate path also writes QUORIN_SIMULATE, and ApplySavedSimulation writes a saved value there
 * only when neither the option nor the variable gave one. ResetDeviceChoice clears the stored
 * choice and removes the variable only if the option wrote it. A separate atomic flag records
 * whether start-up actually opened the simulator.
 */
#include "device/device_choice.h"

#include <cerrno>
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "app/log.h"

namespace {
std::mutex g_choiceLock;
bool g_hasOption = false;
bool g_simulateOption = false;
OrvikDeviceChoice g_option;
std::atomic<bool> g_simulatorRunning{false};
}  // namespace

bool SimulatorRunning() { return g_simulatorRunning; }
void NoteSimulatorRunning(bool running) { g_simulatorRunning = running; }

bool ParseDeviceChoice(const std::string& text, OrvikDeviceChoice& out, std::string& error)
{
    // Reset first, so a failed parse leaves `out` as Automatic with an empty name.
    out = OrvikDeviceChoice();
    if (text.empty() || text == "auto")
        return true;
    if (text == "simulator") {
        out.kind = OrvikDeviceChoice::Simulator;
        return true;
    }
    // "sane:" alone fails, because the name needs at least one character. For example,
    // "sane:pixma:04A9" gives the name "pixma:04A9".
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
    // Empty text passes this check, because empty means no `--device` was given.
    if (g_simulateOption && choice.kind != OrvikDeviceChoice::Simulator && !text.empty()) {
        error = "--simulate runs the simulated scanner; it cannot be combined with --device " + text;
        return false;
    }
    if (g_simulateOption && text.empty())
        return true;  // --simulate already chose the simulator
    // Without `--simulate`, empty text clears the stored option, so CurrentDeviceChoice falls back
    // to the environment.
    g_hasOption = !text.empty();
    g_option = choice;
    return true;
}

bool ParseSimulation(const std::string& text, int& model, std::string& holder, std::string& error)
{
    const size_t colon = text.find(':');
    const std::string code = text.substr(0, colon);
    holder = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    errno = 0;
    char* end = nullptr;
    // A code longer than five digits skips strtol and yields 0, which fails the range check. The
    // digit check also rejects "+77" and " 77", which strtol alone would accept.
    const long v = code.empty() || code.size() > 5 ? 0 : std::strtol(code.c_str(), &end, 10);
    const bool codeOk = v >= 1 && v <= 65535 && end && *end == '\0' && errno == 0 &&
                        code.find_first_not_of("0123456789") == std::string::npos;
    // "77:" fails, because a colon followed by an empty holder is not one of the three holders.
    const bool holderOk = colon == std::string::npos || holder == "slide" || holder == "strip" || holder == "medium";
    if (!codeOk || !holderOk) {
        error = "\"" + text + "\" is not MODEL or MODEL:HOLDER (a model code such as 77, 44 or 64; holder slide, strip or medium)";
        return false;
    }
    model = static_cast<int>(v);
    return true;
}

bool SetSimulateOption(const std::string& text, std::string& error)
{
    int model = 0;
    std::string holder;
    if (!ParseSimulation(text, model, holder, error))
        return false;
    std::lock_guard<std::mutex> lock(g_choiceLock);
    // An earlier `--device simulator` is allowed; only a SANE or automatic choice conflicts.
    if (g_hasOption && g_option.kind != OrvikDeviceChoice::Simulator) {
        error = "--simulate runs the simulated scanner; it cannot be combined with --device sane:" + g_option.saneName;
        return false;
    }
    g_simulateOption = true;
    g_hasOption = true;
    g_option = OrvikDeviceChoice();
    g_option.kind = OrvikDeviceChoice::Simulator;
    // The value is rebuilt from the parsed parts: model 44 with no holder gives "44".
    const std::string value = std::to_string(model) + (holder.empty() ? "" : ":" + holder);
    setenv("QUORIN_SIMULATE", value.c_str(), 1);
    return true;
}

void ApplySavedSimulation(const std::string& saved)
{
    {
        std::lock_guard<std::mutex> lock(g_choiceLock);
        if (g_simulateOption)
            return;
    }
    const char* env = std::getenv("QUORIN_SIMULATE");
    int model = 0;
    std::string holder, error;
    // Any non-empty QUORIN_SIMULATE wins over the saved value, and a saved value that does not
    // parse is dropped without a message.
    if ((env && *env) || saved.empty() || !ParseSimulation(saved, model, holder, error))
        return;
    setenv("QUORIN_SIMULATE", saved.c_str(), 1);
}

OrvikDeviceChoice CurrentDeviceChoice()
{
    {
        std::lock_guard<std::mutex> lock(g_choiceLock);
        // The lock is released before getenv and logging.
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
    // A QUORIN_SIMULATE set from outside or by ApplySavedSimulation stays in place.
    if (g_simulateOption)
        unsetenv("QUORIN_SIMULATE");
    g_hasOption = false;
    g_simulateOption = false;
    g_option = OrvikDeviceChoice();
}
