/*
 * Runs the colour-axis edit. Each of the three entry points builds an orvik_rules::AxisRule from
 * the raised channel, the amount and a bit depth, then hands it to the shared file or picture
 * helper. The file variants pass the subclass's own failure text for their depth.
 */
#include "image/modify_axes.h"

#include "image/edit_file.h"

bool OrvikImageModify_ColorAxis::ApplyToFile8(int32_t& width, int32_t& height, const char* path,
                                              std::atomic<int32_t>* progress)
{
    return OrvikApplyRuleToFile(orvik_rules::AxisRule(m_nRaised, m_nAmount, 8),
                                MakeEditFileJob(path, width, height, 8, progress, true, m_szFail8));
}

bool OrvikImageModify_ColorAxis::ApplyToFile16(int32_t& width, int32_t& height, const char* path,
                                               std::atomic<int32_t>* progress)
{
    return OrvikApplyRuleToFile(orvik_rules::AxisRule(m_nRaised, m_nAmount, 16),
                                MakeEditFileJob(path, width, height, 16, progress, true, m_szFail16));
}

void OrvikImageModify_ColorAxis::ApplyToPicture(OrvikPicture& picture)
{
    // Display pictures always take the rule at 8 bits.
    OrvikApplyRuleToPicture(orvik_rules::AxisRule(m_nRaised, m_nAmount, 8), picture);
}
