/*
 * Base edits do nothing by default: file operations report false, the grid and picture stay
 * unchanged, a selection maps to a copy of its geometry and no clone is made. Colour edits bind to
 * the frame's current selection.
 */
#include "image/image_modify.h"

#include "image/orvik_image.h"

bool OrvikImageModify::ApplyToFile8(int32_t&, int32_t&, const char*, std::atomic<int32_t>*) { return false; }
bool OrvikImageModify::ApplyToFile16(int32_t&, int32_t&, const char*, std::atomic<int32_t>*) { return false; }
void OrvikImageModify::ApplyToOrientationGrid(OrvikOrientationGrid&) {}
void OrvikImageModify::Attach(OrvikImage&) {}
void OrvikImageModify::ApplyToPicture(OrvikPicture&) {}
OrvikSelection OrvikImageModify::MapSelection(const OrvikSelection& in) const { return in.CopyGeometry(); }
void OrvikImageModify::Detach(OrvikImage&) {}
std::unique_ptr<OrvikImageModify> OrvikImageModify::Clone() const { return nullptr; }
std::unique_ptr<OrvikImageModify> OrvikImageModify::NewGeometric() const { return nullptr; }

void OrvikImageModifyColour::Attach(OrvikImage& frame)
{
    OrvikSelection* sel = frame.CurrentSelection();
    if (!sel)
        return;
    m_pSelection = sel;
    ++m_nKind;
    sel->m_lstEdits.push_back(this);
    ApplyToPicture(sel->m_imgPicture);
}

void OrvikImageModifyColour::Detach(OrvikImage&)
{
    if (m_pSelection)
        m_pSelection->RemoveEdit(this);
    // Clearing the pointer makes a second Detach do nothing.
    m_pSelection = nullptr;
}
