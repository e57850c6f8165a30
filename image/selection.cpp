/*
 * Implements the geometry side of a crop selection: building one over a whole picture, copying or
 * comparing its seven numbers, rescaling them with their exact values, and removing an edit
 * pointer.
 */
#include "image/selection.h"

#include <algorithm>

OrvikSelection::OrvikSelection(int32_t width, int32_t height, int32_t resolution)
    : m_nRight(width), m_nBottom(height), m_nRefWidth(width), m_nRefHeight(height), m_nResolution(resolution)
{
}

OrvikSelection OrvikSelection::CopyGeometry() const
{
    // The default construction leaves pictures, bitmap and edit list empty, and m_dExact zero, so
    // the next Rescale of the copy starts from its integer values.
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

void OrvikSelection::Rescale(double factor)
{
    // Only these five are rescaled; the reference width and height stay as they are.
    int32_t* values[5] = {&m_nLeft, &m_nTop, &m_nRight, &m_nBottom, &m_nResolution};
    // A tiny bias keeps 299.99999 (a product that should be 300) from truncating to 299.
    auto truncated = [](double v) { return static_cast<int32_t>(v + (v >= 0 ? 1e-6 : -1e-6)); };
    for (int i = 0; i < 5; ++i) {
        // A number changed since (a crop edit) starts again from its integer value.
        const double from = truncated(m_dExact[i]) == *values[i] ? m_dExact[i] : *values[i];
        m_dExact[i] = from * factor;
        *values[i] = truncated(m_dExact[i]);
    }
}

bool OrvikSelection::RemoveEdit(const OrvikImageModify* edit)
{
    auto it = std::find(m_lstEdits.begin(), m_lstEdits.end(), edit);
    if (it == m_lstEdits.end())
        return false;
    // Only the first matching entry is erased; a duplicate pointer stays in the list.
    m_lstEdits.erase(it);
    return true;
}
