// Tone-range blend: pixels whose luminance lies in the tone range (0 shadows, 1 midtones,
// 2 highlights) move towards a target colour by a strength s: c -> s x target + (1 - s) x c.
// The eight variations are blends built from a step count n (strength n x 0.05, midtones) with
// their own target colour; they clone as plain OrvikImageModify_Color edits.
#pragma once

#include "image/image_modify.h"

class OrvikImageModify_Color : public OrvikImageModifyColour {
public:
    OrvikImageModify_Color() = default;
    OrvikImageModify_Color(float red, float green, float blue, float strength, int32_t toneRange)
        : m_fRed(red), m_fGreen(green), m_fBlue(blue), m_fStrength(strength), m_nToneRange(toneRange)
    {
    }

    bool ApplyToFile8(int32_t& width, int32_t& height, const char* path, std::atomic<int32_t>* progress) override;
    bool ApplyToFile16(int32_t& width, int32_t& height, const char* path, std::atomic<int32_t>* progress) override;
    void ApplyToPicture(OrvikPicture& picture) override;
    std::unique_ptr<OrvikImageModify> Clone() const override;
    const char* ClassName() const override { return "OrvikImageModify_Color"; }

    float m_fRed = 1;
    float m_fGreen = 1;
    float m_fBlue = 1;
    float m_fStrength = 0;
    int32_t m_nToneRange = 1;
};

// A variation: target colour fixed by the class, strength = steps x 0.05, tone range 1.
class OrvikImageModify_Variation : public OrvikImageModify_Color {
protected:
    OrvikImageModify_Variation(int32_t steps, float red, float green, float blue)
        : OrvikImageModify_Color(red, green, blue, static_cast<float>(steps * 0.05), 1)
    {
    }
};

#define ORVIK_VARIATION(NAME, R, G, B)                                                            \
    class NAME : public OrvikImageModify_Variation {                                              \
    public:                                                                                       \
        explicit NAME(int32_t steps = 1) : OrvikImageModify_Variation(steps, R, G, B) {}          \
        const char* ClassName() const override { return #NAME; }                                  \
    };

ORVIK_VARIATION(OrvikImageModify_MoreRed, 1, 0, 0)
ORVIK_VARIATION(OrvikImageModify_MoreGreen, 0, 1, 0)
ORVIK_VARIATION(OrvikImageModify_MoreBlue, 0, 0, 1)
ORVIK_VARIATION(OrvikImageModify_MoreCyan, 0, 1, 1)
ORVIK_VARIATION(OrvikImageModify_MoreMagenta, 1, 0, 1)
ORVIK_VARIATION(OrvikImageModify_MoreYellow, 1, 1, 0)
ORVIK_VARIATION(OrvikImageModify_MoreLighter, 1, 1, 1)
ORVIK_VARIATION(OrvikImageModify_MoreDarker, 0, 0, 0)

#undef ORVIK_VARIATION
