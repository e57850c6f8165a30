// Run-time choice of the vector code paths. The library is built for the plain x86-64 baseline; the
// filters that have an AVX2 path compile it with a target attribute and take it only when the
// processor has AVX2. Every vector path gives the same bytes as the scalar code it stands in for.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUORIN_X86_AVX2 1
#else
#define QUORIN_X86_AVX2 0
#endif

// True when the AVX2 paths may run: the processor has AVX2 and they are not switched off.
bool IPUseAvx2();
// Switches the AVX2 paths off (false) or back to the processor's answer (true); for comparisons.
void IPEnableAvx2(bool enable);
