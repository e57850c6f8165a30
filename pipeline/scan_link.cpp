#include "pipeline/scan_link.h"

#include "app/globals.h"
#include "app/log.h"
#include "device/orvik_scanner.h"
#include "image/image_state.h"
#include "imageproc/ip_common.h"
#include "imageproc/model_facts.h"
#include "pipeline/job_monitor.h"
#include "pipeline/pipeline_state.h"
#include "pipeline/prescan.h"
#include "settings/settings.h"

std::vector<OrvikCropRecord>& ScanCurrentCropList() { return g_lstCurrentCrops; }

bool ScanMultipleExposureUsed() { return g_bMultipleExposureUsed != 0; }

void ScanCurrentLevels(int& gemLevel, int& rocLevel)
{
    const int f = FilmTypeIndex();
    gemLevel = rocLevel = 0;
    if (IPModelHas(g_nModelCode, IPModelFacts::GemRoc)) {
        gemLevel = g_bGEM[f] ? g_nGEMLevel[f] : 0;
        rocLevel = g_bROC[f] ? g_nROCLevel[f] : 0;
    }
}

void ScanPrescanPreparation(OrvikJobMonitor* monitor)
{
    // The prescan's preparation from its second step: the first one (resetting the adjustment
    // state of the previous preview) belongs to a new prescan, not to a scan of the current one.
    const int32_t contrast = g_nContrastLevel, brightness = g_nBrightnessLevel, exposure = g_nExposurePercent;
    PreparePrescan(monitor);
    g_nContrastLevel = contrast;
    g_nBrightnessLevel = brightness;
    g_nExposurePercent = exposure;
}

bool ScanFramePositionCheck(const wxString& path)
{
    return PrescanPositionCheck(path, RawGeometry().width, RawGeometry().height, RawGeometry().bits);
}

bool ScanPreviewReanalysis(OrvikJobMonitor* monitor, FILE* report)
{
    if (!g_pScanner)
        return false;
    OrvikPrescanRun run;
    const PrescanResult r = RunPrescanSteps(*g_pScanner, monitor, OrvikPrescanOptions::Reanalysis(report), run);
    if (r != PrescanResult::Done) {
        if (monitor)
            monitor->m_bCancelled = 1;
        return false;
    }
    // The geometry of the re-analysed preview for the selections made from it.
    RawGeometry().width = run.width;
    RawGeometry().height = run.height;
    RawGeometry().bits = run.bits;
    return true;
}
