// Free curve edit: four IP_Curve point lists for the channel indices all, red, green and blue. Each
// list with more than two points is applied in that order (all maps the three samples, the others
// their own sample); a list holding only its two end points is skipped.
#pragma once

#include "image/image_modify.h"
#include "imageproc/ip_curve.h"

class OrvikImageModify_Curve : public OrvikImageModifyColour {
public:
    OrvikImageModify_Curve() = default;

    bool ApplyToFile8(int32_t& width, int32_t& height, const char* path, std::atomic<int32_t>* progress) override;
    bool ApplyToFile16(int32_t& width, int32_t& height, const char* path, std::atomic<int32_t>* progress) override;
    void ApplyToPicture(OrvikPicture& picture) override;
    std::unique_ptr<OrvikImageModify> Clone() const override;
    const char* ClassName() const override { return "OrvikImageModify_Curve"; }

    // The IP_Curve channel argument of list k: 3 (all samples) for k 0, else k - 1.
    static int ChannelOf(int k) { return k == 0 ? 3 : k - 1; }

    IP_Curve m_aCurves[4];  // all, red, green, blue

private:
    bool ApplyToFile(int32_t width, int32_t height, const char* path, int bits);
};
