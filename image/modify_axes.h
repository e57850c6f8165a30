// Colour-axis edits: with amount a (the dialogs give -100 to 100) one channel is multiplied by
// 1 + 0.005 a and the other two by 1 - 0.005 a. CyanRed raises red, MagentaGreen green, YellowBlue blue.
#pragma once

#include "image/image_modify.h"

// Shared body of the three axis edits. A subclass only fixes which channel is raised and its two
// failure texts, which is why the constructor is protected.
class OrvikImageModify_ColorAxis : public OrvikImageModifyColour {
public:
    bool ApplyToFile8(int32_t& width, int32_t& height, const char* path, std::atomic<int32_t>* progress) override;
    bool ApplyToFile16(int32_t& width, int32_t& height, const char* path, std::atomic<int32_t>* progress) override;
    void ApplyToPicture(OrvikPicture& picture) override;

    // The signed amount. Clone copies only this; the raised channel and the failure texts come
    // back through the subclass constructor.
    int32_t m_nAmount = 0;

protected:
    OrvikImageModify_ColorAxis(int raised, int32_t amount, const char* fail8, const char* fail16)
        : m_nAmount(amount), m_nRaised(raised), m_szFail8(fail8), m_szFail16(fail16)
    {
    }
    // Channel index raised by the edit: 0, 1 or 2, as given by CyanRed, MagentaGreen and
    // YellowBlue. The other two channels are lowered by the same factor.
    int m_nRaised;
    // Failure texts for the 8-bit and 16-bit file jobs, held as pointers to the subclasses' string
    // literals without copying.
    const char* m_szFail8;
    const char* m_szFail16;
};

class OrvikImageModify_CyanRed : public OrvikImageModify_ColorAxis {
public:
    // Amount 0 multiplies every channel by 1. Amount 40 multiplies red by 1.2 and green and blue
    // by 0.8.
    explicit OrvikImageModify_CyanRed(int32_t amount = 0)
        : OrvikImageModify_ColorAxis(0, amount, "open file failed 33", "open file failed 34")
    {
    }
    // Rebuilds the edit from the amount alone, which restores the same raised channel and texts.
    std::unique_ptr<OrvikImageModify> Clone() const override { return std::make_unique<OrvikImageModify_CyanRed>(m_nAmount); }
    const char* ClassName() const override { return "OrvikImageModify_CyanRed"; }
};

class OrvikImageModify_MagentaGreen : public OrvikImageModify_ColorAxis {
public:
    explicit OrvikImageModify_MagentaGreen(int32_t amount = 0)
        : OrvikImageModify_ColorAxis(1, amount, "open file failed 37", "open file failed 38")
    {
    }
    std::unique_ptr<OrvikImageModify> Clone() const override
    {
        return std::make_unique<OrvikImageModify_MagentaGreen>(m_nAmount);
    }
    const char* ClassName() const override { return "OrvikImageModify_MagentaGreen"; }
};

class OrvikImageModify_YellowBlue : public OrvikImageModify_ColorAxis {
public:
    explicit OrvikImageModify_YellowBlue(int32_t amount = 0)
        : OrvikImageModify_ColorAxis(2, amount, "open file failed 39", "open file failed 40")
    {
    }
    std::unique_ptr<OrvikImageModify> Clone() const override
    {
        return std::make_unique<OrvikImageModify_YellowBlue>(m_nAmount);
    }
    const char* ClassName() const override { return "OrvikImageModify_YellowBlue"; }
};
