// Lightness and saturation maps: each pixel goes to hue, saturation and lightness, lightness and
// saturation are mapped linearly between an input and an output range, and the pixel goes back.
// Brightness, Contrast and Saturation set the ranges from their amount whenever they are shown on a
// picture (amount not 0); the file operations use the ranges stored then and ignore the amount.
#pragma once

#include "image/image_modify.h"
#include "image/pixel_rules.h"

class OrvikImageModify_HSLLinear : public OrvikImageModifyColour {
public:
    bool ApplyToFile8(int32_t& width, int32_t& height, const char* path, std::atomic<int32_t>* progress) override;
    bool ApplyToFile16(int32_t& width, int32_t& height, const char* path, std::atomic<int32_t>* progress) override;
    void ApplyToPicture(OrvikPicture& picture) override;
    // Created through CreateEmpty, then the eight fractions and the amount are copied.
    std::unique_ptr<OrvikImageModify> Clone() const override;

    // A new edit of the concrete class with default fields.
    virtual std::unique_ptr<OrvikImageModify_HSLLinear> CreateEmpty() const = 0;
    // Sets the ranges from the amount (what ApplyToPicture does first when the amount is not 0).
    virtual void SetMapFromAmount() = 0;

    float m_fLightInLow = 0;
    float m_fLightInHigh = 1;
    float m_fSatInLow = 0;
    float m_fSatInHigh = 1;
    float m_fLightOutLow = 0;
    float m_fLightOutHigh = 1;
    float m_fSatOutLow = 0;
    float m_fSatOutHigh = 1;
    int32_t m_nAmount = 0;

protected:
    explicit OrvikImageModify_HSLLinear(int32_t amount) : m_nAmount(amount) {}
    orvik_rules::HslRule Rule(int bits) const;
};

// Lightness + c with c = amount / 200.
class OrvikImageModify_Brightness : public OrvikImageModify_HSLLinear {
public:
    explicit OrvikImageModify_Brightness(int32_t amount = 0) : OrvikImageModify_HSLLinear(amount) {}
    std::unique_ptr<OrvikImageModify_HSLLinear> CreateEmpty() const override;
    void SetMapFromAmount() override;
    const char* ClassName() const override { return "OrvikImageModify_Brightness"; }
};

// 0.5 + (lightness - 0.5) k with k = amount / 100 + 1.
class OrvikImageModify_Contrast : public OrvikImageModify_HSLLinear {
public:
    explicit OrvikImageModify_Contrast(int32_t amount = 0) : OrvikImageModify_HSLLinear(amount) {}
    std::unique_ptr<OrvikImageModify_HSLLinear> CreateEmpty() const override;
    void SetMapFromAmount() override;
    const char* ClassName() const override { return "OrvikImageModify_Contrast"; }
};

// Saturation + c with c = amount / 200.
class OrvikImageModify_Saturation : public OrvikImageModify_HSLLinear {
public:
    explicit OrvikImageModify_Saturation(int32_t amount = 0) : OrvikImageModify_HSLLinear(amount) {}
    std::unique_ptr<OrvikImageModify_HSLLinear> CreateEmpty() const override;
    void SetMapFromAmount() override;
    const char* ClassName() const override { return "OrvikImageModify_Saturation"; }
};
