// OrvikSelection: one crop rectangle of a frame, with its own picture, the bitmap the viewer draws and
// the colour edits attached to it (not owned: the frame's edit history owns them).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "image/picture.h"
#include "image/screen_bitmap.h"

class OrvikImageModify;

class OrvikSelection {
public:
    OrvikSelection() = default;
    // A selection covering a whole picture of width x height at `resolution`.
    OrvikSelection(int32_t width, int32_t height, int32_t resolution);
    // Copying copies the seven numbers and the edit list and shares the pictures and the bitmap.
    OrvikSelection(const OrvikSelection&) = default;
    OrvikSelection& operator=(const OrvikSelection&) = default;
    virtual ~OrvikSelection() = default;

    // A record with the same seven numbers, empty pictures and an empty edit list.
    OrvikSelection CopyGeometry() const;
    // True when the seven numbers are equal.
    bool SameGeometry(const OrvikSelection& other) const;

    // Removes the first entry holding `edit` from the edit list; false when there is none.
    bool RemoveEdit(const OrvikImageModify* edit);

    int32_t m_nLeft = 0;
    int32_t m_nTop = 0;
    int32_t m_nRight = 0;
    int32_t m_nBottom = 0;
    int32_t m_nRefWidth = 0;    // size of the picture the rectangle refers to
    int32_t m_nRefHeight = 0;
    int32_t m_nResolution = 0;  // reference pixels per inch of film
    // The rectangle and resolution before truncation, as the last rescale to another picture size
    // left them: a fractional zoom and back gives the same numbers again instead of losing a pixel
    // each time. Used only while they still truncate to the five numbers above.
    double m_dExact[5] = {0, 0, 0, 0, 0};
    // Rescales the rectangle and the resolution by `factor`, each from its exact number while that
    // still belongs to the integer one.
    void Rescale(double factor);
    OrvikPicture m_imgPicture;       // the rectangle of the display picture with the colour edits applied
    OrvikPicture m_imgShown;         // copy of the picture, source of the bitmap
    std::shared_ptr<OrvikScreenBitmap> m_pBitmap;
    std::vector<OrvikImageModify*> m_lstEdits;  // oldest first
};
