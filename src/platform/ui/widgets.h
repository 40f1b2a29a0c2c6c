#pragma once
// Qt side of the controls; only the platform's own sources include this.
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "platform/gdi/device_context.h"
#include "platform/image/picture_impl.h"
#include "platform/qt_convert.h"

#include "platform/ui/controls.h"

namespace fx {

// Half pixels round up: a control placed at 7.5 pixels lands on 8.
int twipsToPixelsHalfUp(float twips, float tpp);
// Rounded up, so that a size set to a minimum never reads back below it.
int twipsToPixelsUp(float twips, float tpp);

class FormWidget : public QWidget, public GdiWindow {
public:
    explicit FormWidget(const QString& caption);
    ~FormWidget() override;

    // The main window: the first form made.
    static FormWidget* main();

    // The window manager's frame, read once for each turn of the event loop,
    // so that every use within one handler agrees.
    [[nodiscard]] QMargins frame() const override;
    [[nodiscard]] QWidget& widget() override { return *this; }
    // The client size the program sees: what it last set, or what the window
    // system last reported.
    QSize client;
    // That size with the frame the window has now: a decoration that Qt draws
    // itself comes only after the window is first shown.
    [[nodiscard]] QSize outer() const { return client.grownBy(frame()); }
    void setOuter(QSize size);
    [[nodiscard]] int state() const;

    EventHandler* resizeHandler = nullptr;
    DropHandler* dropHandler = nullptr;
    // Gives the window the shape of these rectangles, in the coordinates of its frame's corner.
    void setShapeFromOuter(const std::vector<Rect>& outerRects) override;
    // Runs Resize when the window system reports a new size or state.
    void syncFromSystem();
    // Tab goes through the buttons from the top down, the first has the focus.
    void orderFocusTopDown();
    // The window's keys. A key that no control takes comes to the window,
    // whether or not the display system has told Qt that it is active.
    std::vector<std::pair<QKeyCombination, std::function<void()>>> keys;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void runResize();
    // Runs Resize for each window whose new size came during a DesktopWait.
    static void catchUpAfterWaits();
    bool syncHeld_ = false;
    bool settingOuter_ = false;
    mutable std::optional<QMargins> frame_;
    mutable std::uint64_t frameTurn_ = 0;
    bool frameSeen_ = false;
    std::optional<QSize> handledOuter_;
    QSize handledClient_;
    int handledState_ = -1;
    // Sizes the program asked for that the window system has not yet confirmed.
    std::vector<QSize> requested_;
};

class BoxWidget : public QWidget, public GdiBox {
public:
    BoxWidget(QWidget* parent, const BoxStyle& style);

    Surface surface;
    Picture picture;
    bool autoRedraw;
    const bool autoSize;
    const int border;
    const Border borderKind;
    const QRgb back;
    DeviceContext memoryDc{*this, false};
    DeviceContext screenDc{*this, true};
    MouseHandler* mouseDown = nullptr;
    MouseHandler* mouseMove = nullptr;
    MouseHandler* mouseUp = nullptr;
    // Whether drawing is watched for changes, and the part of the persistent
    // image it changed since the watch began.
    bool watchingChanges = false;
    QRect changed;

    [[nodiscard]] Surface& drawingSurface() override { return surface; }
    [[nodiscard]] QSize innerSize() const override { return size() - QSize(2 * border, 2 * border); }
    void setOuterSize(QSize size);
    void setPicture(const Picture& p);
    // Asks for a repaint of what was drawn, `innerRect` in inner coordinates.
    void markDirty(const QRect& innerRect) override;
    void refresh();
    // The inner area in the top-level window's client coordinates.
    [[nodiscard]] QRect innerInWindow() const override;
    [[nodiscard]] FormWidget* form() const;
    [[nodiscard]] GdiWindow* gdiWindow() const override { return form(); }
    // False when the window is hidden or minimised, so nothing of it shows.
    [[nodiscard]] bool onScreen() const override;
    // The brush's outline as the pointer, the eraser's while Shift is held.
    void setBrushPointer(int diameter);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void deliver(MouseHandler* handler, QMouseEvent* e, Qt::MouseButtons buttons);
    void showPointerFor(bool shift);
    // The diameter of the brush shown as the pointer; none: the usual pointer.
    std::optional<int> brush_;
    bool erasing_ = false;
};

class ButtonWidget : public QPushButton {
public:
    ButtonWidget(QWidget* parent, const QString& caption, COLORREF backColour);
    EventHandler* onClick = nullptr;

protected:
    // Return presses the focused button, as Space does.
    void keyPressEvent(QKeyEvent* e) override;
    // Only the program checks a button.
    void nextCheckState() override {}
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void runClick();
    void withoutImmediateRepaint(const std::function<void()>& mouseStep);
    bool inMouseStep_ = false;
    bool clickedInMouseStep_ = false;
};

// The outline of a round brush of `diameter` pixels, centred on the hot spot;
// a small cross for 0 and 1. The eraser's outline is square.
QCursor brushPointer(int diameter, bool erase = false);

}  // namespace fx
