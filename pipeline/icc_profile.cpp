#include "pipeline/icc_profile.h"

#include <algorithm>
#include <iterator>

#include <lcms2.h>

#include "settings/settings.h"

namespace {

// Writes a profile to memory; empty on failure.
std::vector<uint8_t> Serialise(cmsHPROFILE profile)
{
    std::vector<uint8_t> bytes;
    cmsUInt32Number size = 0;
    if (profile && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
            bytes.clear();
    }
    if (profile)
        cmsCloseProfile(profile);
    // The same bytes in every run and every file: a fixed creation date (2024-01-01 00:00:00) in
    // place of the moment the profile was made, and no profile ID (all zero: "not computed").
    if (bytes.size() >= 128) {
        const uint8_t date[12] = {0x07, 0xE8, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
        std::copy(std::begin(date), std::end(date), bytes.begin() + 24);
        std::fill(bytes.begin() + 84, bytes.begin() + 100, 0);
    }
    return bytes;
}

void Describe(cmsHPROFILE profile, const char* description)
{
    if (!profile)
        return;
    for (const auto& tag : {std::make_pair(cmsSigProfileDescriptionTag, description),
                            std::make_pair(cmsSigCopyrightTag, "No copyright, use freely")}) {
        cmsMLU* text = cmsMLUalloc(nullptr, 1);
        cmsMLUsetASCII(text, "en", "US", tag.second);
        cmsWriteTag(profile, tag.first, text);
        cmsMLUfree(text);
    }
    // Little CMS writes version 4 profiles: the tone curves stay parametric (a version 2 profile
    // would carry them as tables and need about 9 KB instead of under 1 KB).
}

std::vector<uint8_t> MakeSrgb()
{
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    Describe(profile, "sRGB (Quorin)");
    return Serialise(profile);
}

std::vector<uint8_t> MakeGrey()
{
    // sRGB's tone curve: the parametric curve of type 4 with the standard's constants.
    const cmsFloat64Number srgb[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
    cmsHPROFILE profile = curve ? cmsCreateGrayProfile(cmsD50_xyY(), curve) : nullptr;
    if (curve)
        cmsFreeToneCurve(curve);
    Describe(profile, "Grey, sRGB tone curve (Quorin)");
    return Serialise(profile);
}

}  // namespace

const std::vector<uint8_t>& OutputIccProfile(bool grey)
{
    static const std::vector<uint8_t> colour = MakeSrgb();
    static const std::vector<uint8_t> greyProfile = MakeGrey();
    return grey ? greyProfile : colour;
}

bool EmbedOutputIccProfile() { return g_bEmbedColorProfile != 0; }
