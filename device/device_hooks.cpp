/*
 * Keeps the message sink behind a mutex, logs each device message before passing it on, and looks
 * up language text with the key as fallback.
 */
#include "device/device_hooks.h"

#include <mutex>

#include "app/globals.h"
#include "app/log.h"
#include "settings/orvik_lang.h"

namespace {
std::mutex g_hookLock;
OrvikMessageSink* g_pSink = nullptr;
}  // namespace

void SetDeviceMessageSink(OrvikMessageSink* sink)
{
    std::lock_guard<std::mutex> lock(g_hookLock);
    g_pSink = sink;
}

OrvikMessageSink* GetDeviceMessageSink()
{
    std::lock_guard<std::mutex> lock(g_hookLock);
    return g_pSink;
}

void DeviceMessage(const wxString& text, const wxString& caption)
{
    ORVIK_LOG(caption + ": " + text, LOG_WARNING);
    // The sink is read under the lock but called without it, so a ShowMessage that waits for its
    // box does not block SetDeviceMessageSink.
    if (OrvikMessageSink* sink = GetDeviceMessageSink())
        sink->ShowMessage(text, caption);
}

wxString DeviceText(const wxString& key)
{
    const OrvikLang* lang = g_pLang;
    const wxString text = lang ? lang->GetText(key) : wxString();
    return text.empty() ? key : text;
}

void ResetDeviceHooks()
{
    std::lock_guard<std::mutex> lock(g_hookLock);
    g_pSink = nullptr;
}
