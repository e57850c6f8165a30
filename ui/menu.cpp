// The main window's menu bar, built once from the scanner's capability bytes and model code, and
// the enable rules that change it afterwards (the timer's holder watch, the speed-mode refresh).
#include <wx/menu.h>

#include "app/globals.h"
#include "device/device_choice.h"
#include "device/device_hooks.h"
#include "device/orvik_scanner.h"
#include "image/image_state.h"
#include "imageproc/model_facts.h"
#include "settings/lang_format.h"
#include "settings/settings.h"
#include "ui/main_frame.h"
#include "update/update_settings.h"

// Builds a new bar from the scanner's function bytes 2, 3 and 16 and the model facts, and stores
// pointers to the items that the enable rules change later.
void OrvikMain::BuildMenuBar()
{
    const bool byte2 = FunctionByte(2) != 0;
    const bool byte3 = FunctionByte(3) != 0;
    const bool byte16 = FunctionByte(16) != 0;
    auto T = [](const char* key) { return DeviceText(key); };
    // Reset first: any item this model does not get stays null, and every enable rule skips null
    // items.
    m_pUndoItem = m_pRedoItem = nullptr;
    m_pRevertItem = m_pScanSubItem = m_pPrescanSubItem = m_pDMinItem = m_pFocusItem = nullptr;
    m_pPrescanAllItem = m_pScanAllItem = nullptr;

    auto* scan = new wxMenu;
    auto* prescanMenu = new wxMenu;
    prescanMenu->Append(IDM_PrescanCurrentFrame, T("Menu_Scan_Prescan_PrescanCurrentFrame"));
    // Byte 3 with byte 16 gives the single All items. Byte 3 without byte 16 gives the fixed
    // ranges 1-36 to 1-100 and a custom one instead. Without byte 3, only the current-frame items
    // appear.
    if (byte3 && byte16)
        m_pPrescanAllItem = prescanMenu->Append(IDM_PrescanAll, T("Menu_Scan_Prescan_All"));
    if (byte3 && !byte16) {
        prescanMenu->Append(IDM_Prescan_1_36, T("Menu_Scan_Prescan_1_36"));
        prescanMenu->Append(IDM_Prescan_1_50, T("Menu_Scan_Prescan_1_50"));
        prescanMenu->Append(IDM_Prescan_1_80, T("Menu_Scan_Prescan_1_80"));
        prescanMenu->Append(IDM_Prescan_1_100, T("Menu_Scan_Prescan_1_100"));
        prescanMenu->Append(IDM_PrescanCustom, T("Menu_Scan_Prescan_Custom"));
    }
    m_pPrescanSubItem = scan->AppendSubMenu(prescanMenu, T("Menu_Scan_Prescan"));

    auto* scanMenu = new wxMenu;
    scanMenu->Append(IDM_ScanCurrentFrame, T("Menu_Scan_Scan_ScanCurrentFrame"));
    if (byte3)
        scanMenu->Append(IDM_ScanSelectedToFile, T("Menu_Scan_Scan_ScanSelectedToFile"));
    if (byte3 && byte16)
        m_pScanAllItem = scanMenu->Append(IDM_ScanAll, T("Menu_Scan_Scan_All"));
    if (byte3 && !byte16)
        scanMenu->Append(IDM_MultiScanToFile, T("Menu_Scan_Scan_MultiScanToFile"));
    m_pScanSubItem = scan->AppendSubMenu(scanMenu, T("Base_Scan"));

    if (IPModelHas(g_nModelCode, IPModelFacts::DMinMenu)) {
        scan->AppendSeparator();
        m_pDMinItem = scan->AppendCheckItem(IDM_DMin, T("Menu_Scan_DMin"));
        // The check mark shows g_bDMin as it is when the bar is built.
        m_pDMinItem->Check(g_bDMin != 0);
    }
    if (byte2) {
        scan->AppendSeparator();
        m_pFocusItem = scan->Append(IDM_Focus, T("Menu_Scan_Focus"));
    }
    scan->AppendSeparator();
    // Text after the tab is the item's keyboard accelerator.
    m_pUndoItem = scan->Append(IDM_Undo, T("Menu_Scan_Undo") + "\tCtrl+Z");
    m_pRedoItem = scan->Append(IDM_Redo, T("Menu_Scan_Redo") + "\tCtrl+Shift+Z");
    m_pRevertItem = scan->Append(IDM_Revert, T("Base_Revert"));
    scan->AppendSeparator();
    auto* preference = new wxMenu;
    preference->Append(IDM_PreferencePositive, T("Base_Positive"));
    scan->AppendSubMenu(preference, T("Menu_Scan_Preference"));
    // The simulated scanner's model for the next start.
    if (SimulatorRunning()) {
        auto* simulator = new wxMenu;
        const std::vector<SimulatedModelEntry>& models = SimulatedModels();
        for (size_t i = 0; i < models.size(); ++i) {
            // The holder text picks the label. The item id is IDM_SimulatorFirst plus the list
            // index, so the third entry gets IDM_SimulatorFirst + 2.
            const bool slides = std::string(models[i].holder) == "slide";
            wxMenuItem* item = simulator->AppendRadioItem(
                IDM_SimulatorFirst + static_cast<int>(i),
                FormatLangText(g_pLang, slides ? "Menu_Scan_SimulatorSlides" : "Menu_Scan_SimulatorStrips",
                               {models[i].code}));
            // The entry whose code equals the current model is the one checked.
            item->Check(models[i].code == g_nModelCode);
        }
        scan->AppendSubMenu(simulator, T("Menu_Scan_Simulator"));
    }
    scan->AppendSeparator();
    scan->Append(IDM_Exit, T("Menu_Scan_Exit"));

    auto* preview = new wxMenu;
    preview->Append(IDM_ZoomIn, T("Base_ZoomIn"));
    preview->Append(IDM_ZoomOut, T("Base_ZoomOut"));
    preview->Append(IDM_ZoomFit, T("Menu_Preview_ZoomFit") + "\tCtrl+0");
    preview->Append(IDM_Rotate90Left, T("Menu_Preview_Rotate90Left"));
    preview->Append(IDM_Rotate90Right, T("Menu_Preview_Rotate90Right"));
    preview->Append(IDM_FlipHorizontal, T("Menu_Preview_FlipHorizontal"));
    preview->Append(IDM_FlipVertical, T("Menu_Preview_FlipVertical"));

    auto* adjust = new wxMenu;
    m_apAdjustItems[0] = adjust->Append(IDM_AdjustVariations, T("Menu_ImageAdjustment_Variations"));
    m_apAdjustItems[1] = adjust->Append(IDM_AdjustColorBalance, T("Menu_ImageAdjustment_ColorBalance"));
    m_apAdjustItems[2] = adjust->Append(IDM_AdjustCurveAndLevels, T("Menu_ImageAdjustment_CurveandLevels"));

    auto* help = new wxMenu;
    help->Append(IDM_UpdateFirmware, T("Menu_Help_UpdateFirmware"));
    if (IPModelHas(g_nModelCode, IPModelFacts::UserManual))
        help->Append(IDM_UserManual, T("Menu_Help_UserManual"));
    help->Append(IDM_About, T("Menu_Help_About"));
    help->AppendSeparator();
    help->AppendCheckItem(IDM_UpdateCheck, T("Menu_Help_UpdateCheck"))->Check(g_bUpdateCheck != 0);

    auto* bar = new wxMenuBar;
    bar->Append(scan, T("Menu_Scan"));
    bar->Append(preview, T("Menu_Preview"));
    bar->Append(adjust, T("Menu_ImageAdjustment"));
    bar->Append(help, T("Menu_Help"));
    // The old bar is deleted only after the new one is set, since SetMenuBar does not delete it.
    // On the first build it is null and the delete does nothing.
    wxMenuBar* old = GetMenuBar();
    SetMenuBar(bar);
    delete old;
    // The adjustment items wait for the first frame (the thumbnail panel enables them).
    EnableImageAdjustItems(false);
}

