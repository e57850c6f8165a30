// Every text fits its control in every language: the main window with its floating windows and each
// dialog are opened in each of the nine languages, and every label, button, check box and read-only
// field is compared with the width its text needs (the control's best size, or the text extent of a
// field), with the room inside its parent and with the controls beside it.
#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include <sstream>

#include "main_support.h"
#include "settings/orvik_lang.h"
#include "ui/dialog_about.h"
#include "ui/dialog_adjust_setting.h"
#include "ui/dialog_exposure.h"
#include "ui/dialog_film_index.h"
#include "ui/dialog_film_move.h"
#include "ui/dialog_image_adjust.h"
#include "ui/dialog_multi_prescan.h"
#include "ui/dialog_preference.h"
#include "ui/dialog_prescan_stop.h"
#include "ui/dialog_scan_setup.h"
#include "ui/tool_status.h"

namespace {

bool IsLabelled(wxWindow* w)
{
    return dynamic_cast<wxStaticText*>(w) || dynamic_cast<wxButton*>(w) || dynamic_cast<wxCheckBox*>(w) ||
           dynamic_cast<wxRadioButton*>(w) || dynamic_cast<wxToggleButton*>(w);
}

// A list that shows one of its entries: every entry must fit.
bool IsList(wxWindow* w) { return dynamic_cast<wxComboBox*>(w) || dynamic_cast<wxChoice*>(w); }

std::string Entries(wxWindow* w)
{
    auto* items = dynamic_cast<wxItemContainerImmutable*>(w);
    std::string out;
    for (unsigned i = 0; items && i < items->GetCount(); ++i)
        out += (i ? "|" : "") + std::string(items->GetString(i).utf8_str());
    return out;
}

std::string Name(wxWindow* w)
{
    const wxString text = IsList(w)                     ? wxString::FromUTF8(Entries(w).c_str())
                          : dynamic_cast<wxTextCtrl*>(w) ? dynamic_cast<wxTextCtrl*>(w)->GetValue()
                                                         : w->GetLabel();
    return std::string(wxString(w->GetClassInfo()->GetClassName()).utf8_str()) + " \"" + std::string(text.utf8_str()) + "\"";
}

// Collects what does not fit inside `parent` (and below it) into `out`, one line each.
void CollectCuts(wxWindow* parent, std::ostringstream& out)
{
    const wxSize room = parent->GetClientSize();
    const wxWindowList& children = parent->GetChildren();
    for (wxWindow* w : children) {
        // The pages of a notebook count whichever one shows.
        if ((!w->IsShown() && !dynamic_cast<wxBookCtrlBase*>(parent)) || w->IsTopLevel())
            continue;
        const wxRect r = w->GetRect();
        auto* field = dynamic_cast<wxTextCtrl*>(w);
        // A folder shown in a field starts at its beginning; a long one cannot fit any field.
        const bool readOnlyField =
            field && !field->IsEditable() && !field->IsMultiLine() && !field->GetValue().Contains("/");
        const bool ellipsized = dynamic_cast<wxStaticText*>(w) && (w->GetWindowStyle() & wxST_ELLIPSIZE_MASK);
        const bool list = IsList(w) && !Entries(w).empty();
        if ((IsLabelled(w) && !w->GetLabel().empty() && !ellipsized) || readOnlyField || list) {
            int need = 0;
            if (readOnlyField) {
                need = field->GetSizeFromTextSize(field->GetTextExtent(field->GetValue())).x;
            } else {
                w->InvalidateBestSize();
                need = w->GetBestSize().x;
            }
            if (need > r.width + 1)
                out << Name(w) << ": needs " << need << " px, has " << r.width << "\n";
            if (r.GetRight() >= room.x + 1 && !dynamic_cast<wxBookCtrlBase*>(parent))
                out << Name(w) << ": ends at " << r.GetRight() << ", outside its window of " << room.x << "\n";
            // A control on the same row (the middle of either within the other's height) that starts
            // inside the text's needed width covers the text.
            const wxRect text(r.x, r.y, std::max(need, r.width), r.height);
            auto within = [](const wxRect& a, int y) { return y >= a.y && y < a.y + a.height; };
            for (wxWindow* o : children) {
                const wxRect q = o->GetRect();
                if (o != w && o->IsShown() && !o->IsTopLevel() && !dynamic_cast<wxStaticBox*>(o) && q.x > r.x &&
                    q.Intersects(text) && (within(text, q.y + q.height / 2) || within(q, r.y + r.height / 2)))
                    out << Name(w) << ": covered by " << Name(o) << "\n";
            }
        }
        if (!w->GetChildren().empty() && !dynamic_cast<wxControl*>(w))
            CollectCuts(w, out);
        else if (dynamic_cast<wxBookCtrlBase*>(w) || dynamic_cast<wxStaticBox*>(w))
            CollectCuts(w, out);
    }
}

class TextFitTest : public maintest::MainFrameTest {
protected:
    // Lists the texts of `window` that do not fit, with the window's class in front.
    static std::string Cuts(wxWindow* window)
    {
        window->Show();
        uitest::Pump(20);
        std::ostringstream out;
        CollectCuts(window, out);
        std::string text = out.str();
        if (text.empty())
            return text;
        return std::string(wxString(window->GetClassInfo()->GetClassName()).utf8_str()) + ":\n" + text;
    }
    static std::string CutsAndClose(wxWindow* window, const std::string& screenshot = "")
    {
        const std::string text = Cuts(window);
        if (!screenshot.empty())
            EXPECT_TRUE(uitest::Screenshot(window, screenshot));
        window->Destroy();
        uitest::Pump(10);
        return text;
    }
};

TEST_F(TextFitTest, EveryTextFitsItsControlInEveryLanguage)
{
    OrvikScannerFacts facts;
    facts.resolution0 = 300;
    facts.resolution1 = 600;
    facts.opticalDpi = 1000;
    facts.maxWidth = 1000;
    facts.maxHeight = 1500;
    facts.filmIndex = 2;
    facts.modelCode = 64;
    for (int i = 0; i < kLanguageCount; ++i) {
        const std::string language = std::string(LanguageName(i).utf8_str());
        SCOPED_TRACE(language);
        ClearLangTables();
        LoadAllLanguageTables();
        ApplyLanguageChoice(i);
        g_strLang = LanguageName(i);
        {
            uitest::BoxRecorder boxes;
            OpenMain();
            for (const auto& b : boxes.boxes)
                ADD_FAILURE() << b.text;
        }
        // The status strip shows its widest numbers.
        g_nExposureR = g_nExposureG = g_nExposureB = 100;
        OrvikToolStatus::g_pMain->UpdateExposure();
        OrvikToolStatus::g_pMain->UpdateColor(255, 255, 255);
        OrvikToolStatus::g_pMain->UpdateMouse(4000, 4000);
        std::string cuts = Cuts(main);
        for (wxWindow* top : wxTopLevelWindows)
            if (top != main && top->IsShown()) {
                cuts += Cuts(top);
                if (language == "German")
                    EXPECT_TRUE(uitest::Screenshot(top, "screenshot_fit_German_" +
                                                            std::string(wxString(top->GetClassInfo()->GetClassName()).utf8_str()) +
                                                            std::to_string(top->GetId()) + ".png"));
            }
        cuts += CutsAndClose(new OrvikDialogPreference(main, facts));
        cuts += CutsAndClose(new OrvikDialogScanSetup(main, facts), language == "German" ? "screenshot_fit_German_scan_setup.png" : "");
        cuts += CutsAndClose(new OrvikDialogFilmMove(main), language == "German" ? "screenshot_fit_German_film_move.png" : "");
        cuts += CutsAndClose(new OrvikDialogFilmIndex(main));
        cuts += CutsAndClose(new OrvikDialogExposureSetting(main));
        cuts += CutsAndClose(new OrvikDialogAdjustSetting(main));
        cuts += CutsAndClose(new OrvikDialogMultiPrescanSetup(main));
        cuts += CutsAndClose(new OrvikDialogPrescanStop(main));
        cuts += CutsAndClose(new OrvikDialogAbout(main));
        EXPECT_EQ(cuts, "") << "in " << language;
        CloseMain();
    }
}

}  // namespace
