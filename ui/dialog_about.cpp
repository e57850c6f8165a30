/*
 * The About box fills three groups of label and value rows from the host, the program version and
 * the scanner, and asks the device for its scan counter while it is built. Double-clicks on the
 * software version, the system group or the dialog itself come back through the custom static
 * controls to the dialog. The dialog compares each click position with fixed areas: the version
 * switches to its full form, two areas flip g_bEngineerMode and retitle the main window and this
 * dialog, and one small corner offers to clear the scan counter.
 */
#include "ui/dialog_about.h"

#include <wx/button.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <cstring>

#include "app/globals.h"
#include "app/log.h"
#include "app/startup.h"
#include "app/version.h"
#include "device/device_hooks.h"
#include "device/orvik_scanner.h"
#include "imageproc/model_facts.h"
#include "ui/message_box.h"
#include "ui/fit_texts.h"

namespace {

// The OK button passes this value to EndModal as the dialog's result.
const int kDialogAboutOK = 5103;

wxString SoftwareVersion(bool engineer)
{
    // Engineer mode shows the full version string; otherwise the short one is shown.
    return engineer ? wxString(kProgramVersionFull) : wxString(kProgramVersion);
}

// Without a scanner this is 0, so no EEPROM suffix is ever added then.
int EepromKind() { return g_pScanner ? g_pScanner->m_inquiry.byEepromKind : 0; }

// A device call under the device lock; false without a library.
bool DeviceCall(int32_t id, void* record)
{
    if (!g_pScanner)
        return false;
    // The scanner's lock is held across both the check of m_pFunc and the call itself; a nonzero
    // result from the function counts as success.
    OrvikScannerAutoLock lock(g_pScanner->m_lock);
    if (!g_pScanner->m_pFunc)
        return false;
    return g_pScanner->m_pFunc(id, record) != 0;
}

wxString ModelName()
{
    if (!g_pScanner)
        return wxString();
    const char* text = g_pScanner->m_inquiry.acAboutText;
    size_t n = 0;
    // The about text is read up to its array size or its first NUL, whichever comes first, so an
    // unterminated buffer still gives a bounded string.
    while (n < sizeof g_pScanner->m_inquiry.acAboutText && text[n])
        ++n;
    return wxString::From8BitData(text, n);
}

}  // namespace

wxString EngineerMainTitle(bool on, bool eepromSuffix, int eepromKind)
{
    if (on)
        return wxString::Format("%s v%s", "Quorin-Engineer Mode", kProgramVersionFull);
    wxString title = DeviceText("Base_AppName");
    if (eepromSuffix && eepromKind == 27)
        title += "-EEPROM 27";
    return title;
}

wxString EngineerAboutSuffix(int eepromKind, int modelCode, bool hardwareFlag)
{
    wxString suffix = "-Engineer Mode";
    if (eepromKind == 27)
        suffix += "-EEPROM 27";
    if (IPModelHas(modelCode, IPModelFacts::HardwareFlag))
        suffix += hardwareFlag ? "-HW 1" : "-HW 0";
    return suffix;
}

MyStaticText::MyStaticText(OrvikDialogAbout* about, wxWindow* parent, const wxString& label, const wxPoint& pos,
                           const wxSize& size)
    : wxStaticText(parent, wxID_ANY, label, pos, size), m_pAbout(about)
{
    Bind(wxEVT_LEFT_DCLICK, &MyStaticText::OnDoubleClick, this);
}

void MyStaticText::OnDoubleClick(wxMouseEvent&) { m_pAbout->SoftwareVersionDoubleClicked(); }

MyStaticBox::MyStaticBox(OrvikDialogAbout* about, wxWindow* parent, const wxString& label, const wxPoint& pos,
                         const wxSize& size)
    : wxStaticBox(parent, wxID_ANY, label, pos, size), m_pAbout(about)
{
    Bind(wxEVT_LEFT_DCLICK, &MyStaticBox::OnDoubleClick, this);
}

