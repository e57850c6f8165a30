#include "device/device_hooks.h"

#include <mutex>

#include "app/log.h"

OrvikDeviceSettings g_deviceSettings;

namespace {
std::mutex g_hookLock;
OrvikMessageSink* g_pSink = nullptr;
std::function<wxString(const wxString&)> g_textResolver;
std::function<void(int)> g_modelLoader;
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
    if (OrvikMessageSink* sink = GetDeviceMessageSink())
        sink->ShowMessage(text, caption);
}

void SetDeviceTextResolver(std::function<wxString(const wxString&)> resolver)
{
    std::lock_guard<std::mutex> lock(g_hookLock);
    g_textResolver = std::move(resolver);
}

wxString DeviceText(const wxString& key)
{
    std::function<wxString(const wxString&)> resolver;
    {
        std::lock_guard<std::mutex> lock(g_hookLock);
        resolver = g_textResolver;
    }
    if (resolver) {
        const wxString text = resolver(key);
        if (!text.empty())
            return text;
    }
    return key;
}

void SetModelSettingsLoader(std::function<void(int)> loader)
{
    std::lock_guard<std::mutex> lock(g_hookLock);
    g_modelLoader = std::move(loader);
}

void LoadModelSettingsFor(int modelCode)
{
    std::function<void(int)> loader;
    {
        std::lock_guard<std::mutex> lock(g_hookLock);
        loader = g_modelLoader;
    }
    if (loader)
        loader(modelCode);
}

void ResetDeviceHooks()
{
    std::lock_guard<std::mutex> lock(g_hookLock);
    g_pSink = nullptr;
    g_textResolver = nullptr;
    g_modelLoader = nullptr;
    g_deviceSettings = OrvikDeviceSettings();
}
