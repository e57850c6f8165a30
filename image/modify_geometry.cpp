/*
 * Implements the flips and quarter turns. MapSelectionRect moves a selection rectangle between
 * frames of reference, and the orientation grid and picture methods apply the forward mapping.
 * Attach and Detach keep the frame's base picture and its selections in step. Detach maps with the
 * backward mapping, so each edit undoes its own change.
 */
#include "image/modify_geometry.h"

#include <algorithm>

#include "image/orvik_image.h"

void MapSelectionRect(OrvikSelection& sel, OrvikMapping mapping)
{
    // Edges are mapped against the selection's stored reference size, not the current picture's
    // size.
    const int32_t W = sel.m_nRefWidth, H = sel.m_nRefHeight;
    int32_t x0, x1, y0, y1, newW = W, newH = H;
    switch (mapping) {
    case OrvikMapping::FlipRows:
        x0 = sel.m_nLeft, x1 = sel.m_nRight, y0 = H - sel.m_nTop, y1 = H - sel.m_nBottom;
        break;
    case OrvikMapping::FlipColumns:
        x0 = W - sel.m_nLeft, x1 = W - sel.m_nRight, y0 = sel.m_nTop, y1 = sel.m_nBottom;
        break;
    case OrvikMapping::TurnLeft:
        // Example with W 100 and H 60, left 10, right 30, top 5, bottom 20. Left and right become
        // 5 and 20; top becomes 100-30=70 and bottom 100-10=90; the new size is 60 by 100.
        x0 = sel.m_nTop, x1 = sel.m_nBottom, y0 = W - sel.m_nLeft, y1 = W - sel.m_nRight;
        newW = H, newH = W;
        break;
    case OrvikMapping::TurnRight:
    // Any other value is handled as TurnRight.
    default:
        x0 = H - sel.m_nTop, x1 = H - sel.m_nBottom, y0 = sel.m_nLeft, y1 = sel.m_nRight;
        newW = H, newH = W;
        break;
    }
    // Min and max reorder the edges a flip reversed, and each edge is then capped at the new width
    // or height.
    sel.m_nLeft = std::min(std::min(x0, x1), newW);
    sel.m_nRight = std::min(std::max(x0, x1), newW);
    sel.m_nTop = std::min(std::min(y0, y1), newH);
    sel.m_nBottom = std::min(std::max(y0, y1), newH);
    sel.m_nRefWidth = newW;
    sel.m_nRefHeight = newH;
}

void OrvikImageModify_Geometric::ApplyToOrientationGrid(OrvikOrientationGrid& grid)
{
    // Copies the grid first, so every cell is read before any cell is overwritten.
    const OrvikOrientationGrid old = grid;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            switch (m_eForward) {
            case OrvikMapping::FlipRows: grid[2 - r][c] = old[r][c]; break;
            case OrvikMapping::FlipColumns: grid[r][2 - c] = old[r][c]; break;
            // Cell (r, c) moves to (2 - c, r): the top-right cell (0, 2) goes to the top-left (0,
            // 0).
            case OrvikMapping::TurnLeft: grid[2 - c][r] = old[r][c]; break;
            case OrvikMapping::TurnRight: grid[c][2 - r] = old[r][c]; break;
            }
        }
    }
}

OrvikPicture OrvikImageModify_Geometric::Transform(const OrvikPicture& picture) const
{
    // An invalid picture is returned unchanged.
    if (!picture.IsOk())
        return picture;
    switch (m_eForward) {
    case OrvikMapping::FlipRows: return picture.Mirror(false);
    case OrvikMapping::FlipColumns: return picture.Mirror(true);
    case OrvikMapping::TurnLeft: return picture.Rotate90(false);
    case OrvikMapping::TurnRight: return picture.Rotate90(true);
    }
    return picture;
}

void OrvikImageModify_Geometric::Attach(OrvikImage& frame)
{
    // The untransformed picture is kept, so Detach restores it directly instead of transforming
    // back.
    m_imgSaved = frame.m_imgBase;
    for (auto& sel : frame.m_lstSelections)
        MapSelectionRect(*sel, m_eForward);
    frame.m_imgBase = Transform(frame.m_imgBase);
}

void OrvikImageModify_Geometric::Detach(OrvikImage& frame)
{
    frame.m_imgBase = m_imgSaved;
    for (auto& sel : frame.m_lstSelections)
        MapSelectionRect(*sel, m_eBackward);
}

OrvikSelection OrvikImageModify_Geometric::MapSelection(const OrvikSelection& in) const
{
    // Only the geometry is copied and then mapped backward; the input selection is left as it was.
    OrvikSelection out = in.CopyGeometry();
    MapSelectionRect(out, m_eBackward);
    return out;
}
