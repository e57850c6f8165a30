/*
 * Applies the black or white point edit. The three thresholds and the white flag go into an
 * EyeDropRule at the needed depth, which is used either on a file through a job built by hand or
 * directly on a display picture. Each subclass's Clone copies only the thresholds; the flag comes
 * back through its constructor.
 */
#include "image/modify_eyedrop.h"

#include "image/edit_file.h"

bool OrvikImageModify_EyeDrop::ApplyToFile(int32_t width, int32_t height, const char* path, int bits)
{
    const int32_t t[3] = {m_nRed, m_nGreen, m_nBlue};
    // Only path, size, depth and alwaysStream are set and the other fields keep their defaults, so
    // the progress counter is not passed on.
    OrvikEditFileJob job;
    job.path = path;
    job.width = width;
    job.height = height;
    job.bits = bits;
    job.alwaysStream = true;
    return OrvikApplyRuleToFile(orvik_rules::EyeDropRule(t, m_bWhite, bits), job);
}

bool OrvikImageModify_EyeDrop::ApplyToFile8(int32_t& width, int32_t& height, const char* path, std::atomic<int32_t>*)
{
    return ApplyToFile(width, height, path, 8);
}

bool OrvikImageModify_EyeDrop::ApplyToFile16(int32_t& width, int32_t& height, const char* path, std::atomic<int32_t>*)
{
    return ApplyToFile(width, height, path, 16);
}

void OrvikImageModify_EyeDrop::ApplyToPicture(OrvikPicture& picture)
{
    const int32_t t[3] = {m_nRed, m_nGreen, m_nBlue};
    // Display pictures always take the rule at 8 bits.
    OrvikApplyRuleToPicture(orvik_rules::EyeDropRule(t, m_bWhite, 8), picture);
}

std::unique_ptr<OrvikImageModify> OrvikImageModify_BlackEyeDrop::Clone() const
{
    return std::make_unique<OrvikImageModify_BlackEyeDrop>(m_nRed, m_nGreen, m_nBlue);
}

std::unique_ptr<OrvikImageModify> OrvikImageModify_WhiteEyeDrop::Clone() const
{
    return std::make_unique<OrvikImageModify_WhiteEyeDrop>(m_nRed, m_nGreen, m_nBlue);
}
