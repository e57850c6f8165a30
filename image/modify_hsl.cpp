/*
 * Builds the lightness and saturation maps. Rule packs the stored input and output ranges into an
 * HslRule for the requested depth, and each subclass's SetMapFromAmount rewrites its own ranges
 * from the amount. ApplyToPicture recomputes the ranges before drawing when the amount is not 0,
 * so later file operations use whatever ranges were last stored. Clone rebuilds the concrete class
 * through CreateEmpty and copies every field.
 */
#include "image/modify_hsl.h"

#include <algorithm>

#include "image/edit_file.h"

namespace {
// Shift by c in -1..1: c > 0 maps input (0, 1 - c) to (c, 1), otherwise (-c, 1) to (0, 1 + c).
void SetShift(float amount, float& inLow, float& inHigh, float& outLow, float& outHigh)
{
    // The amount is divided by 200 and clamped. Amount 40 gives c 0.2, mapping input 0..0.8 onto
    // 0.2..1. Amount -40 maps 0.2..1 onto 0..0.8.
    const float c = std::min(1.0f, std::max(-1.0f, amount / 200.0f));
    if (c > 0) {
        inLow = 0;
        inHigh = 1 - c;
        outLow = c;
        outHigh = 1;
    } else {
        inLow = -c;
        inHigh = 1;
        outLow = 0;
        outHigh = 1 + c;
    }
}
}  // namespace

orvik_rules::HslRule OrvikImageModify_HSLLinear::Rule(int bits) const
{
    return orvik_rules::HslRule(orvik_rules::LinearMap(m_fLightInLow, m_fLightInHigh, m_fLightOutLow, m_fLightOutHigh),
                                orvik_rules::LinearMap(m_fSatInLow, m_fSatInHigh, m_fSatOutLow, m_fSatOutHigh), bits);
}

bool OrvikImageModify_HSLLinear::ApplyToFile8(int32_t& width, int32_t& height, const char* path,
                                              std::atomic<int32_t>* progress)
{
    return OrvikApplyRuleToFile(Rule(8), MakeEditFileJob(path, width, height, 8, progress, false, "open file failed 35"));
}

bool OrvikImageModify_HSLLinear::ApplyToFile16(int32_t& width, int32_t& height, const char* path,
                                               std::atomic<int32_t>* progress)
{
    return OrvikApplyRuleToFile(Rule(16), MakeEditFileJob(path, width, height, 16, progress, false, "open file failed 36"));
}

void OrvikImageModify_HSLLinear::ApplyToPicture(OrvikPicture& picture)
{
    // At amount 0 the stored ranges are used as they are.
    if (m_nAmount != 0)
        SetMapFromAmount();
    OrvikApplyRuleToPicture(Rule(8), picture);
}

std::unique_ptr<OrvikImageModify> OrvikImageModify_HSLLinear::Clone() const
{
    std::unique_ptr<OrvikImageModify_HSLLinear> copy = CreateEmpty();
    copy->m_fLightInLow = m_fLightInLow;
    copy->m_fLightInHigh = m_fLightInHigh;
    copy->m_fSatInLow = m_fSatInLow;
    copy->m_fSatInHigh = m_fSatInHigh;
    copy->m_fLightOutLow = m_fLightOutLow;
    copy->m_fLightOutHigh = m_fLightOutHigh;
    copy->m_fSatOutLow = m_fSatOutLow;
    copy->m_fSatOutHigh = m_fSatOutHigh;
    copy->m_nAmount = m_nAmount;
    return copy;
}

std::unique_ptr<OrvikImageModify_HSLLinear> OrvikImageModify_Brightness::CreateEmpty() const
{
    return std::make_unique<OrvikImageModify_Brightness>();
}

void OrvikImageModify_Brightness::SetMapFromAmount()
{
    // Only the lightness ranges change; saturation keeps its stored ranges.
    SetShift(static_cast<float>(m_nAmount), m_fLightInLow, m_fLightInHigh, m_fLightOutLow, m_fLightOutHigh);
}

std::unique_ptr<OrvikImageModify_HSLLinear> OrvikImageModify_Saturation::CreateEmpty() const
{
    return std::make_unique<OrvikImageModify_Saturation>();
}

void OrvikImageModify_Saturation::SetMapFromAmount()
{
    SetShift(static_cast<float>(m_nAmount), m_fSatInLow, m_fSatInHigh, m_fSatOutLow, m_fSatOutHigh);
}

std::unique_ptr<OrvikImageModify_HSLLinear> OrvikImageModify_Contrast::CreateEmpty() const
{
    return std::make_unique<OrvikImageModify_Contrast>();
}

void OrvikImageModify_Contrast::SetMapFromAmount()
{
    // k is kept above 0, so at amount -100 or below the output range shrinks to about 0.5 instead
    // of inverting.
    const float k = std::max(0.000001f, static_cast<float>(m_nAmount) / 100.0f + 1.0f);
    // All four lightness values are reset first, so only one side of the map differs from the
    // identity.
    m_fLightInLow = 0;
    m_fLightInHigh = 1;
    m_fLightOutLow = 0;
    m_fLightOutHigh = 1;
    if (k > 1) {
        // Amount 100 gives k 2, so input 0.25..0.75 is stretched onto 0..1.
        m_fLightInLow = 0.5f - 0.5f / k;
        m_fLightInHigh = 0.5f + 0.5f / k;
    } else {
        // Amount -50 gives k 0.5, so all of 0..1 is squeezed onto 0.25..0.75.
        m_fLightOutLow = 0.5f - 0.5f * k;
        m_fLightOutHigh = 0.5f + 0.5f * k;
    }
}
