// Geometric edits: flips and quarter turns of the frame's base picture. Attach keeps the base picture,
// maps every selection forward and replaces the base picture by its transformed copy; Detach puts the
// kept picture back and maps every selection backward, so reverting newest first restores the frame
// exactly. MapSelection is the backward mapping (the scan uses it to bring a selection back to the
// scanner's frame of reference). Selection coordinates are edges: a flip maps v to W - v.
#pragma once

#include "image/image_modify.h"

enum class OrvikMapping { FlipRows, FlipColumns, TurnLeft, TurnRight };

// Maps the rectangle and reference size of `sel` in place (resolution, pictures and edits stay).
// FlipRows: top to bottom; FlipColumns: left to right; TurnLeft: a quarter turn counter-clockwise;
// TurnRight: clockwise. Afterwards left <= right and top <= bottom, each limited above by the new
// reference width or height.
void MapSelectionRect(OrvikSelection& sel, OrvikMapping mapping);

class OrvikImageModify_Geometric : public OrvikImageModify {
public:
    void ApplyToOrientationGrid(OrvikOrientationGrid& grid) override;
    void Attach(OrvikImage& frame) override;
    void Detach(OrvikImage& frame) override;
    OrvikSelection MapSelection(const OrvikSelection& in) const override;
    std::unique_ptr<OrvikImageModify> Clone() const override { return NewGeometric(); }

    // The picture turned or flipped as the edit turns or flips the frame's base picture.
    OrvikPicture Transform(const OrvikPicture& picture) const;

    // The frame's base picture from before the edit.
    OrvikPicture m_imgSaved;

protected:
    OrvikImageModify_Geometric(OrvikMapping forward, OrvikMapping backward) : m_eForward(forward), m_eBackward(backward) {}
    OrvikMapping m_eForward;
    OrvikMapping m_eBackward;
};

// Flip top to bottom (reverses the order of the rows).
class OrvikImageModify_MirrorX : public OrvikImageModify_Geometric {
public:
    OrvikImageModify_MirrorX() : OrvikImageModify_Geometric(OrvikMapping::FlipRows, OrvikMapping::FlipRows) {}
    std::unique_ptr<OrvikImageModify> NewGeometric() const override { return std::make_unique<OrvikImageModify_MirrorX>(); }
    const char* ClassName() const override { return "OrvikImageModify_MirrorX"; }
};

// Flip left to right (reverses every row).
class OrvikImageModify_MirrorY : public OrvikImageModify_Geometric {
public:
    OrvikImageModify_MirrorY() : OrvikImageModify_Geometric(OrvikMapping::FlipColumns, OrvikMapping::FlipColumns) {}
    std::unique_ptr<OrvikImageModify> NewGeometric() const override { return std::make_unique<OrvikImageModify_MirrorY>(); }
    const char* ClassName() const override { return "OrvikImageModify_MirrorY"; }
};

// A quarter turn counter-clockwise.
class OrvikImageModify_RotateL : public OrvikImageModify_Geometric {
public:
    OrvikImageModify_RotateL() : OrvikImageModify_Geometric(OrvikMapping::TurnLeft, OrvikMapping::TurnRight) {}
    std::unique_ptr<OrvikImageModify> NewGeometric() const override { return std::make_unique<OrvikImageModify_RotateL>(); }
    const char* ClassName() const override { return "OrvikImageModify_RotateL"; }
};

// A quarter turn clockwise.
class OrvikImageModify_RotateR : public OrvikImageModify_Geometric {
public:
    OrvikImageModify_RotateR() : OrvikImageModify_Geometric(OrvikMapping::TurnRight, OrvikMapping::TurnLeft) {}
    std::unique_ptr<OrvikImageModify> NewGeometric() const override { return std::make_unique<OrvikImageModify_RotateR>(); }
    const char* ClassName() const override { return "OrvikImageModify_RotateR"; }
};
