// OrvikImage: the frame record. One per prescanned holder frame: its prescan pictures at 8 bits and
// the pictures derived from them for the viewer and the thumbnail panel, the user's selections (each
// with its own picture and colour edits), the copy of the prescan crop list, the frame's scan
// settings and automatic-correction flags, and its edit history (oldest first, owned).
#pragma once

#include <wx/image.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "image/crop_record.h"
#include "image/image_modify.h"
#include "image/screen_bitmap.h"
#include "image/selection.h"

class OrvikImage {
public:
    // An empty record: no pictures, no selection. Construct gives the usable form.
    OrvikImage() = default;
    virtual ~OrvikImage();
    OrvikImage(const OrvikImage&) = delete;
    OrvikImage& operator=(const OrvikImage&) = delete;

    // The selection at the current selection index, or null.
    OrvikSelection* CurrentSelection();
    // Removes the selection at `index` from the list and hands it over (null when the list is
    // shorter); the current selection index becomes 0.
    std::unique_ptr<OrvikSelection> TakeSelection(int32_t index);
    // Position of `sel` in the selection list, or -1.
    int32_t IndexOfSelection(const OrvikSelection* sel) const;

    uint8_t m_abExposureR[256] = {};
    uint8_t m_abExposureG[256] = {};
    uint8_t m_abExposureB[256] = {};
    int32_t m_nScanDPI = 0;
    int32_t m_nOutputDPI = 0;
    int32_t m_nPreviewDPI = 0;
    int32_t m_nColorDepth = 0;
    int32_t m_nSpeedMode = 0;
    int32_t m_nFrameNumber = -1;
    uint8_t m_bSelected = 1;
    uint8_t m_bRefreshed = 0;
    std::shared_ptr<OrvikScreenBitmap> m_pDisplayBitmap;
    std::shared_ptr<OrvikScreenBitmap> m_pThumbnail;   // 70 x 61
    wxImage m_imgDisplaySource;
    wxImage m_imgDisplay;
    wxImage m_imgCorrected;
    wxImage m_imgBase;
    int32_t m_nCurrentSelection = 0;
    uint8_t m_bAutoColor = 0;
    uint8_t m_bAutoBalance = 0;
    uint8_t m_bAutoExposure = 0;
    uint8_t m_bMultipleExposure = 0;
    int32_t m_nGEMLevel = 0;
    int32_t m_nROCLevel = 0;
    std::vector<OrvikCropRecord> m_lstCrops;
    std::vector<std::unique_ptr<OrvikSelection>> m_lstSelections;
    std::vector<std::unique_ptr<OrvikImageModify>> m_lstEdits;
};
