// OrvikImageModify: the edit objects. A dialog or command creates an edit (kind 1), a frame record
// attaches it and keeps it in its edit history; the scan applies the same objects to the
// full-resolution raw files and turns the orientation grid with them.
//
// Colour edits (black and white point, colour axes, lightness and saturation maps, tone-range blends
// and variations, levels, curves) belong to the frame's current selection at the moment they are
// attached: Attach adds 1 to the kind, appends the edit to that selection's edit list and shows it on
// the selection's picture; Detach takes it out of the list again. Selection edits and geometric edits
// belong to the whole frame and keep kind 1.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "image/picture.h"
#include "image/selection.h"

class OrvikImage;

// The 3 x 3 orientation grid of the scan, indexed [row][column].
using OrvikOrientationGrid = std::array<std::array<int32_t, 3>, 3>;

class OrvikImageModify {
public:
    OrvikImageModify() = default;
    virtual ~OrvikImageModify() = default;
    OrvikImageModify(const OrvikImageModify&) = delete;
    OrvikImageModify& operator=(const OrvikImageModify&) = delete;

    // Change an 8-bit or 16-bit .raw file (interleaved RGB, little-endian) in place. Width and height
    // are passed by reference for edits that change the size. True when the file was rewritten;
    // edits without a file operation return false and leave the file alone. `progress` may be null.
    virtual bool ApplyToFile8(int32_t& width, int32_t& height, const char* path, std::atomic<int32_t>* progress);
    virtual bool ApplyToFile16(int32_t& width, int32_t& height, const char* path, std::atomic<int32_t>* progress);
    virtual void ApplyToOrientationGrid(OrvikOrientationGrid& grid);
    virtual void Attach(OrvikImage& frame);
    // Changes an 8-bit RGB picture in place.
    virtual void ApplyToPicture(OrvikPicture& picture);
    // A new selection record from `in`: a copy of its rectangle, reference size and resolution, or
    // for geometric edits its backward mapping; empty pictures and edit list either way.
    virtual OrvikSelection MapSelection(const OrvikSelection& in) const;
    virtual void Detach(OrvikImage& frame);
    // A new unattached edit of the same kind with the same parameters (kind 1), or null.
    virtual std::unique_ptr<OrvikImageModify> Clone() const;
    // For geometric edits a new default edit of the same class, null for every other edit.
    virtual std::unique_ptr<OrvikImageModify> NewGeometric() const;

    // Class name, for the log and the command-line tool.
    virtual const char* ClassName() const = 0;

    int32_t m_nKind = 1;
};

// Shared behaviour of the colour edits.
class OrvikImageModifyColour : public OrvikImageModify {
public:
    // Takes the frame's selection at its current index, adds 1 to the kind, appends this edit to the
    // selection's edit list and applies it to the selection's picture. Nothing when the frame has no
    // selection at that index.
    void Attach(OrvikImage& frame) override;
    // Removes the edit from its selection's edit list; the frame rebuilds the picture when it redraws.
    void Detach(OrvikImage& frame) override;

    OrvikSelection* m_pSelection = nullptr;
};

// Turns every edit of `edits` onto the grid in order (helper for the scan and tests).
template <class Range>
void ApplyEditsToGrid(const Range& edits, OrvikOrientationGrid& grid)
{
    for (const auto& e : edits)
        e->ApplyToOrientationGrid(grid);
}