// Built once on the first call; the order here fixes each model's id offset in the simulator menu.
const std::vector<SimulatedModelEntry>& SimulatedModels()
{
    // 77 histology slides with focus; 44 slides with the infrared cleaning page; 64 film strips
    // with negative and black-and-white film; 88 film strips turned a quarter, with eject.
    static const std::vector<SimulatedModelEntry> models = {{77, "slide"}, {44, "slide"}, {64, "strip"}, {88, "strip"}};
    return models;
}

void OrvikMain::EnableImageAdjustItems(bool enable)
{
    for (wxMenuItem* item : m_apAdjustItems)
        if (item)
            item->Enable(enable);
}

// Enables the scan submenus only with a holder inserted, and not for a SpeedMode model while
// g_nScanMode is 0. Example: holder in, SpeedMode model, scan mode 0 leaves both submenus
// disabled; scan mode 1 enables them.
void OrvikMain::UpdateHolderEnableStates()
{
    const bool inserted = m_bHolderInserted != 0;
    const bool scanItems = inserted && !(IPModelHas(g_nModelCode, IPModelFacts::SpeedMode) && g_nScanMode == 0);
    if (m_pPrescanSubItem)
        m_pPrescanSubItem->Enable(scanItems);
    if (m_pScanSubItem)
        m_pScanSubItem->Enable(scanItems);
    // The focus item follows the holder only on models with function byte 2.
    if (m_pFocusItem && FunctionByte(2))
        m_pFocusItem->Enable(inserted);
    EnableToolMainHolderControls(inserted);
    // The All items exist only with byte 16 and are enabled only for holder kind 1.
    if (FunctionByte(16)) {
        const bool all = m_nHolderKind == 1;
        if (m_pPrescanAllItem)
            m_pPrescanAllItem->Enable(all);
        if (m_pScanAllItem)
            m_pScanAllItem->Enable(all);
    }
}

// Sets the same submenus as UpdateHolderEnableStates by its own rule (on and byte 3), so whichever
// of the two runs last decides their state. Turning speed mode off also resets g_nStartNumber to
// 1.
void OrvikMain::SpeedModeRefresh(bool on)
{
    if (!on)
        g_nStartNumber = 1;
    const bool scanItems = on && FunctionByte(3);
    if (m_pPrescanSubItem)
        m_pPrescanSubItem->Enable(scanItems);
    if (m_pScanSubItem)
        m_pScanSubItem->Enable(scanItems);
    if (m_pRevertItem)
        m_pRevertItem->Enable(on);
    // The thumbnail panel is shown and hidden by the same condition as the scan submenus.
    if (m_pThumbnail)
        m_pThumbnail->Show(scanItems);
    // Adjustment items follow speed mode only while no frame is current.
    if (!CurrentFrame())
        EnableImageAdjustItems(on);
    SpeedModeToolMain(on);
}
