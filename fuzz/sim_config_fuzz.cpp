// The simulated scanner's configuration and control files: the input is the configuration, and
// after a line "%%" the control file. The library is loaded, opened, asked for its identity and
// status, moved and reset, all without scanning. Every path the device writes (state, control,
// dust mask) is forced into the run's temporary folder by lines added after the input, which win.
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "fuzz/fuzz_support.h"
#include "plugins/sim/sim_device.cpp"
#include "plugins/sim/sim_scene.cpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Without the separator the whole input is the configuration and the control file is empty;
    // with it, "a=1\n%%\nb=2" gives configuration "a=1" and control "b=2", since split + 4 skips
    // the four separator characters.
    const size_t split = text.find("\n%%\n");
    std::string config = split == std::string::npos ? text : text.substr(0, split);
    const std::string control = split == std::string::npos ? std::string() : text.substr(split + 4);
    const std::string root = qfuzz::TempRoot();
    // Each forced key is written twice, bare and with the lowercased library file stem as prefix,
    // e.g. "stem.instant=1".
    std::string stem = sim::LibraryFile().stem().string();
    for (char& c : stem)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::pair<std::string, std::string> forced[] = {
        {"instant", "1"}, {"scene_size", "96"}, {"scene_dir", root}, {"dust_mask", ""},
        {"state_file", root + "/state.ini"}, {"control", root + "/control.ini"}};
    for (const auto& kv : forced)
        config += "\n" + kv.first + "=" + kv.second + "\n" + stem + "." + kv.first + "=" + kv.second;
    config += "\n";
    // Written to the same root/control.ini that the forced "control" line names.
    qfuzz::WriteInput("control.ini", reinterpret_cast<const uint8_t*>(control.data()), control.size());
    const std::string path = qfuzz::WriteInput("sim.ini", reinterpret_cast<const uint8_t*>(config.data()), config.size());
    // Set before the first ScannerDeviceIO call, so the configuration file is already in place
    // when the library is loaded.
    setenv("QUORIN_SIM_CONFIG", path.c_str(), 1);

    if (!ScannerDeviceIO(ID_LoadLibrary, nullptr))
        return 0;
    ScannerDescriptor d;
    std::memset(&d, 0, sizeof d);
    // Only the first descriptor d is selected; the following look-ups fill throwaway records and
    // stop at the first failure.
    if (ScannerDeviceIO(ID_FindFirstScanner, &d)) {
        for (int i = 0; i < 3; ++i) {
            ScannerDescriptor next;
            std::memset(&next, 0, sizeof next);
            if (!ScannerDeviceIO(ID_FindNextScanner, &next))
                break;
        }
        if (ScannerDeviceIO(ID_SetScanner, &d)) {
            InquiryData inquiry;
            // Each record is zeroed before its length or selector field is set, so no field
            // reaches the device uninitialised.
            std::memset(&inquiry, 0, sizeof inquiry);
            inquiry.byLength = 173;
            ScannerDeviceIO(ID_GetInquiryData, &inquiry);
            FunctionInfo info;
            std::memset(&info, 0, sizeof info);
            info.byLength = 19;
            ScannerDeviceIO(ID_GetFunctionInfo, &info);
            DriverVersionRecord version;
            std::memset(&version, 0, sizeof version);
            version.nSelector = 1;
            ScannerDeviceIO(ID_GetDriverVersion, &version);
            for (int i = 0; i < 3; ++i) {
                StatusRecord status{0x2F, 0};
                ScannerDeviceIO(ID_GetStatus, &status);
                int32_t index = 0;
                ScannerDeviceIO(ID_GetFilmIndex, &index);
            }
            FilmMoveRecord move;
            std::memset(&move, 0, sizeof move);
            move.nDirection = 2;
            move.nCount = 1;
            ScannerDeviceIO(ID_FilmMove, &move);
            ScannerDeviceIO(ID_Reset, nullptr);
            int32_t code = 0;
            ScannerDeviceIO(ID_GetErrorCode, &code);
        }
    }
    // Reached whenever loading succeeded, even when no scanner was found or selecting it failed.
    ScannerDeviceIO(ID_FreeLibrary, nullptr);
    return 0;
}
