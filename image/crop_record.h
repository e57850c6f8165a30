// The prescan crop record: one detected picture on a prescan, with the exposure values and device
// exposure parameters its final scan uses. The prescan fills the current crop list with them and
// every frame record keeps a copy.
#pragma once

#include <cstdint>

#include "imageproc/image_process.h"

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

// A crop as frame detection gives it: rectangle, exposure, the six values of 100 (high set, then low
// set) and the prescan size; the device block and byte stay 0 until the prescan fills them.
inline OrvikCropRecord CropRecordFrom(const IPCropRecord& c)
{
    OrvikCropRecord r;
    r.left = c.rect.left;
    r.top = c.rect.top;
    r.right = c.rect.right;
    r.bottom = c.rect.bottom;
    for (int i = 0; i < 3; ++i) {
        r.exposure[i] = c.exposure[i];
        r.highSet[i] = c.hundred[i];
        r.lowSet[i] = c.hundred[3 + i];
    }
    r.prescanWidth = c.prescanWidth;
    r.prescanHeight = c.prescanHeight;
    return r;
}
