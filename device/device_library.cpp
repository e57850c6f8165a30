/*
 * Wraps dlopen, dlsym and dlclose around one handle. Load always drops the previous library first,
 * and the loader's last message is kept for LastError.
 */
#include "device/device_library.h"

#include <dlfcn.h>

#include "app/log.h"

bool OrvikDeviceLibrary::Load(const wxString& path)
{
    Unload();
    // Clearing dlerror makes the message read after a failure belong to this call.
    dlerror();
    m_handle = dlopen(NarrowPath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char* reason = dlerror();
        m_lastError = reason ? wxString::FromUTF8(reason) : wxString("unknown");
        ORVIK_LOG("Load dll", LOG_ERROR);
        ORVIK_LOG(m_lastError, LOG_ERROR);
        return false;
    }
    m_lastError.clear();
    return true;
}

ScannerDeviceIOProc OrvikDeviceLibrary::EntryPoint()
{
    if (!m_handle)
        return nullptr;
    dlerror();
    void* symbol = dlsym(m_handle, kScannerDeviceIOName);
    // Reading dlerror tells a missing symbol from a symbol whose value is null; both cases return
    // null here.
    const char* reason = dlerror();
    if (!symbol || reason) {
        m_lastError = reason ? wxString::FromUTF8(reason) : wxString("null symbol");
        ORVIK_LOG("ScannerDeviceIO", LOG_ERROR);
        return nullptr;
    }
    return reinterpret_cast<ScannerDeviceIOProc>(symbol);
}

void OrvikDeviceLibrary::Unload()
{
    if (m_handle)
        dlclose(m_handle);
    // Nulling the handle keeps a second Unload or the destructor from closing it twice.
    m_handle = nullptr;
}
