// What a person does to a control, done from a test: the value is set and the control's own event is
// sent, so the window's handlers run as they would for a click or a key press. Shared by the image
// adjustment and preferences tests, with a frame record made from a small generated picture.
#pragma once

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/globals.h"
#include "image/image_state.h"
#include "image/orvik_image.h"
#include "imageproc/image_process.h"
#include "settings/orvik_lang.h"
#include "settings/settings.h"
#include "test_util.h"

namespace uiinput {

inline void Check(wxCheckBox* box, bool on)
{
    box->SetValue(on);
    wxCommandEvent e(wxEVT_CHECKBOX, box->GetId());
    e.SetEventObject(box);
    e.SetInt(on ? 1 : 0);
    box->ProcessWindowEvent(e);
}

inline void Choose(wxComboBox* combo, int item)
{
    combo->SetSelection(item);
    wxCommandEvent e(wxEVT_COMBOBOX, combo->GetId());
    e.SetEventObject(combo);
    e.SetInt(item);
    combo->ProcessWindowEvent(e);
}

inline void Select(wxRadioButton* radio)
{
    radio->SetValue(true);
    wxCommandEvent e(wxEVT_RADIOBUTTON, radio->GetId());
    e.SetEventObject(radio);
    e.SetInt(1);
    radio->ProcessWindowEvent(e);
}

inline void Slide(wxSlider* slider, int value)
{
    slider->SetValue(value);
    wxCommandEvent e(wxEVT_SLIDER, slider->GetId());
    e.SetEventObject(slider);
    e.SetInt(value);
    slider->ProcessWindowEvent(e);
}

inline void Spin(wxSpinCtrl* spin, int value)
{
    spin->SetValue(value);
    wxSpinEvent e(wxEVT_SPINCTRL, spin->GetId());
    e.SetEventObject(spin);
    e.SetPosition(value);
    spin->ProcessWindowEvent(e);
}

// SetValue sends the text event itself.
inline void Type(wxTextCtrl* text, const wxString& value) { text->SetValue(value); }

// English texts for the windows (the tables are freed again by Drop).
struct EnglishTexts {
    EnglishTexts()
    {
        LoadAllLanguageTables();
        ApplyLanguageChoice(0);
    }
    ~EnglishTexts()
    {
        g_pLang = nullptr;
        ClearLangTables();
    }
};

// A frame list with one frame made from a generated w x h picture: a smooth colour ramp (so the
// previews show something) in the working folder's "preview_sdkRGB.tem".
class FrameFixture {
public:
    explicit FrameFixture(int w = 96, int h = 72)
    {
        ResetSettings();
        ResetImageState();
        IPResetAnalysis();
        g_strWorkDir = wxString::FromUTF8(dir.path().c_str()) + "/";
        std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
                p[0] = static_cast<uint8_t>(40 + x * 180 / w);
                p[1] = static_cast<uint8_t>(60 + y * 150 / h);
                p[2] = static_cast<uint8_t>(200 - x * 120 / w);
            }
        qtest::WriteFile(dir / "preview_sdkRGB.tem", rgb);
        auto frame = std::make_unique<OrvikImage>(w, h, 300);
        frame->LoadPreview(w, h, "xxxx.raw", 8, false);
        g_lstFrames.push_back(std::move(frame));
        g_nCurrentFrame = 0;
    }
    ~FrameFixture()
    {
        ResetImageState();
        ResetSettings();
        ResetProgramState();
    }
    OrvikImage& Frame() { return *g_lstFrames.front(); }
    qtest::TempDir dir;
};

}  // namespace uiinput
