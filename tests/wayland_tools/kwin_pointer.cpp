// Moves KWin's real pointer and clicks with it, through KWin's fake input (org_kde_kwin_fake_input, open to any
// client when KWIN_WAYLAND_NO_PERMISSION_CHECKS=1), for tests on a KWin session:
//   kwin_pointer VERB... with VERB one of  move X Y | press | release | click X Y
// Coordinates are the workspace's logical pixels; the left button. Verbs run in order.
#include "fake-input-client-protocol.h"

#include <wayland-client.h>

#include <linux/input-event-codes.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs for each global the compositor announces. `data` is the address of `input` in main, which
// stays null unless the interface is announced at version 3 or later; a compositor offering 4 is
// still bound at 3.
void registryGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 3)
        *static_cast<org_kde_kwin_fake_input**>(data) = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 3));
}

// Does nothing, but must exist: libwayland aborts when an event arrives for a null listener entry.
void registryGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener = {registryGlobal, registryGlobalRemove};

int usage()
{
    std::fprintf(stderr, "usage: kwin_pointer (move X Y | press | release | click X Y)...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return usage();
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "kwin_pointer: cannot connect to the Wayland display\n");
        return 1;
    }
    org_kde_kwin_fake_input* input = nullptr;
    wl_registry_add_listener(wl_display_get_registry(display), &registryListener, &input);
    // Globals arrive as events, so `input` can only be set once this roundtrip has dispatched
    // them; the null check below depends on it.
    wl_display_roundtrip(display);
    if (!input) {
        std::fprintf(stderr, "kwin_pointer: the compositor offers no org_kde_kwin_fake_input (version 3)\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(input, "Fenestrix tests", "moves the pointer for window tests");

    // Only queues the request; the roundtrip that follows each use sends it.
    auto button = [&](bool down) {
        org_kde_kwin_fake_input_button(input, BTN_LEFT,
                                       down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& verb = args[i];
        if (verb == "move" || verb == "click") {
            // Both coordinates must follow the verb: "move 10" alone has size 2, and 0 + 2 >= 2
            // ends in usage. Verbs before it have already been carried out.
            if (i + 2 >= args.size())
                return usage();
            const double x = std::atof(args[i + 1].c_str()), y = std::atof(args[i + 2].c_str());
            // Steps over the coordinates: in "move 10 20 press", i goes from 0 to 2, and the
            // loop's increment lands on "press".
            i += 2;
            org_kde_kwin_fake_input_pointer_motion_absolute(input, wl_fixed_from_double(x), wl_fixed_from_double(y));
            if (verb == "click") {
                // Waits until the compositor has processed the motion, so the press follows it.
                wl_display_roundtrip(display);
                button(true);
                wl_display_roundtrip(display);
                button(false);
            }
        } else if (verb == "press" || verb == "release") {
            button(verb == "press");
        } else {
            return usage();
        }
        // Also delivers the last verb's requests, since disconnecting does not flush what is still
        // queued.
        wl_display_roundtrip(display);
    }
    org_kde_kwin_fake_input_destroy(input);
    wl_display_disconnect(display);
    return 0;
}
