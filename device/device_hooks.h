// What the device side asks of the front end without knowing which one answers: the message boxes
// raised on worker threads (the GUI marshals them to its own thread, quorin-cli prints them, tests
// record them), and the language text of a key.
#pragma once

#include <wx/string.h>

#include <cstdint>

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

// Language text of a key from the current table (g_pLang); the key itself when there is no table
// or the table lacks the key, so a message never comes out empty.
wxString DeviceText(const wxString& key);

// Removes the message sink (tests).
void ResetDeviceHooks();
