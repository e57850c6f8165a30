// The prescan crop record: one detected picture on a prescan, with the exposure values and device
// exposure parameters its final scan uses. The prescan fills the current crop list with them and
// every frame record keeps a copy.
#pragma once

#include <cstdint>

struct OrvikCropRecord {
    int32_t left = 0;     // inclusive rectangle in prescan pixels
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t exposure[3] = {133, 140, 135};
    int32_t highSet[3] = {100, 100, 100};  // multiple-exposure high set
    int32_t lowSet[3] = {100, 100, 100};   // multiple-exposure low set
    int32_t prescanWidth = 0;
    int32_t prescanHeight = 0;
    uint8_t deviceExposure[140] = {};      // the device's exposure block after the exposure scans
    uint8_t deviceByte = 0;                // the device byte that follows the block
};
