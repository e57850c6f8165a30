/*
 * Holds the process-wide job flags; ResetJobFlags clears them and g_bStopConfirmed.
 */
#include "pipeline/job_monitor.h"

std::atomic<uint8_t> g_bDiskFull{0};
std::atomic<uint8_t> g_bInternetReachable{0};

void ResetJobFlags()
{
    g_bDiskFull = 0;
    g_bStopConfirmed = 0;
    g_bInternetReachable = 0;
}
