// Which scanner start-up opens. The choice comes from the program's `--device` option, else the
// environment variable QUORIN_DEVICE, else it is automatic:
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
