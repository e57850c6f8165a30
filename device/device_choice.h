// Which scanner start-up opens. The choice comes from the program's `--device` option (or
// `--simulate`, which means the simulator), else the environment variable QUORIN_DEVICE, else it
// is automatic:
//   "simulator"          the device libraries "KV10" then "NoSDK" (the simulated scanner);
//   "sane:<device name>" that SANE device through the SANE library, and nothing else;
//   "" (automatic)       the first SANE scanner when the SANE library finds one (cameras, frame
//                        grabbers and virtual devices do not count), else the simulator.
#pragma once

#include <string>

struct OrvikDeviceChoice {
    enum Kind { Automatic, Simulator, Sane } kind = Automatic;
    std::string saneName;  // Sane: the SANE device name, as `scanimage -L` shows it
};

// The SANE library's candidate name: "plugins/SANE.so".
constexpr const char* kSaneLibraryName = "SANE";

// Parses a choice; false (with `error` set) for text that is none of the forms above.
bool ParseDeviceChoice(const std::string& text, OrvikDeviceChoice& out, std::string& error);
// Sets the choice from the `--device` option (empty: none given). False for a bad value.
bool SetDeviceOption(const std::string& text, std::string& error);
// The option, else QUORIN_DEVICE, else automatic (a bad QUORIN_DEVICE counts as automatic).
OrvikDeviceChoice CurrentDeviceChoice();
// Forgets the option (tests).
void ResetDeviceChoice();

// The simulated scanner's model and holder, "MODEL" or "MODEL:HOLDER" (a model code 1 to 65535;
// holder slide, strip or medium). False (with `error` set) for anything else.
bool ParseSimulation(const std::string& text, int& model, std::string& holder, std::string& error);
// The `--simulate` option: the simulator, with that model and holder, handed to it through the
// environment variable QUORIN_SIMULATE (which it reads over its configuration file). False for a
// bad value, or with a `--device` other than the simulator.
bool SetSimulateOption(const std::string& text, std::string& error);
// Without `--simulate` or QUORIN_SIMULATE: the model and holder picked in the window (saved in the
// global settings) go to the simulator the same way.
void ApplySavedSimulation(const std::string& saved);
// Whether start-up opened the simulated scanner (set by StartScanner).
bool SimulatorRunning();
void NoteSimulatorRunning(bool running);