void MyStaticBox::OnDoubleClick(wxMouseEvent& event) { m_pAbout->SystemGroupDoubleClicked(event.GetPosition()); }

OrvikDialogAbout::OrvikDialogAbout(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, DeviceText("Dialog_About"), wxDefaultPosition, wxSize(600, 510))
{
    const int labelX = 30, valueX = 260, valueW = 300;
    // Each call places a key's label at labelX and a value text at valueX on the same row, and
    // returns the value control so the caller can keep it.
    auto line = [&](int y, const char* key, const wxString& value) {
        new wxStaticText(this, wxID_ANY, DeviceText(key), wxPoint(labelX, y));
        return new wxStaticText(this, wxID_ANY, value, wxPoint(valueX, y), wxSize(valueW, -1));
    };

    m_pSystemGroup = new MyStaticBox(this, this, DeviceText("Dialog_About_SystemInformation"), wxPoint(10, 10),
                                     wxSize(570, 85));
    line(38, "Dialog_About_OS", OsDescription());
    line(63, "Dialog_About_Host", wxGetHostName());

    new wxStaticBox(this, wxID_ANY, DeviceText("Dialog_About_ProductInformation"), wxPoint(10, 105), wxSize(570, 160));
    line(133, "Dialog_About_ProductName", wxString::Format("%s v%s", "Quorin", kProgramVersion));
    line(158, "Dialog_About_ModelName", ModelName());
    line(183, "Dialog_About_HardwareVersion", wxString::Format("%d", g_nModelCode));
    line(208, "Dialog_About_FirmwareVersion", g_pScanner ? g_pScanner->m_strVersion : wxString());
    new wxStaticText(this, wxID_ANY, DeviceText("Dialog_About_SoftwareVersion"), wxPoint(labelX, 233));
    m_pSoftwareVersion =
        new MyStaticText(this, this, SoftwareVersion(g_bEngineerMode != 0), wxPoint(valueX, 233), wxSize(valueW, -1));

    new wxStaticBox(this, wxID_ANY, DeviceText("Dialog_About_DeviceInformation"), wxPoint(10, 275), wxSize(570, 110));
    line(303, "Dialog_About_DeviceType", "USB");
    line(328, "Dialog_About_DeviceOptical",
         wxString::Format("%d", g_pScanner ? static_cast<int>(g_pScanner->m_inquiry.wOpticalDpi) : 0));
    int32_t count = 0;
    // If the device call fails, the counter stays 0. That hides the counter line and is also
    // written back into the scanner object.
    m_nScanCount = DeviceCall(ID_GetScanCount, &count) ? count : 0;
    if (g_pScanner)
        g_pScanner->m_nScanCount = m_nScanCount;
    if (m_nScanCount != 0)
        m_pScanCount = line(353, "Dialog_About_DeviceScanCount", wxString::Format("%d", m_nScanCount));

    new wxButton(this, wxID_OK, DeviceText("Base_OK"), wxPoint(480, 430), wxSize(95, 28));
    Bind(wxEVT_BUTTON, &OrvikDialogAbout::OnOK, this, wxID_OK);
    Bind(wxEVT_LEFT_DCLICK, &OrvikDialogAbout::OnDoubleClick, this);
    if (g_bEngineerMode)
        SetTitle(DeviceText("Dialog_About") + "-Engineer Mode");
    FitTextsToControls(this);
    Centre();
}

wxString OrvikDialogAbout::GetSoftwareVersionText() const { return m_pSoftwareVersion->GetLabel(); }

int OrvikDialogAbout::EngineerBandRight() const { return m_pSystemGroup->GetRect().GetRight(); }

void OrvikDialogAbout::OnOK(wxCommandEvent&) { EndModal(kDialogAboutOK); }

void OrvikDialogAbout::OnDoubleClick(wxMouseEvent& event) { DialogDoubleClicked(event.GetPosition()); }

