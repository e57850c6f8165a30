// Black and white point edits: at the black point every sample below its channel's threshold becomes
// 0, at the white point every sample above it becomes the maximum. Files always go through
// "temp.raw". A 16-bit file takes the same rule with the thresholds at 16 bits (t x 257).
#pragma once

#include "image/image_modify.h"

class OrvikImageModify_EyeDrop : public OrvikImageModifyColour {
public:
    OrvikImageModify_EyeDrop(bool white, int32_t red, int32_t green, int32_t blue)
        : m_nRed(red), m_nGreen(green), m_nBlue(blue), m_bWhite(white)
    {
    }

    bool ApplyToFile8(int32_t& width, int32_t& height, const char* path, std::atomic<int32_t>* progress) override;
    bool ApplyToFile16(int32_t& width, int32_t& height, const char* path, std::atomic<int32_t>* progress) override;
    void ApplyToPicture(OrvikPicture& picture) override;

    int32_t m_nRed;
    int32_t m_nGreen;
    int32_t m_nBlue;

protected:
    bool ApplyToFile(int32_t width, int32_t height, const char* path, int bits);
    bool m_bWhite;
};

class OrvikImageModify_BlackEyeDrop : public OrvikImageModify_EyeDrop {
public:
    OrvikImageModify_BlackEyeDrop(int32_t red = 0, int32_t green = 0, int32_t blue = 0)
        : OrvikImageModify_EyeDrop(false, red, green, blue)
    {
    }
    std::unique_ptr<OrvikImageModify> Clone() const override;
    const char* ClassName() const override { return "OrvikImageModify_BlackEyeDrop"; }
};

class OrvikImageModify_WhiteEyeDrop : public OrvikImageModify_EyeDrop {
public:
    OrvikImageModify_WhiteEyeDrop(int32_t red = 255, int32_t green = 255, int32_t blue = 255)
        : OrvikImageModify_EyeDrop(true, red, green, blue)
    {
    }
    std::unique_ptr<OrvikImageModify> Clone() const override;
    const char* ClassName() const override { return "OrvikImageModify_WhiteEyeDrop"; }
};
