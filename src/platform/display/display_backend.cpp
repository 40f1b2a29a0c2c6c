#include "platform/display/display_backend.h"

#include <QGuiApplication>

namespace fx {

namespace {
std::unique_ptr<DisplayBackend>& current()
{
    static std::unique_ptr<DisplayBackend> backend;
    return backend;
}
}  // namespace

void chooseDisplayBackend()
{
    const bool wayland = QGuiApplication::platformName().startsWith("wayland");
    current() = wayland ? makeWaylandBackend() : makeX11Backend();
}

void useDisplayBackend(std::unique_ptr<DisplayBackend> backend) { current() = std::move(backend); }

DisplayBackend& displayBackend()
{
    if (!current())
        chooseDisplayBackend();
    return *current();
}

}  // namespace fx
