/*
 * Turns the build's version macros into constants; the float version is the hundredths value
 * divided by 100.
 */
#include "app/version.h"

#include "quorin_version.h"

const char* const kProgramVersion = QUORIN_VERSION;
const int32_t kProgramBuildNumber = QUORIN_BUILD_NUMBER;
const char* const kProgramVersionFull = QUORIN_VERSION_FULL;
const float g_fProgramVersion = static_cast<float>(QUORIN_VERSION_HUNDREDTHS) / 100.0f;
