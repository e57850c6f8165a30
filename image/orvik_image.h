// OrvikImage: the frame record. One per prescanned holder frame: its prescan pictures at 8 bits and
// the pictures derived from them for the viewer and the thumbnail panel, the user's selections (each
// with its own picture and colour edits), the copy of the prescan crop list, the frame's scan
// settings and automatic-correction flags, and its edit history (oldest first, owned).
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "image/crop_record.h"
#include "image/image_modify.h"
#include "image/picture.h"
#include "image/screen_bitmap.h"
#include "image/selection.h"

// What the prescan hands to a frame record when it has finished (see OrvikImage::TakePrescanResult).
struct OrvikPrescanResult {
    wxString path = "preview_final.raw";  // the corrected preview, in the working folder
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits = 8;
    bool blackAndWhite = false;           // film type 2
    uint8_t autoColor = 0;
    uint8_t autoBalance = 0;
    uint8_t autoExposure = 0;
    uint8_t multipleExposure = 0;
    int32_t gemLevel = 0;
    int32_t rocLevel = 0;
    std::vector<OrvikCropRecord> crops;   // the current crop list
};

// The fixed crop of film type `filmType` (AutoCrop_X, _Y, _Width, _Height, fractions) on a picture
// of `width` x `height`: the two ends of each span ordered (a negative width or height reaches back
// from X or Y), limited to 0..1 and scaled, truncated.
struct OrvikFixedCrop {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
OrvikFixedCrop FixedCropRect(int filmType, int32_t width, int32_t height);

class OrvikImage {
public:
    // An empty record: no pictures, no selection (Construct gives the usable form).
    OrvikImage() = default;
    // Construct: frame number -1, selected for scan, not refreshed, current selection 0, flags and
    // levels 0; TakeScanSettings and one default selection. The exposure tables are left to
    // LoadPreview, which every creator calls next.
    OrvikImage(int32_t width, int32_t height, int32_t previewResolution);
    virtual ~OrvikImage();
    OrvikImage(const OrvikImage&) = delete;
    OrvikImage& operator=(const OrvikImage&) = delete;

    // Preview resolution, then scan and output resolution (DefaultDPI when EnableDefaultDPI is set,
    // else DPI and OutputDPI), colour depth and speed mode from the settings.
    void TakeScanSettings(int32_t previewResolution);
    // Appends a selection covering the picture, or the fixed crop when AutoCrop is set.
    void AddDefaultSelection(int32_t width, int32_t height, int32_t resolution);
    // Drops the edit history without detaching, destroys the selections and adds one default
    // selection for the corrected picture; current selection 0, selected for scan.
    void ResetSelections();
    // Loads the corrected picture from `path` (8 or 16 bits; a relative path is in the working
    // folder) and the base picture from "preview_sdkRGB.tem", then ApplyExposure with the current
    // exposure percentage. A missing file gives a white corrected picture (and, except for the
    // placeholder "xxxx.raw", a line in "preview_info.txt").
    void LoadPreview(int32_t width, int32_t height, const wxString& path, int32_t bits, bool blackAndWhite);
    // Rebuilds the display source, display picture (with the automatic corrections), display
    // bitmap, selection pictures and thumbnail from the base picture at zoom level `zoom`.
    void Refresh(int32_t zoom);
    // The same from the corrected picture (turned and flipped by the frame's geometric edits) at
    // the current zoom level, without the corrections, so no working file or table is written.
    void RefreshCorrected();
    // Exposure tables and the automatic corrections re-run on `picture` through working files.
    void ProcessDisplayPicture(OrvikPicture& picture);
    // Rescales every selection to the display picture and rebuilds the picture of selection `index`
    // (-1: of all) from it with the selection's colour edits.
    void UpdateSelectionPictures(int32_t index);
    // Attaches the edit, appends it to the history and refreshes at the zoom level. Null: nothing.
    // The edit starts a new undo step and drops what was undone, unless `sameStep`: then it belongs
    // to the step of the edit before it (a new crop and its rectangle, the edits of one OK of the
    // image adjustment).
    void AddEdit(std::unique_ptr<OrvikImageModify> edit, bool sameStep = false);
    // Zoom level 1, every edit detached newest first and released, refresh; nothing to undo or redo.
    void Revert();
    // Undo detaches the edits of the last step, newest first, and keeps them; Redo attaches the
    // last undone step again, oldest first, as it was (a crop comes back with its rectangle, a
    // colour edit on its crop). Both refresh at the zoom level; false when there was nothing to do.
    bool Undo();
    bool Redo();
    bool CanUndo() const { return !m_lstEdits.empty(); }
    bool CanRedo() const { return !m_vRedo.empty(); }
    // BrightnessTable (p, p, p) into the exposure tables, then refresh at the zoom level.
    void ApplyExposure(int32_t percent);

