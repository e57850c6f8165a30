// The ICC profiles finished files carry, made with Little CMS: the pixels Quorin writes are sRGB
// (colour) or grey with sRGB's tone curve and D50 white (grey files).
#pragma once

#include <cstdint>
#include <vector>

// The profile bytes (made once, then shared); empty if Little CMS could not make it.
const std::vector<uint8_t>& OutputIccProfile(bool grey);

// Whether finished files get their profile: the EmbedColorProfile setting (on by default; off for
// host programs that read the files byte for byte).
bool EmbedOutputIccProfile();
