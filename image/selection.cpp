#include "image/selection.h"

#include <algorithm>

OrvikSelection::OrvikSelection(int32_t width, int32_t height, int32_t resolution)
    : m_nRight(width), m_nBottom(height), m_nRefWidth(width), m_nRefHeight(height), m_nResolution(resolution)
{
}

OrvikSelection OrvikSelection::CopyGeometry() const
{
    OrvikSelection out;
    out.m_nLeft = m_nLeft;
    out.m_nTop = m_nTop;
    out.m_nRight = m_nRight;
    out.m_nBottom = m_nBottom;
    out.m_nRefWidth = m_nRefWidth;
    out.m_nRefHeight = m_nRefHeight;
    out.m_nResolution = m_nResolution;
    return out;
}

bool OrvikSelection::SameGeometry(const OrvikSelection& o) const
{
    return m_nLeft == o.m_nLeft && m_nTop == o.m_nTop && m_nRight == o.m_nRight && m_nBottom == o.m_nBottom &&
           m_nRefWidth == o.m_nRefWidth && m_nRefHeight == o.m_nRefHeight && m_nResolution == o.m_nResolution;
}

bool OrvikSelection::RemoveEdit(const OrvikImageModify* edit)
{
    auto it = std::find(m_lstEdits.begin(), m_lstEdits.end(), edit);
    if (it == m_lstEdits.end())
        return false;
    m_lstEdits.erase(it);
    return true;
}
