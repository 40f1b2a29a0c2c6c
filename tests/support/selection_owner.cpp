// Exits 0 when the X selection named by its argument has an owner, 1 when it
// has none and 2 when the display cannot be reached: with-x.sh waits with it
// for a compositor to take the screen (xprop cannot tell, as a selection is
// not a property).
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) != 0)
        return 2;
    int rc = 2;
    const auto name = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(argv[1])), argv[1]);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(xcb_intern_atom_reply(c, name, nullptr),
                                                                        &std::free);
    if (atom) {
        std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr), &std::free);
        if (owner)
            rc = owner->owner != XCB_NONE ? 0 : 1;
    }
    xcb_disconnect(c);
    return rc;
}
