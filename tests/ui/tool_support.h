// Shared set-up of the tool panel tests: a clean program state with a working folder, a language
// chosen by name, a host frame with the image adjustment menu that records the commands the
// panels send, and frame records made from small generated pictures.
#pragma once

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/menu.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/globals.h"
#include "image/image_state.h"
#include "image/orvik_image.h"
#include "imageproc/image_process.h"
#include "settings/orvik_lang.h"
#include "settings/settings.h"
#include "test_util.h"
#include "ui/viewer.h"
#include "ui/window_links.h"
#include "ui_support.h"

namespace tooltest {

// Makes the language table of that name (as in the chooser list) current.
inline void UseLanguage(const wxString& name)
{
    ClearLangTables();
    LoadAllLanguageTables();
    for (int i = 0; i < kLanguageCount; ++i)
        if (LanguageName(i) == name)
            ApplyLanguageChoice(i);
}

inline void ResetAll()
{
    ClearWindowLinks();
    ResetImageState();
    ResetSettings();
    IPResetAnalysis();
    ResetProgramState();
    ClearLangTables();
    g_strLang.clear();
    g_bCropEditing = 1;
}

// The main window's stand-in: a frame with the three image adjustment menu entries that records
// every wxEVT_MENU command reaching it (id and the event's int).
class HostFrame : public wxFrame {
public:
    HostFrame() : wxFrame(nullptr, wxID_ANY, "host", wxPoint(0, 0), wxSize(900, 300))
    {
        auto* menu = new wxMenu;
        for (int id : {1500, 1501, 1502})
            menu->Append(id, wxString::Format("adjust %d", id))->Enable(false);
        auto* bar = new wxMenuBar;
        bar->Append(menu, "Adjust");
        SetMenuBar(bar);
        Bind(wxEVT_MENU, [this](wxCommandEvent& e) {
            commands.push_back(e.GetId());
            values.push_back(e.GetInt());
            if (onCommand)
                onCommand(e.GetId());
        });
    }
    int Count(int id) const { return static_cast<int>(std::count(commands.begin(), commands.end(), id)); }
    std::vector<int> commands, values;
    std::function<void(int)> onCommand;
};

class ToolTest : public testing::Test {
protected:
    void SetUp() override
    {
        ResetAll();
        g_strWorkDir = wxString::FromUTF8(dir.path().c_str()) + "/";
        UseLanguage("English");
        if (!uitest::HaveDisplay())
            GTEST_SKIP() << "no display (run under xvfb-run)";
    }
    void TearDown() override { ResetAll(); }

    // Appends a frame record for device frame `number` whose prescan picture is a w x h block of
    // one colour with a seeded speckle (so every thumbnail looks different).
    void WriteBasePicture(int w, int h, uint32_t seed)
    {
        std::mt19937 gen(seed);
        const uint8_t base[3] = {static_cast<uint8_t>(gen() % 200 + 30), static_cast<uint8_t>(gen() % 200 + 30),
                                 static_cast<uint8_t>(gen() % 200 + 30)};
        std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
        for (size_t i = 0; i < rgb.size(); ++i)
            rgb[i] = static_cast<uint8_t>(base[i % 3] + (gen() % 16));
        qtest::WriteFile(dir / "preview_sdkRGB.tem", rgb);
    }

    qtest::TempDir dir;
};

}  // namespace tooltest
