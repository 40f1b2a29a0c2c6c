// A virtual pointer for wlroots compositors (zwlr_virtual_pointer_v1), so tests on a headless sway can move the
// pointer while a button is held; sway's own IPC cursor commands send no motion during a press.
//   vpointer [--extent W H] VERB... with VERB one of
//     move X Y | press [left|right|middle] | release [left|right|middle] | click X Y | drag X1 Y1 X2 Y2 [STEPS]
//     | wait MS | hold
// "hold" keeps the device until the compositor goes away, so the seat keeps a pointer: without one, sway neither
// draws a cursor nor gives clients a wl_pointer for its IPC clicks.
// Coordinates are logical (layout) pixels. Verbs run in order within one run: the device goes away when the program
// ends, so a press and its release belong in the same run.
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <linux/input-event-codes.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Collects what the registry and output listeners learn during the two round trips in main, which
// reads it afterwards to size the coordinate space and create the virtual device. A null manager
// means the compositor did not announce the protocol, and main gives up then.
struct Globals {
    wl_seat* seat = nullptr;
    wl_output* output = nullptr;
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
    // The current mode in physical pixels. Zero means no current mode was reported, in which case
    // main insists on --extent.
    int modeWidth = 0;
    int modeHeight = 0;
    int scale = 1;
};

// The handlers with empty bodies are needed: libwayland aborts the client when an event arrives
// whose listener entry is null.
void outputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*, int32_t)
{
}

void outputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t)
{
    auto* globals = static_cast<Globals*>(data);
    // An output may list several modes, and only the one flagged as current describes the picture
    // on screen.
    if (flags & WL_OUTPUT_MODE_CURRENT) {
        globals->modeWidth = width;
        globals->modeHeight = height;
    }
}

void outputDone(void*, wl_output*) {}

// The factor later divides the mode size in main, so anything below 1 is replaced by 1.
void outputScale(void* data, wl_output*, int32_t factor)
{
    static_cast<Globals*>(data)->scale = factor > 0 ? factor : 1;
}

void outputText(void*, wl_output*, const char*) {}

// Entries are matched to events by position, in protocol order. The last two take the output's
// name and description, which belong to later interface versions than the one bound below.
const wl_output_listener outputListener = {outputGeometry, outputMode, outputDone, outputScale, outputText, outputText};

// Runs once per announced global. The first seat and the first output are kept and further ones
// ignored, so with several outputs the default extent comes from whichever was announced first.
void registryGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    auto* globals = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !globals->seat) {
        globals->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, wl_output_interface.name) == 0 && !globals->output) {
        // The scale event exists from version 2 on. Asking for more than the compositor announced
        // is a protocol error, hence the lower of the two.
        globals->output =
            static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, version < 2 ? version : 2));
        // Attached right after binding, before the output's events can be dispatched; otherwise
        // its mode and scale would be lost.
        wl_output_add_listener(globals->output, &outputListener, globals);
    } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        globals->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    }
}

void registryGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener = {registryGlobal, registryGlobalRemove};

// Event timestamps need only a steady millisecond count with an arbitrary start. The 32-bit value
// wraps after about 49.7 days.
uint32_t nowMs()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Turns single steps into protocol requests, each followed by a round trip. It borrows the display
// and device, which main must keep alive and release itself. Both extents must be at least 1,
// because clamp subtracts 1 from them.
class Pointer {
public:
    Pointer(wl_display* display, zwlr_virtual_pointer_v1* device, uint32_t extentX, uint32_t extentY)
        : m_display(display), m_device(device), m_extentX(extentX), m_extentY(extentY)
    {
    }

    void move(int x, int y)
    {
        m_x = x;
        m_y = y;
        // The compositor takes the position as a fraction of the extent: x 960 in an extent of
        // 1920 is halfway across.
        zwlr_virtual_pointer_v1_motion_absolute(m_device, nowMs(), clamp(x, m_extentX), clamp(y, m_extentY), m_extentX,
                                                m_extentY);
        // The frame marks the preceding events as one complete group, which the compositor then
        // handles together.
        zwlr_virtual_pointer_v1_frame(m_device);
        sync();
    }

    // Acts wherever the last move left the pointer, since the request carries no position.
    void button(uint32_t code, bool down)
    {
        zwlr_virtual_pointer_v1_button(m_device, nowMs(), code,
                                       down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(m_device);
        sync();
    }

    // Presses the left button at the start, moves in equal parts and releases at the end. The
    // steps count must be at least 1, as it is a divisor.
    void drag(int x1, int y1, int x2, int y2, int steps)
    {
        move(x1, y1);
        pause(30);
        button(BTN_LEFT, true);
        pause(30);
        for (int i = 1; i <= steps; ++i) {
            // Multiplying before dividing keeps the rounding from adding up: from 0 to 10 in 4
            // steps gives 2, 5, 7, 10, and the last step lands exactly on the target.
            move(x1 + (x2 - x1) * i / steps, y1 + (y2 - y1) * i / steps);
            pause(15);
        }
        pause(30);
        button(BTN_LEFT, false);
    }

    static void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

private:
    static uint32_t clamp(int v, uint32_t extent)
    {
        // Negative values must be caught before the cast, which would turn them into huge unsigned
        // ones. With an extent of 1920 the result lies between 0 and 1919.
        if (v < 0) {
            return 0;
        }
        return static_cast<uint32_t>(v) >= extent ? extent - 1 : static_cast<uint32_t>(v);
    }

    // A round trip makes sure the compositor has handled the events before the next step or the exit.
    void sync() { wl_display_roundtrip(m_display); }

    wl_display* m_display;
    zwlr_virtual_pointer_v1* m_device;
    uint32_t m_extentX;
    uint32_t m_extentY;
    int m_x = 0;
    int m_y = 0;
};

// Accepts a decimal number only if it fills the whole text, so "12px" and "" fail. On failure out
// keeps its value, which lets the caller preset a default.
bool parseInt(const char* text, int& out)
{
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!text[0] || *end) {
        return false;
    }
    out = static_cast<int>(v);
    return true;
}

