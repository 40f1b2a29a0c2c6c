#pragma once
// Qt side of the controls; only the platform's own sources include this.
#include <QImage>
#include <QPushButton>
#include <QWidget>
#include <optional>
#include <vector>

#include "platform/controls.h"

namespace fx {

struct Picture::Impl {
    QImage image;  // Format_RGB32
};

// Screen reads made within one handler can share a grab; anything that may
// change the screen, and every return to the event loop, makes it stale.
std::uint64_t screenGeneration();
void screenMayHaveChanged();

int twipsToPixelsNearest(float twips, float tpp);
int twipsToPixelsUp(float twips, float tpp);

class DeviceContext {
public:
    DeviceContext(BoxWidget& box, bool screen);
    ~DeviceContext();
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    BoxWidget& box;
    const bool screen;
    Point position;
    HPEN pen = 0;
    int stretchMode = 1;

    // The box's displayed pixels for GetPixel, CLR_INVALID where not shown.
    std::vector<COLORREF> snapshot;
    QSize snapshotSize;
    std::uint64_t snapshotGeneration = ~std::uint64_t{0};

    static const std::vector<DeviceContext*>& all();
};

class FormWidget : public QWidget {
public:
    explicit FormWidget(const QString& caption);

    QMargins frame() const;
    // The outer size the program sees: what it last set, or what the window
    // system last reported.
    QSize outer;
    void setOuter(QSize size);
    int state() const;

    EventHandler* resizeHandler = nullptr;
    // Client-window rectangles of the current shape; none: the whole window.
    std::optional<std::vector<Rect>> shape;
    void setShapeFromOuter(const std::vector<Rect>& outerRects);
    // Runs Resize when the window system reports a new outer size or state.
    void syncFromSystem();

protected:
    bool event(QEvent* e) override;

private:
    void runResize();
    std::optional<QSize> handledOuter_;
    int handledState_ = -1;
    // Sizes the program asked for that the window system has not yet confirmed.
    std::vector<QSize> requested_;
};

class BoxWidget : public QWidget {
public:
    BoxWidget(QWidget* parent, const BoxStyle& style);

    QImage image;  // the persistent image, inner size
    QImage shown;  // what the screen shows after drawing with AutoRedraw off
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

    QSize innerSize() const { return size() - QSize(2 * border, 2 * border); }
    void setOuterSize(QSize size);
    void setPicture(const Picture& p);
    QImage& surface(bool screen);
    void drawn(const QRect& innerRect);
    void refresh();
    // The inner area in the top-level window's client coordinates.
    QRect innerInWindow() const;
    // The inner area on the root window.
    QRect innerOnRoot() const;
    // False when the window is hidden or minimised, so nothing of it shows.
    bool onScreen() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void fitImage();
    void deliver(MouseHandler* handler, QMouseEvent* e, Qt::MouseButtons buttons);
    QRect dirty_;
};

class ButtonWidget : public QPushButton {
public:
    ButtonWidget(QWidget* parent, const QString& caption, COLORREF backColour);
    EventHandler* onClick = nullptr;
};

}  // namespace fx
