// Fixture of the frame, film and device dialog tests: the simulated scanner (instant mode) opened
// as the program's controller g_pScanner, the English language table, a clean frame list, and
// helpers that drive controls the way a person does (select an item, type, move a slider).
#pragma once

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <string>

#include "../device/sim_fixture.h"
#include "image/image_state.h"
#include "image/orvik_image.h"
#include "settings/orvik_lang.h"
#include "ui/window_links.h"
#include "ui_support.h"

namespace framedlg {

class DialogTest : public devtest::SimTest {
protected:
    void SetUp() override
    {
        if (!uitest::HaveDisplay())
            GTEST_SKIP() << "no display (run under xvfb-run)";
        devtest::SimTest::SetUp();
        ResetImageState();
        LoadAllLanguageTables();
        ApplyLanguageChoice(0);  // English
    }
    void TearDown() override
    {
        if (!uitest::HaveDisplay())
            return;
        if (m_pMain) {
            m_pMain->Destroy();
            m_pMain = nullptr;
        }
        uitest::Pump(10);
        ClearWindowLinks();
        ResetImageState();
        g_pScanner = nullptr;
        g_bEngineerMode = 0;
        ClearLangTables();
        devtest::SimTest::TearDown();
    }

    // Opens the simulated scanner of `model` (plus further configuration lines) as g_pScanner.
    OrvikScanner& OpenDevice(int model, const std::string& extra = std::string())
    {
        OrvikScanner& s = Open("model=" + std::to_string(model) + "\n" + extra);
        g_pScanner = &s;
        return s;
    }

    // A stand-in for the main window, the parent of the dialogs.
    wxFrame* MainWindow()
    {
        if (!m_pMain)
            m_pMain = new wxFrame(nullptr, wxID_ANY, "Quorin");
        return m_pMain;
    }

    // A frame record of w x h pixels at `res` ppi with one selection (l, t, r, b), appended to the
    // frame list.
    static OrvikImage* AddFrame(int w, int h, int res, int l, int t, int r, int b)
    {
        auto frame = std::make_unique<OrvikImage>();
        frame->m_imgBase = OrvikPicture(w, h);
        frame->m_imgCorrected = OrvikPicture(w, h);
        auto sel = std::make_unique<OrvikSelection>(w, h, res);
        sel->m_nLeft = l;
        sel->m_nTop = t;
        sel->m_nRight = r;
        sel->m_nBottom = b;
        frame->m_lstSelections.push_back(std::move(sel));
        frame->m_nFrameNumber = static_cast<int32_t>(g_lstFrames.size());
        g_lstFrames.push_back(std::move(frame));
        if (g_nCurrentFrame < 0)
            g_nCurrentFrame = 0;
        return g_lstFrames.back().get();
    }

    wxFrame* m_pMain = nullptr;
};

template <class T>
T* Find(wxWindow* parent, int id)
{
    T* control = dynamic_cast<T*>(parent->FindWindow(id));
    EXPECT_NE(control, nullptr) << "no control " << id;
    return control;
}

// Selects item `index` of a combo box and sends its event.
inline void Choose(wxWindow* parent, int id, int index)
{
    auto* box = Find<wxComboBox>(parent, id);
    box->SetSelection(index);
    wxCommandEvent e(wxEVT_COMBOBOX, id);
    e.SetEventObject(box);
    e.SetInt(index);
    box->ProcessWindowEvent(e);
}

// Selects the item reading `text` and sends its event.
inline void ChooseText(wxWindow* parent, int id, const wxString& text)
{
    auto* box = Find<wxComboBox>(parent, id);
    const int index = box->FindString(text, true);
    ASSERT_GE(index, 0) << "no item " << text;
    Choose(parent, id, index);
}

// Replaces a text control's content as typing does (one text event).
inline void Type(wxWindow* parent, int id, const wxString& text)
{
    Find<wxTextCtrl>(parent, id)->SetValue(text);
}

inline void MoveSlider(wxWindow* parent, int id, int value)
{
    auto* slider = Find<wxSlider>(parent, id);
    slider->SetValue(value);
    wxCommandEvent e(wxEVT_SLIDER, id);
    e.SetEventObject(slider);
    e.SetInt(value);
    slider->ProcessWindowEvent(e);
}

inline void SetSpin(wxWindow* parent, int id, int value)
{
    auto* spin = Find<wxSpinCtrl>(parent, id);
    spin->SetValue(value);
    wxSpinEvent e(wxEVT_SPINCTRL, id);
    e.SetEventObject(spin);
    e.SetPosition(value);
    spin->ProcessWindowEvent(e);
}

inline void Check(wxWindow* parent, int id, bool on)
{
    auto* box = Find<wxCheckBox>(parent, id);
    box->SetValue(on);
    wxCommandEvent e(wxEVT_CHECKBOX, id);
    e.SetEventObject(box);
    e.SetInt(on ? 1 : 0);
    box->ProcessWindowEvent(e);
}

}  // namespace framedlg
