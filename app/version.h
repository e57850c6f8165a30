// The program version, one place: the build's project version (CMakeLists.txt: version "1.00" and
// build 75, together "1.00.75"), made into the generated quorin_version.h.
#pragma once

#include <cstdint>

extern const char* const kProgramVersion;      // "1.00"
extern const int32_t kProgramBuildNumber;      // 75
extern const char* const kProgramVersionFull;  // "1.00.75"
extern const float g_fProgramVersion;          // 1.00
