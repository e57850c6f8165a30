/*
 * Gives the selection edits their attach and undo behaviour: Attach records or removes a selection
 * when the edit is added, and Detach reverses it. CropAdd and CropRect keep a raw pointer into the
 * frame's selection list and check it is still there before acting on it. CropDel owns the removed
 * selection until it is put back.
 */
#include "image/modify_crop.h"

#include "image/orvik_image.h"

#include <algorithm>
#include <cstddef>

void OrvikImageModify_CropAdd::Attach(OrvikImage& frame) { m_pSelection = frame.CurrentSelection(); }

void OrvikImageModify_CropAdd::Detach(OrvikImage& frame)
{
    const int32_t index = frame.IndexOfSelection(m_pSelection);
    if (index >= 0)
        frame.TakeSelection(index);  // destroyed here
    // The current index goes to 0 whether or not the selection was found.
    frame.m_nCurrentSelection = 0;
    m_pSelection = nullptr;
}

void OrvikImageModify_CropDel::Attach(OrvikImage& frame)
{
    m_nIndex = frame.m_nCurrentSelection;
    m_pSelection = frame.TakeSelection(m_nIndex);
}

void OrvikImageModify_CropDel::Detach(OrvikImage& frame)
{
    // Back at its old place, so the crops keep their numbers (the end when the list got shorter since).
    if (m_pSelection) {
        // A negative index clamps to 0. For example, index 3 with a list now two long inserts at
        // 2.
        const size_t at = std::min(static_cast<size_t>(std::max(m_nIndex, 0)), frame.m_lstSelections.size());
        frame.m_lstSelections.insert(frame.m_lstSelections.begin() + static_cast<std::ptrdiff_t>(at),
                                     std::move(m_pSelection));
    }
    // Leaves the edit empty, so a second Detach inserts nothing.
    m_pSelection.reset();
}

void OrvikImageModify_CropRect::Attach(OrvikImage& frame)
{
    m_pSelection = frame.CurrentSelection();
    if (!m_pSelection)
        return;
    // The six values are copied before the move starts, so Detach restores the rectangle as it was
    // at that point.
    m_nLeft = m_pSelection->m_nLeft;
    m_nTop = m_pSelection->m_nTop;
    m_nRight = m_pSelection->m_nRight;
    m_nBottom = m_pSelection->m_nBottom;
    m_nRefWidth = m_pSelection->m_nRefWidth;
    m_nRefHeight = m_pSelection->m_nRefHeight;
}

void OrvikImageModify_CropRect::Detach(OrvikImage& frame)
{
    // Only a selection still in the frame is written to.
    if (!m_pSelection || frame.IndexOfSelection(m_pSelection) < 0)
        return;
    m_pSelection->m_nLeft = m_nLeft;
    m_pSelection->m_nTop = m_nTop;
    m_pSelection->m_nRight = m_nRight;
    m_pSelection->m_nBottom = m_nBottom;
    m_pSelection->m_nRefWidth = m_nRefWidth;
    m_pSelection->m_nRefHeight = m_nRefHeight;
}
