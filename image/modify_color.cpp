/*
 * Applies the tone-range blend. A local helper packs the edit's target colour, strength and tone
 * range into a ToneBlendRule at the requested depth, and the file and picture entry points pass
 * that rule to the shared helpers. Clone copies the five fields into a plain Color edit, so a
 * variation clones without its own class name.
 */
#include "image/modify_color.h"

#include "image/edit_file.h"

namespace {
// The rule is built fresh on each call, so changed fields take effect at the next apply.
orvik_rules::ToneBlendRule BlendRule(const OrvikImageModify_Color& e, int bits)
{
    const float target[3] = {e.m_fRed, e.m_fGreen, e.m_fBlue};
    return orvik_rules::ToneBlendRule(target, e.m_fStrength, e.m_nToneRange, bits);
}
}  // namespace

bool OrvikImageModify_Color::ApplyToFile8(int32_t& width, int32_t& height, const char* path,
                                          std::atomic<int32_t>* progress)
{
    return OrvikApplyRuleToFile(BlendRule(*this, 8),
                                MakeEditFileJob(path, width, height, 8, progress, true, "open file failed 31"));
}

bool OrvikImageModify_Color::ApplyToFile16(int32_t& width, int32_t& height, const char* path,
                                           std::atomic<int32_t>* progress)
{
    return OrvikApplyRuleToFile(BlendRule(*this, 16),
                                MakeEditFileJob(path, width, height, 16, progress, true, "open file failed 32"));
}

void OrvikImageModify_Color::ApplyToPicture(OrvikPicture& picture) { OrvikApplyRuleToPicture(BlendRule(*this, 8), picture); }

std::unique_ptr<OrvikImageModify> OrvikImageModify_Color::Clone() const
{
    return std::make_unique<OrvikImageModify_Color>(m_fRed, m_fGreen, m_fBlue, m_fStrength, m_nToneRange);
}
