// The real pipelines behind the progress dialogs.
#include "app/log.h"
#include "ui/gui_monitor.h"

namespace {

// Stands in until the pipeline is linked: the job fails at once, so the dialog ends with 5100.
class UnavailableJob : public OrvikProgressJob {
public:
    explicit UnavailableJob(const char* what) : m_what(what) {}
    void Prepare(OrvikJobMonitor&) override {}
    void Start(OrvikJobMonitor& monitor) override
    {
        ORVIK_LOG(wxString::Format("%s pipeline not available", m_what), LOG_ERROR);
        monitor.m_bFailed = 1;
        monitor.m_bFinished = 1;
        monitor.JobEnded();
    }
    void Cleanup() override {}

private:
    const char* m_what;
};

}  // namespace

std::unique_ptr<OrvikProgressJob> MakePrescanPipelineJob() { return std::make_unique<UnavailableJob>("prescan"); }
std::unique_ptr<OrvikProgressJob> MakeScanPipelineJob() { return std::make_unique<UnavailableJob>("scan"); }
