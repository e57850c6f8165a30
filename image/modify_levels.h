// Levels: per channel index (0 all, 1 red, 2 green, 3 blue) an output black and white and an input
// black, midtone and white, as fractions. Every pixel is mapped with index 0 on all three samples,
// then each sample with its own channel's index.
#pragma once

#include "image/image_modify.h"

class OrvikImageModify_Histogram : public OrvikImageModifyColour {
public:
    OrvikImageModify_Histogram();

    bool ApplyToFile8(int32_t& width, int32_t& height, const char* path, std::atomic<int32_t>* progress) override;
    bool ApplyToFile16(int32_t& width, int32_t& height, const char* path, std::atomic<int32_t>* progress) override;
    void ApplyToPicture(OrvikPicture& picture) override;
    std::unique_ptr<OrvikImageModify> Clone() const override;
    const char* ClassName() const override { return "OrvikImageModify_Histogram"; }

    // Back to the defaults on every channel.
    void Reset();

    float m_afOutBlack[4];
    float m_afOutWhite[4];
    float m_afInBlack[4];
    float m_afInMid[4];
    float m_afInWhite[4];
};
