// What the device side asks of the rest of the program, without knowing who answers: the settings
// it reads, the language texts it shows, the model-settings load of a newly opened scanner, and the
// message boxes raised on the scanning thread (the GUI marshals them to its own thread, quorin-cli
// prints them, tests record them).
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <functional>

// Settings the scanner controller reads. The settings store copies its values in (FilmType,
// ScanMode, ExposureR/G/B, AutoExposure_0.._2) and reads ScanCount back.
struct OrvikDeviceSettings {
    int32_t nFilmType = 0;                 // 0 positive, 1 negative, 2 black and white
    int32_t nScanMode = 1;
    int32_t nExposure[3] = {100, 101, 101};
    uint8_t bAutoExposure[3] = {0, 0, 0};  // per film type
    int32_t nScanCount = 0;                // +1 after every successful scan
};
extern OrvikDeviceSettings g_deviceSettings;

// A front end's way of showing a message box and waiting for it to be closed. Called from worker
// threads; the implementation brings it to whatever thread may show windows.
class OrvikMessageSink {
public:
    virtual ~OrvikMessageSink() = default;
    virtual void ShowMessage(const wxString& text, const wxString& caption) = 0;
};

// The sink in use (null: messages are only logged).
void SetDeviceMessageSink(OrvikMessageSink* sink);
OrvikMessageSink* GetDeviceMessageSink();
// Shows a message through the sink and logs it as a warning.
void DeviceMessage(const wxString& text, const wxString& caption);

// Language text of a key. Until a resolver is installed (the language tables do it), the key itself.
void SetDeviceTextResolver(std::function<wxString(const wxString&)> resolver);
wxString DeviceText(const wxString& key);

// Called by SetScanner once the model code is known, to load that model's settings file.
void SetModelSettingsLoader(std::function<void(int modelCode)> loader);
void LoadModelSettingsFor(int modelCode);

// Puts the hooks and g_deviceSettings back to their start values (tests).
void ResetDeviceHooks();
