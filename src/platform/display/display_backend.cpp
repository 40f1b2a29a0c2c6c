/*
 * Holds the one display backend and the list of shapes given to windows. giveShape records a shape
 * before passing it to the backend, so givenShape and shapedWindows can answer from the list
 * without asking the display system.
 */
#include "platform/display/display_backend.h"

#include <QWidget>
#include <algorithm>

namespace fx {

namespace {
std::unique_ptr<DisplayBackend>& current()
{
    static std::unique_ptr<DisplayBackend> backend;
    return backend;
}

struct Given {
    QWidget* window;
    std::optional<std::vector<Rect>> shape;
};

// A program has two or three windows: a list is enough.
std::vector<Given>& givenShapes()
{
    static std::vector<Given> given;
    return given;
}
}  // namespace

void giveShape(QWidget& window, std::optional<std::vector<Rect>> clientRects)
{
    std::vector<Given>& given = givenShapes();
    auto it = std::ranges::find(given, &window, &Given::window);
    if (it == given.end()) {
        // A window never given holes is whole, as it was made.
        if (!clientRects)
            return;
        // The address is only compared, never followed. Without this, a new window at the same
        // address would inherit the old shape.
        QObject::connect(&window, &QObject::destroyed, [w = &window] {
            std::erase_if(givenShapes(), [w](const Given& g) { return g.window == w; });
        });
        it = given.insert(given.end(), {&window, std::nullopt});
    }
    // Taking a shape away keeps the entry, with none as its shape.
    it->shape = std::move(clientRects);
    displayBackend().setShape(window, it->shape);
}

const std::optional<std::vector<Rect>>& givenShape(const QWidget& window)
{
    // Static because a reference to it is returned.
    static const std::optional<std::vector<Rect>> whole;
    const std::vector<Given>& given = givenShapes();
    const auto it = std::ranges::find(given, &window, &Given::window);
    return it == given.end() ? whole : it->shape;
}

std::vector<QWidget*> shapedWindows()
{
    std::vector<QWidget*> windows;
    for (const Given& g : givenShapes())
        windows.push_back(g.window);
    return windows;
}

void useDisplayBackend(std::unique_ptr<DisplayBackend> backend) { current() = std::move(backend); }

DisplayBackend& displayBackend()
{
    // Chosen on first use, unless useDisplayBackend has already put one in place.
    if (!current())
        chooseDisplayBackend();
    return *current();
}

}  // namespace fx
