#include "ui/fit_texts.h"

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/tglbtn.h>

#include <algorithm>
#include <set>
#include <vector>

namespace {

constexpr int kGap = 4;  // room left between a widened text and the control after it

bool IsBox(wxWindow* w) { return dynamic_cast<wxStaticBox*>(w) != nullptr; }

bool IsContainer(wxWindow* w)
{
    return !w->IsTopLevel() && !w->GetChildren().empty() &&
           (dynamic_cast<wxBookCtrlBase*>(w) || (dynamic_cast<wxPanel*>(w) && !dynamic_cast<wxControl*>(w)));
}

// The width the control's text needs (0 for controls without a text to fit); for a list that
// shows one entry, its widest entry.
int NeededWidth(wxWindow* w)
{
    if (auto* list = dynamic_cast<wxItemContainerImmutable*>(w); list && (dynamic_cast<wxComboBox*>(w) || dynamic_cast<wxChoice*>(w))) {
        if (list->IsEmpty())
            return 0;
        w->InvalidateBestSize();
        return w->GetBestSize().x;  // the widest entry
    }
    const bool labelled = dynamic_cast<wxStaticText*>(w) || dynamic_cast<wxButton*>(w) || dynamic_cast<wxCheckBox*>(w) ||
                          dynamic_cast<wxRadioButton*>(w) || dynamic_cast<wxToggleButton*>(w);
    if (!labelled || w->GetLabel().empty())
        return 0;
    if (dynamic_cast<wxStaticText*>(w) && (w->GetWindowStyle() & wxST_ELLIPSIZE_MASK))
        return 0;  // shortened on purpose
    w->InvalidateBestSize();
    return w->GetBestSize().x;
}

// On one row: the middle of either lies within the other's height (a tall list box does not take
// the labels of the next row into its own).
bool SameRow(const wxRect& a, const wxRect& b)
{
    auto within = [](const wxRect& r, int y) { return y >= r.y && y < r.y + r.height; };
    return within(a, b.y + b.height / 2) || within(b, a.y + a.height / 2);
}

int RightOf(const wxRect& r) { return r.x + r.width; }

struct Item {
    wxWindow* w;
    wxRect r;
    bool box;
    std::vector<size_t> inside;  // for a group box: the items it holds
};

int ContentRight(wxWindow* parent)
{
    int right = 0;
    for (wxWindow* c : parent->GetChildren())
        if (!c->IsTopLevel() && c->IsShown())
            right = std::max(right, RightOf(c->GetRect()));
    return right;
}

void FitChildren(wxWindow* parent);

// Fits a panel's or a notebook's pages' children and widens it by what they grew.
void FitContainer(wxWindow* w)
{
    if (auto* book = dynamic_cast<wxBookCtrlBase*>(w)) {
        int grow = 0;
        for (size_t i = 0; i < book->GetPageCount(); ++i) {
            wxWindow* page = book->GetPage(i);
            const int before = ContentRight(page), room = page->GetClientSize().x;
            FitChildren(page);
            const int after = ContentRight(page);
            if (after > before)
                grow = std::max(grow, after + std::max(0, room - before) - room);
        }
        if (grow > 0)
            book->SetSize(book->GetSize().x + grow, book->GetSize().y);
        return;
    }
    const int before = ContentRight(w), room = w->GetClientSize().x;
    FitChildren(w);
    const int after = ContentRight(w);
    const int need = after + std::max(0, room - before);
    if (after > before && need > room)
        w->SetSize(w->GetSize().x + need - room, w->GetSize().y);
}

// Moves the items `which` (and what the boxes among them hold) right by `dx`.
void Shift(std::vector<Item>& items, std::set<size_t> which, int dx)
{
    for (size_t i : std::set<size_t>(which))
        for (size_t j : items[i].inside)
            which.insert(j);
    for (size_t i : which) {
        items[i].r.x += dx;
        items[i].w->Move(items[i].r.GetPosition());
    }
}

void FitChildren(wxWindow* parent)
{
    const bool pages = dynamic_cast<wxBookCtrlBase*>(parent) != nullptr;
    std::vector<Item> items;
    for (wxWindow* c : parent->GetChildren()) {
        if (c->IsTopLevel() || (!c->IsShown() && !pages))
            continue;
        if (IsContainer(c))
            FitContainer(c);
        items.push_back({c, c->GetRect(), IsBox(c), {}});
    }
    if (parent->GetSizer())
        return;  // the sizer gives every control its best size itself
    std::vector<int> boxMargin(items.size(), 0);
    for (size_t b = 0; b < items.size(); ++b) {
        if (!items[b].box)
            continue;
        int right = items[b].r.x;
        for (size_t i = 0; i < items.size(); ++i)
            if (i != b && items[b].r.Contains(items[i].r.GetPosition() + wxPoint(1, 1))) {
                items[b].inside.push_back(i);
                right = std::max(right, RightOf(items[i].r));
            }
        boxMargin[b] = std::max(kGap, RightOf(items[b].r) - right);
    }
    std::vector<size_t> order;
    for (size_t i = 0; i < items.size(); ++i)
        if (!items[i].box)
            order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return items[a].r.x < items[b].r.x; });
    auto containing = [&](size_t box, size_t i) {
        return std::find(items[box].inside.begin(), items[box].inside.end(), i) != items[box].inside.end();
    };
    // Everything on `i`'s row that starts right of it and is not a box around it.
    auto rowAfter = [&](size_t i) {
        std::set<size_t> row;
        for (size_t o = 0; o < items.size(); ++o)
            if (o != i && items[o].r.x > items[i].r.x && SameRow(items[o].r, items[i].r) &&
                !(items[o].box && containing(o, i)))
                row.insert(o);
        return row;
    };
    for (size_t i : order) {
        Item& c = items[i];
        const int need = NeededWidth(c.w);
        if (need > c.r.width) {
            c.r.width = need;
            c.w->SetSize(c.r);
        }
        const int end = RightOf(c.r);
        const std::set<size_t> row = rowAfter(i);
        int dx = 0;
        for (size_t o : row)
            if (items[o].r.x < end)
                dx = std::max(dx, end + kGap - items[o].r.x);
        if (dx > 0)
            Shift(items, row, dx);
    }
    // Group boxes keep their right margin around what they hold; what stands beside a box that
    // widens moves along.
    for (size_t b = 0; b < items.size(); ++b) {
        if (!items[b].box)
            continue;
        int right = items[b].r.x;
        for (size_t i : items[b].inside)
            right = std::max(right, RightOf(items[i].r));
        const int grow = right + boxMargin[b] - RightOf(items[b].r);
        if (grow <= 0)
            continue;
        std::set<size_t> beside;
        for (size_t o = 0; o < items.size(); ++o)
            if (o != b && items[o].r.x >= RightOf(items[b].r) && SameRow(items[o].r, items[b].r) && !containing(b, o))
                beside.insert(o);
        items[b].r.width += grow;
        items[b].w->SetSize(items[b].r);
        if (!beside.empty())
            Shift(items, beside, grow);
    }
}

}  // namespace

namespace {
void FitTopLevel(wxWindow* window)
{
    const int before = ContentRight(window);
    const wxSize room = window->GetClientSize();
    FitChildren(window);
    const int after = ContentRight(window);
    // Only what grew (or already stood outside) widens the window: a window whose texts fit keeps
    // the size its layout gives it.
    const int need = after + std::max(2 * kGap, room.x - before);
    if ((after > before || before > room.x) && need > room.x)
        window->SetClientSize(need, room.y);
}
}  // namespace

void FitTextsToControls(wxWindow* window)
{
    if (!window)
        return;
    if (!window->IsTopLevel()) {
        FitContainer(window);
        return;
    }
    FitTopLevel(window);
    // Entry fields and lists know their final sizes only once they show: fit again then.
    if (!window->IsShown())
        window->Bind(wxEVT_SHOW, [window](wxShowEvent& event) {
            if (event.IsShown())
                FitTopLevel(window);
            event.Skip();
        });
}
