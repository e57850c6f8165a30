// The real pipelines behind the progress dialogs.
#include "image/image_state.h"
#include "image/orvik_image.h"
#include "pipeline/prescan.h"
#include "pipeline/scan.h"
#include "ui/gui_monitor.h"

namespace {

class PrescanPipelineJob : public OrvikProgressJob {
public:
    void Prepare(OrvikJobMonitor& monitor) override { PreparePrescan(&monitor); }
    void Start(OrvikJobMonitor& monitor) override { (new OrvikPrescan(&monitor, 0))->Start(); }
    void HandOff(int32_t filmIndex, bool recordRenewed) override
    {
        // Only a frame record the thumbnail panel has just renewed is looked up; when it was not
        // renewed, or FindFrame finds no record for filmIndex, the preview goes through
        // PrescanHandOff by index instead.
        OrvikImage* frame = recordRenewed ? FindFrame(filmIndex) : nullptr;
        if (frame)
            PrescanHandOffTo(*frame);
        else
            PrescanHandOff(filmIndex);
    }
    void Cleanup() override { PrescanCleanup(); }
};

// Keeps the base class's HandOff, which ignores its arguments, so a finished scan hands no preview
// to a frame.
class ScanPipelineJob : public OrvikProgressJob {
public:
    void Prepare(OrvikJobMonitor& monitor) override { ScanPrepare(&monitor); }
    void Start(OrvikJobMonitor& monitor) override { (new OrvikScan(&monitor))->Start(); }
    void Cleanup() override { ScanCleanup(); }
};

}  // namespace

// Each call makes a new job; a progress dialog given a null job takes one of these, picked by its
// scan flag.
std::unique_ptr<OrvikProgressJob> MakePrescanPipelineJob() { return std::make_unique<PrescanPipelineJob>(); }
std::unique_ptr<OrvikProgressJob> MakeScanPipelineJob() { return std::make_unique<ScanPipelineJob>(); }
