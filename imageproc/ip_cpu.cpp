/*
 * Decides once per process whether the processor has AVX2, and combines that cached answer with a
 * run-time switch that callers can turn off or back on.
 */
#include "imageproc/ip_cpu.h"

#include <atomic>

namespace {
bool ProcessorHasAvx2()
{
#if QUORIN_X86_AVX2
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}
std::atomic<bool> g_bAvx2Enabled{true};
}  // namespace

bool IPUseAvx2()
{
    static const bool has = ProcessorHasAvx2();
    return has && g_bAvx2Enabled.load(std::memory_order_relaxed);
}

void IPEnableAvx2(bool enable) { g_bAvx2Enabled = enable; }