// An optional button name after press/release; left when none is given.
uint32_t parseButton(const std::vector<std::string>& args, size_t& i)
{
    // The index advances only when a button name is consumed. In "press move 5 5" the word "move"
    // stays for the main loop as the next verb.
    if (i + 1 < args.size()) {
        const std::string& next = args[i + 1];
        if (next == "left" || next == "right" || next == "middle") {
            ++i;
            return next == "left" ? BTN_LEFT : next == "right" ? BTN_RIGHT : BTN_MIDDLE;
        }
    }
    return BTN_LEFT;
}

int usage()
{
    std::fprintf(stderr, "usage: vpointer [--extent W H] (move X Y | press [BTN] | release [BTN] | click X Y"
                         " | drag X1 Y1 X2 Y2 [STEPS] | wait MS | hold)...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    int extentX = 0;
    int extentY = 0;
    size_t first = 0;
    // The option is recognised only in front of the verbs. Without it extentX stays 0, which later
    // asks for the size of the output.
    if (args.size() >= 3 && args[0] == "--extent") {
        if (!parseInt(args[1].c_str(), extentX) || !parseInt(args[2].c_str(), extentY) || extentX <= 0 ||
            extentY <= 0) {
            return usage();
        }
        first = 3;
    }
    if (first >= args.size()) {
        return usage();
    }

    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "vpointer: cannot connect to the Wayland display\n");
        return 1;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &globals);
    // The first round trip delivers the globals and binds them; the second brings the mode and
    // scale of the output bound in the first.
    wl_display_roundtrip(display);
    wl_display_roundtrip(display);
    if (!globals.manager) {
        std::fprintf(stderr, "vpointer: the compositor offers no zwlr_virtual_pointer_manager_v1\n");
        return 1;
    }
    if (extentX == 0) {
        // One output at the origin: the layout is the output's mode in logical pixels.
        if (globals.modeWidth <= 0 || globals.modeHeight <= 0) {
            std::fprintf(stderr, "vpointer: no output size known; pass --extent W H\n");
            return 1;
        }
        // A 3840x2160 mode at scale 2 gives an extent of 1920x1080.
        extentX = globals.modeWidth / globals.scale;
        extentY = globals.modeHeight / globals.scale;
    }

    zwlr_virtual_pointer_v1* device =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.manager, globals.seat);
    wl_display_roundtrip(display);
    Pointer pointer(display, device, static_cast<uint32_t>(extentX), static_cast<uint32_t>(extentY));

    // Each verb is carried out as soon as it is parsed, so a mistake further along ends the run
    // after the earlier verbs have already taken effect. Each branch leaves i on its last
    // argument.
    for (size_t i = first; i < args.size(); ++i) {
        const std::string& verb = args[i];
        auto need = [&](size_t n) { return i + n < args.size(); };
        int v[4] = {0, 0, 0, 0};
        if (verb == "move" || verb == "click") {
            if (!need(2) || !parseInt(args[i + 1].c_str(), v[0]) || !parseInt(args[i + 2].c_str(), v[1])) {
                return usage();
            }
            i += 2;
            pointer.move(v[0], v[1]);
            if (verb == "click") {
                Pointer::pause(30);
                pointer.button(BTN_LEFT, true);
                Pointer::pause(30);
                pointer.button(BTN_LEFT, false);
            }
        } else if (verb == "press" || verb == "release") {
            pointer.button(parseButton(args, i), verb == "press");
        } else if (verb == "drag") {
            if (!need(4)) {
                return usage();
            }
            for (int k = 0; k < 4; ++k) {
                if (!parseInt(args[i + 1 + k].c_str(), v[k])) {
                    return usage();
                }
            }
            i += 4;
            int steps = 10;
            // The step count is optional: in "drag 0 0 50 50 wait 100" the word "wait" is no
            // number, so 10 steps remain and "wait" is read as the next verb.
            if (need(1) && parseInt(args[i + 1].c_str(), steps)) {
                ++i;
            }
            pointer.drag(v[0], v[1], v[2], v[3], steps < 1 ? 1 : steps);
        } else if (verb == "wait") {
            if (!need(1) || !parseInt(args[i + 1].c_str(), v[0])) {
                return usage();
            }
            ++i;
            Pointer::pause(v[0]);
        } else if (verb == "hold") {
            // Dispatching blocks until events come and returns -1 once the connection breaks. That
            // is the expected end here, hence exit code 0; verbs after "hold" are not reached.
            while (wl_display_dispatch(display) >= 0) {
            }
            return 0;
        } else {
            return usage();
        }
    }

    // The device goes before the manager that made it, and the round trip has both requests
    // processed before the connection closes.
    zwlr_virtual_pointer_v1_destroy(device);
    zwlr_virtual_pointer_manager_v1_destroy(globals.manager);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
