/*
 * One process-wide table of replaceable functions lives in a function-local static. The free-space
 * query uses its hook when one is set, else statvfs.
 */
#include "pipeline/scan_hooks.h"

#include <sys/statvfs.h>

#include "app/log.h"

namespace {

OrvikScanHooks& Hooks()
{
    static OrvikScanHooks hooks;
    return hooks;
}

uint64_t DefaultFreeSpace(const wxString& folder)
{
    struct statvfs st {};
    if (statvfs(NarrowPath(folder).c_str(), &st) != 0)
        return UINT64_MAX;  // unknown: do not stop a scan on a failed query
    return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

}  // namespace

OrvikScanHooks& ScanHooks() { return Hooks(); }

// Clears every hook and restores the 100 ms step and no wait limit.
void ResetScanHooks() { Hooks() = OrvikScanHooks(); }

uint64_t ScanFreeSpace(const wxString& folder)
{
    return Hooks().freeSpace ? Hooks().freeSpace(folder) : DefaultFreeSpace(folder);
}
