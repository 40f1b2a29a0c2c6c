/*
 * Keeps one X11 display backend, made on first use; choosing again destroys the former one and
 * ends references to it.
 */
#include "platform/display_backend.h"

namespace fx {

namespace {
std::unique_ptr<DisplayBackend>& current()
{
    static std::unique_ptr<DisplayBackend> backend;
    return backend;
}
}  // namespace

void chooseDisplayBackend() { current() = makeX11Backend(); }

DisplayBackend& displayBackend()
{
    if (!current())
        chooseDisplayBackend();
    return *current();
}

}  // namespace fx
