#include "shape_setter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace probe {

namespace {

bool sameSpans(const Rect* a, const Rect* b, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i].left != b[i].left || a[i].right != b[i].right)
            return false;
    }
    return true;
}

xcb_window_t checkWindow(xcb_connection_t* c, xcb_window_t w, xcb_atom_t check)
{
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t out = XCB_NONE;
    if (reply && xcb_get_property_value_length(reply) == 4)
        std::memcpy(&out, xcb_get_property_value(reply), 4);
    std::free(reply);
    return out;
}

}  // namespace

std::vector<Rect> coalesceBands(const std::vector<Rect>& banded)
{
    std::vector<Rect> out;
    out.reserve(banded.size());
    std::size_t prevStart = 0;
    std::size_t prevCount = 0;
    std::size_t i = 0;
    while (i < banded.size()) {
        std::size_t end = i;
        while (end < banded.size() && banded[end].top == banded[i].top && banded[end].bottom == banded[i].bottom)
            ++end;
        const std::size_t count = end - i;
        if (prevCount == count && out[prevStart].bottom == banded[i].top &&
            sameSpans(&out[prevStart], &banded[i], count)) {
            for (std::size_t k = 0; k < count; ++k)
                out[prevStart + k].bottom = banded[i].bottom;
        } else {
            prevStart = out.size();
            prevCount = count;
            out.insert(out.end(), banded.begin() + static_cast<std::ptrdiff_t>(i),
                       banded.begin() + static_cast<std::ptrdiff_t>(end));
        }
        i = end;
    }
    return out;
}

bool windowManagerRunning(xcb_connection_t* c)
{
    static const char name[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof(name) - 1, name), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t check = atom->atom;
    std::free(atom);
    if (check == XCB_NONE)
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_window_t wm = checkWindow(c, root, check);
    return wm != XCB_NONE && checkWindow(c, wm, check) == wm;
}

}  // namespace probe
