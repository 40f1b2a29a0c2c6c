#pragma once
// How the screen is read: one of the ways the start-up chooses (backend_choice.h) behind one interface; only the
// platform's own sources include this.
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <vector>

class QWidget;

namespace fx {

// What the screen shows over an area: `image` has the area's size; only the
// pixels inside `read` (image coordinates) and on the rows asked for came
// from the screen. Every other pixel is white.
struct ScreenPixels {
    QImage image;
    QRect read;
    // Why nothing could be read, in the user's words; empty when something was.
    QString why;
};

class ScreenReader {
public:
    virtual ~ScreenReader() = default;
    // What the screen shows on `rows` (rising, counted from the top of
    // `area`) of `area`, given in the window's client coordinates.
    virtual ScreenPixels read(QWidget& window, const QRect& area, const std::vector<int>& rows) = 0;
    // Where the window's client area was last found on the screen by a reader
    // that looks for it in what it reads (the portal's); else the screen's corner.
    [[nodiscard]] virtual QPoint origin() const { return {}; }
};

// Reads nothing and says why: a capture inside a hole then tells the user so
// instead of showing white.
class NullScreen : public ScreenReader {
public:
    explicit NullScreen(QString why) : why_(std::move(why)) {}
    ScreenPixels read(QWidget& window, const QRect& area, const std::vector<int>& rows) override;

private:
    QString why_;
};

}  // namespace fx