void OrvikDialogAbout::SoftwareVersionDoubleClicked() { m_pSoftwareVersion->SetLabel(SoftwareVersion(true)); }

void OrvikDialogAbout::SystemGroupDoubleClicked(const wxPoint& boxPos)
{
    // Positions here are relative to the box. A click in its top 30 px toggles the simple mode;
    // anything lower is shifted by the box's position into dialog coordinates and handled as a
    // dialog double-click.
    if (boxPos.y >= 0 && boxPos.y <= 30) {
        ToggleEngineerSimple();
        return;
    }
    // Lower in the group the click belongs to the dialog's own places.
    DialogDoubleClicked(boxPos + m_pSystemGroup->GetPosition());
}

void OrvikDialogAbout::DialogDoubleClicked(const wxPoint& pos)
{
    // The areas are tested in order, and the first match wins. The band (y 21 to 59, x from 21 to
    // the group's right edge) overlaps the group's top. So a click at (100, 35) toggles the full
    // mode. A click at (100, 15) misses the band, and since it lies 5 px below the group's top at
    // y 10, it toggles the simple mode.
    if (pos.y > 20 && pos.y < 60 && pos.x >= 21 && pos.x <= EngineerBandRight()) {
        ToggleEngineerFull();
        return;
    }
    const wxRect group = m_pSystemGroup->GetRect();
    if (group.Contains(pos) && pos.y - group.y <= 30) {
        ToggleEngineerSimple();
        return;
    }
    // A small spot near the bottom left asks for confirmation before the device is told to clear
    // its scan counter; the result is only logged.
    if (pos.x <= 28 && pos.y >= 406 && pos.y <= 413) {
        if (OrvikMessageBox("Do you really want to clear scan counter to 0 ? ", "Warning",
                            wxYES_NO | wxICON_EXCLAMATION, this) == wxYES) {
            if (DeviceCall(ID_ClearScanCount, nullptr))
                ORVIK_LOG("ID_ClearScanCount-ok", LOG_MESSAGE);
            else
                ORVIK_LOG("ID_ClearScanCount failed", LOG_ERROR);
        }
    }
}

void OrvikDialogAbout::SetEngineerTexts(bool on, const wxString& aboutSuffix)
{
    // Both toggles end here. Switching off drops any suffix from the About title, and the
    // scanner's log folder is reset for the new mode.
    m_pSoftwareVersion->SetLabel(SoftwareVersion(on));
    SetTitle(DeviceText("Dialog_About") + (on ? aboutSuffix : wxString()));
    if (g_pScanner)
        g_pScanner->SetLogFolder();  // the device log follows the mode
}

void OrvikDialogAbout::ToggleEngineerSimple()
{
    g_bEngineerMode = g_bEngineerMode ? 0 : 1;
    const bool on = g_bEngineerMode != 0;
    // The main window is taken as the top-level parent of this dialog's parent; without a parent,
    // no title changes.
    if (wxWindow* main = GetParent() ? wxGetTopLevelParent(GetParent()) : nullptr)
        main->SetLabel(EngineerMainTitle(on, false, EepromKind()));
    SetEngineerTexts(on, "-Engineer Mode");
}

void OrvikDialogAbout::ToggleEngineerFull()
{
    g_bEngineerMode = g_bEngineerMode ? 0 : 1;
    const bool on = g_bEngineerMode != 0;
    const int kind = EepromKind();
    if (wxWindow* main = GetParent() ? wxGetTopLevelParent(GetParent()) : nullptr)
        main->SetLabel(EngineerMainTitle(on, true, kind));
    wxString suffix;
    if (on) {
        // The device is asked for the hardware flag only when switching on and only for models
        // that have it; a failed call reads as a flag of 0.
        const bool flag =
            IPModelHas(g_nModelCode, IPModelFacts::HardwareFlag) && DeviceCall(ID_GetHardwareFlag, nullptr);
        suffix = EngineerAboutSuffix(kind, g_nModelCode, flag);
    }
    SetEngineerTexts(on, suffix);
}
