// OrvikDeviceLibrary: the one checked door to a device library. Loads a shared library with all
// symbols bound at once, finds its entry point, and unloads it; every refusal is logged.
#pragma once

#include <wx/string.h>

#include "device/device_contract.h"

class OrvikDeviceLibrary {
public:
    OrvikDeviceLibrary() = default;
    ~OrvikDeviceLibrary() { Unload(); }
    OrvikDeviceLibrary(const OrvikDeviceLibrary&) = delete;
    OrvikDeviceLibrary& operator=(const OrvikDeviceLibrary&) = delete;

    // Loads the library (RTLD_NOW). False, with the error line "Load dll" and the loader's reason,
    // when the file is missing or is not a loadable library.
    bool Load(const wxString& path);
    // The entry point ScannerDeviceIO, or null with the error line "ScannerDeviceIO" when the
    // library lacks it.
    ScannerDeviceIOProc EntryPoint();
    void Unload();
    bool IsLoaded() const { return m_handle != nullptr; }
    // The loader's last message (empty when none).
    const wxString& LastError() const { return m_lastError; }

private:
    void* m_handle = nullptr;
    wxString m_lastError;
};
