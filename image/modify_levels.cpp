/*
 * Applies the levels settings held in five four-entry float arrays to a file at 8 or 16 bits or to
 * an in-memory picture. Each call packs the arrays into a fresh orvik_rules::LevelsRule, so any
 * change made to the arrays between calls takes effect. Reset sets output black 0, output white 1,
 * input black 0, midtone 0.5 and input white 1 on every channel. Clone copies the five arrays into
 * a new object.
 */
#include "image/modify_levels.h"

#include <algorithm>

#include "image/edit_file.h"

namespace {
// Passes all five arrays and the bit depth, so the 8-bit and 16-bit paths differ only in `bits`.
orvik_rules::LevelsRule LevelsRuleOf(const OrvikImageModify_Histogram& e, int bits)
{
    return orvik_rules::LevelsRule(e.m_afOutBlack, e.m_afOutWhite, e.m_afInBlack, e.m_afInMid, e.m_afInWhite, bits);
}
}  // namespace

// The arrays have no initializers, so Reset must run here before any apply or Clone reads them.
OrvikImageModify_Histogram::OrvikImageModify_Histogram() { Reset(); }

void OrvikImageModify_Histogram::Reset()
{
    std::fill(std::begin(m_afOutBlack), std::end(m_afOutBlack), 0.0f);
    std::fill(std::begin(m_afOutWhite), std::end(m_afOutWhite), 1.0f);
    std::fill(std::begin(m_afInBlack), std::end(m_afInBlack), 0.0f);
    std::fill(std::begin(m_afInMid), std::end(m_afInMid), 0.5f);
    std::fill(std::begin(m_afInWhite), std::end(m_afInWhite), 1.0f);
}

bool OrvikImageModify_Histogram::ApplyToFile8(int32_t& width, int32_t& height, const char* path,
                                              std::atomic<int32_t>* progress)
{
    // Width and height are passed on by reference to the job; the two file paths differ only in
    // bit depth and failure message.
    return OrvikApplyRuleToFile(LevelsRuleOf(*this, 8),
                                MakeEditFileJob(path, width, height, 8, progress, true, "open file failed 41"));
}

bool OrvikImageModify_Histogram::ApplyToFile16(int32_t& width, int32_t& height, const char* path,
                                               std::atomic<int32_t>* progress)
{
    return OrvikApplyRuleToFile(LevelsRuleOf(*this, 16),
                                MakeEditFileJob(path, width, height, 16, progress, true, "open file failed 42"));
}

// The rule is built for 8 bits, as in ApplyToFile8.
void OrvikImageModify_Histogram::ApplyToPicture(OrvikPicture& picture)
{
    OrvikApplyRuleToPicture(LevelsRuleOf(*this, 8), picture);
}

std::unique_ptr<OrvikImageModify> OrvikImageModify_Histogram::Clone() const
{
    // Only the five arrays are copied; everything else in the new object stays as its default
    // constructor left it.
    auto copy = std::make_unique<OrvikImageModify_Histogram>();
    std::copy(std::begin(m_afOutBlack), std::end(m_afOutBlack), copy->m_afOutBlack);
    std::copy(std::begin(m_afOutWhite), std::end(m_afOutWhite), copy->m_afOutWhite);
    std::copy(std::begin(m_afInBlack), std::end(m_afInBlack), copy->m_afInBlack);
    std::copy(std::begin(m_afInMid), std::end(m_afInMid), copy->m_afInMid);
    std::copy(std::begin(m_afInWhite), std::end(m_afInWhite), copy->m_afInWhite);
    return copy;
}
