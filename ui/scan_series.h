// A list or range scan in the window that processes each frame while the device moves to and
// scans the next one. Each frame's scan dialog runs the device part of its job; once the device has
// delivered the frame, the job reports to a monitor of the series instead, the dialog closes as
// done, and the processing waits until the frame before it is finished. At most two frames are in
// flight: one on the device, one being processed.
#pragma once

#include <memory>
#include <vector>

#include "ui/gui_monitor.h"

class wxWindow;

class OrvikScanSeries {
public:
    // `parent`: the window of the questions a processing frame asks.
    explicit OrvikScanSeries(wxWindow* parent);
    // Finish(true) unless Finish ran.
    ~OrvikScanSeries();
    OrvikScanSeries(const OrvikScanSeries&) = delete;
    OrvikScanSeries& operator=(const OrvikScanSeries&) = delete;

    // The job of the next frame's scan dialog.
    std::unique_ptr<OrvikProgressJob> NextJob();
    // After a frame's scan dialog ended (done, failed or stopped): the frame before it is finished
    // (waited for, the window painted meanwhile), then this frame's processing may start if its
    // device part was done. A stop of the dialog ends only that frame's device part: the frame
    // before it was scanned already and is written, as in a series of one frame at a time.
    void FrameEnded();
    // Waits for the frame in work, then deletes the working files. `stop`: it is stopped instead
    // (the series goes away early).
    void Finish(bool stop);

private:
    void WaitFor(OrvikGuiJobMonitor& monitor);

    wxWindow* m_pParent;
    std::vector<std::unique_ptr<OrvikGuiJobMonitor>> m_monitors;  // kept until the series ends
    OrvikGuiJobMonitor* m_pStarted = nullptr;  // the monitor of the last job handed out
    OrvikGuiJobMonitor* m_pInWork = nullptr;   // the frame being processed
    bool m_bFinished = false;
};
