#include "image/orvik_image.h"

OrvikImage::~OrvikImage()
{
    // The history's edits go first: a selection edit may still hold a selection of its own.
    m_lstEdits.clear();
    m_lstSelections.clear();
}

OrvikSelection* OrvikImage::CurrentSelection()
{
    if (m_nCurrentSelection < 0 || static_cast<size_t>(m_nCurrentSelection) >= m_lstSelections.size())
        return nullptr;
    return m_lstSelections[static_cast<size_t>(m_nCurrentSelection)].get();
}

std::unique_ptr<OrvikSelection> OrvikImage::TakeSelection(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_lstSelections.size())
        return nullptr;
    std::unique_ptr<OrvikSelection> sel = std::move(m_lstSelections[static_cast<size_t>(index)]);
    m_lstSelections.erase(m_lstSelections.begin() + index);
    m_nCurrentSelection = 0;
    return sel;
}

int32_t OrvikImage::IndexOfSelection(const OrvikSelection* sel) const
{
    for (size_t i = 0; i < m_lstSelections.size(); ++i)
        if (m_lstSelections[i].get() == sel)
            return static_cast<int32_t>(i);
    return -1;
}
