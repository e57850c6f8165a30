#include "ui/scan_series.h"

#include <wx/app.h>
#include <wx/utils.h>

#include "app/globals.h"
#include "app/orvik_thread.h"
#include "device/device_hooks.h"
#include "pipeline/scan.h"
#include "ui/message_box.h"

namespace {

// The scan pipeline of one frame of a series: the job hands its processing to `finish`, and the
// working files stay until the series ends (the frame before may still be reading its own).
class SeriesScanJob : public OrvikProgressJob {
public:
    explicit SeriesScanJob(OrvikJobMonitor& finish) : m_finish(finish) {}
    void Prepare(OrvikJobMonitor& monitor) override { ScanPrepare(&monitor); }
    void Start(OrvikJobMonitor& monitor) override
    {
        OrvikScan* scan = new OrvikScan(&monitor);
        scan->m_bOverlap = true;
        scan->m_pFinishMonitor = &m_finish;
        scan->Start();
    }
    void Cleanup() override { g_nProgress = 100; }

private:
    OrvikJobMonitor& m_finish;
};

}  // namespace

OrvikScanSeries::OrvikScanSeries(wxWindow* parent) : m_pParent(parent) {}

OrvikScanSeries::~OrvikScanSeries() { Finish(true); }

std::unique_ptr<OrvikProgressJob> OrvikScanSeries::NextJob()
{
    m_monitors.push_back(std::make_unique<OrvikGuiJobMonitor>());
    m_pStarted = m_monitors.back().get();
    m_pStarted->SetMessageParent(m_pParent);
    return std::make_unique<SeriesScanJob>(*m_pStarted);
}

void OrvikScanSeries::WaitFor(OrvikGuiJobMonitor& monitor)
{
    // The window stays painted and a question of the processing can be answered meanwhile; the
    // user's input waits (the series is one command).
    wxWindowDisabler disabler;
    while (!monitor.m_bJobEndedCalled) {
        if (wxTheApp)
            wxTheApp->ProcessPendingEvents();
        wxMilliSleep(5);
    }
    if (g_bDiskFull) {
        g_bDiskFull = 0;
        OrvikMessageBox(DeviceText("Disk_Full"), DeviceText("Base_AppName"), wxOK | wxCENTRE, m_pParent);
    }
}

void OrvikScanSeries::FrameEnded()
{
    OrvikGuiJobMonitor* handed = m_pStarted && m_pStarted->m_bDeviceDone ? m_pStarted : nullptr;
    m_pStarted = nullptr;
    if (m_pInWork)
        WaitFor(*m_pInWork);
    m_pInWork = nullptr;
    if (!handed)
        return;
    m_pInWork = handed;
    handed->m_bFinishAllowed = 1;
}

void OrvikScanSeries::Finish(bool stop)
{
    if (m_bFinished)
        return;
    m_bFinished = true;
    for (auto& m : m_monitors) {
        if (stop)
            m->m_bCancelled = 1;
        m->m_bFinishAllowed = 1;
    }
    // Every job of the series reports its end to its monitor (a job that never handed over has
    // ended with its dialog).
    for (auto& m : m_monitors)
        if (m->m_bDeviceDone)
            WaitFor(*m);
    m_pInWork = nullptr;
    ScanCleanup();
    RestoreProcessPriority();
}