    // The selection at the current selection index, or null.
    OrvikSelection* CurrentSelection();
    // A copy of the current selection's picture (empty without a selection).
    OrvikPicture CurrentSelectionPicture();
    // Removes the selection at `index` from the list and hands it over (null when the list is
    // shorter); the current selection index becomes 0.
    std::unique_ptr<OrvikSelection> TakeSelection(int32_t index);
    // Position of `sel` in the selection list, or -1.
    int32_t IndexOfSelection(const OrvikSelection* sel) const;

    // The hand-off after a prescan: LoadPreview of the result, the flags and levels, the crop list
    // appended; with AutoCrop clear one selection per crop (the first crop goes into the current
    // selection), each referring to the prescan size at PrescanDPI.
    void TakePrescanResult(const OrvikPrescanResult& result);

    // Size of the display source for a base picture of width x height at zoom level `zoom` with
    // a viewer of viewerWidth x viewerHeight (0: no viewer yet, no reduction): scaled to fit with its
    // aspect kept, but never below 100 pixels on its shorter side (nor enlarged, unless `fit`: then
    // a smaller picture is enlarged to fill the viewer too).
    static void DisplaySourceSize(int32_t width, int32_t height, int32_t zoom, int32_t viewerWidth,
                                  int32_t viewerHeight, int32_t& outWidth, int32_t& outHeight, bool fit = false);
    // Display-picture pixels per pixel of the picture at zoom level 1 without fitting (2 at level 2,
    // any fraction when the picture fills the viewer); 1 before the first refresh.
    double DisplayScale() const;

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
    int32_t m_nUnzoomedWidth = 0;  // width of the display picture at zoom level 1 without fitting
    std::shared_ptr<OrvikScreenBitmap> m_pDisplayBitmap;
    std::shared_ptr<OrvikScreenBitmap> m_pThumbnail;   // 70 x 61
    OrvikPicture m_imgDisplaySource;
    OrvikPicture m_imgDisplay;
    OrvikPicture m_imgCorrected;
    OrvikPicture m_imgBase;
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

private:
    void RefreshFrom(const OrvikPicture& source, int32_t zoom, bool corrections);
    void ForgetUndoHistory();

    // One undone edit and what its redo needs: the index of its crop, and the crop's rectangle
    // (as the undone crop edit left it, for a new crop and a move or resize).
    struct UndoneEdit {
        std::unique_ptr<OrvikImageModify> edit;
        int32_t selection = -1;
        OrvikSelection geometry;
    };
    std::vector<size_t> m_vStepStarts;                // index in m_lstEdits where each step starts
    std::vector<std::vector<UndoneEdit>> m_vRedo;     // undone steps, newest last, edits newest first
};

// Creation or renewal of the record for device frame `frameNumber` (the thumbnail panel calls it
// when the device reports a frame): a new record (Construct at PrescanDPI, LoadPreview of the
// placeholder "xxxx.raw") is appended to the frame list and made current; an existing one gets
// ResetSelections, TakeScanSettings and the placeholder preview. Returns the record.
OrvikImage* AddOrRenewFrame(int32_t frameNumber, int32_t width, int32_t height, int32_t bits);
