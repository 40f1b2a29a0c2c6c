#pragma once
// The ui part: the forms' controls (picture boxes, buttons, the application, dialogs, message boxes, the busy
// cursor) over Qt's widgets, which stay inside the platform.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/image/picture.h"

namespace fx {

class BoxWidget;
class FormWidget;
class ButtonWidget;
struct TestAccess;

// Positions and sizes are twips, as single-precision floats.
using MouseHandler = std::function<void(int button, int shift, float x, float y)>;
using EventHandler = std::function<void()>;
// The files dropped on a window, as full paths (or addresses that are no files).
using DropHandler = std::function<void(const std::vector<std::string>& paths)>;

enum class Border { Flat, Sunken3D };

struct BoxStyle {
    float left = 0;
    float top = 0;
    float width = 0;
    float height = 0;
    COLORREF backColour = RGB(255, 255, 255);
    Border border = Border::Flat;
    bool visible = true;
    bool autoRedraw = false;
    bool autoSize = false;
};

class Form {
public:
    // `clientWidth` by `clientHeight` is the inner area, in twips.
    Form(const std::string& caption, float clientWidth, float clientHeight);
    virtual ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    // Outer size, frame and caption included. Setting either runs Resize
    // before it returns.
    [[nodiscard]] float Width() const;
    void setWidth(float twips);
    [[nodiscard]] float Height() const;
    void setHeight(float twips);
    [[nodiscard]] float ScaleWidth() const;
    [[nodiscard]] float ScaleHeight() const;
    // 0 normal, 1 minimised, 2 maximised.
    [[nodiscard]] int WindowState() const;
    [[nodiscard]] HWND hWnd() const;
    // Runs Load the first time, then shows the window, modeless.
    void Show();
    // As Show; a window that was not showing comes up where `front` is,
    // directly behind it, where the display system lets a program place its
    // windows.
    void ShowBehind(const Form& front);
    [[nodiscard]] bool Visible() const;

    // Runs `handler` when the keys (such as "Ctrl+Z") are pressed in the
    // window and no control there takes them.
    void addShortcut(const std::string& keys, EventHandler handler);

    EventHandler Load;
    EventHandler Resize;
    DropHandler FilesDropped;

private:
    friend class PictureBox;
    friend class CommandButton;
    friend struct TestAccess;
    void show(const Form* front);
    FormWidget* widget_;
    bool loaded_ = false;
};

class PictureBox {
public:
    PictureBox(Form& parent, const BoxStyle& style);
    PictureBox(PictureBox& parent, const BoxStyle& style);
    // The widget calls the handlers below through pointers to them.
    PictureBox(const PictureBox&) = delete;
    PictureBox& operator=(const PictureBox&) = delete;

    [[nodiscard]] float Left() const;
    void setLeft(float twips);
    [[nodiscard]] float Top() const;
    [[nodiscard]] float Width() const;
    void setWidth(float twips);
    [[nodiscard]] float Height() const;
    void setHeight(float twips);
    [[nodiscard]] float ScaleWidth() const;
    [[nodiscard]] float ScaleHeight() const;

    [[nodiscard]] bool AutoRedraw() const;
    void setAutoRedraw(bool on);
    // With AutoRedraw on, the persistent image; off, the box's area of the screen.
    [[nodiscard]] HDC hDC() const;
    [[nodiscard]] Picture picture() const;
    void setPicture(const Picture& picture);
    // The persistent image, as a picture.
    [[nodiscard]] Picture Image() const;
    void Refresh();
    [[nodiscard]] bool Visible() const;
    void setVisible(bool visible);

    // Starts watching whether drawing changes the persistent image.
    void beginChange();
    // Whether the drawing since beginChange changed any pixel of the
    // persistent image; false when a new picture or size came between.
    [[nodiscard]] bool endChange();
    // The pointer over the box: the outline of a brush of this diameter in
    // pixels, a small cross for 0; while Shift is held, the eraser's outline
    // of the same size.
    void setBrushPointer(int diameter);

    MouseHandler MouseDown;
    MouseHandler MouseMove;
    MouseHandler MouseUp;

private:
    friend struct TestAccess;
    BoxWidget* widget_;
};

class CommandButton {
public:
    CommandButton(Form& parent, const std::string& caption, float left, float top, float width, float height,
                  COLORREF backColour);
    CommandButton(const CommandButton&) = delete;
    CommandButton& operator=(const CommandButton&) = delete;

    [[nodiscard]] float Left() const;
    void setLeft(float twips);
    [[nodiscard]] float Top() const;
    [[nodiscard]] std::string Caption() const;
    // What the button does, for screen readers: two buttons may share a caption.
    void setAccessibleDescription(const std::string& text);
    // What the button does, shown while the pointer rests on it.
    void setToolTip(const std::string& text);
    // Shown pressed in and darker while checked; a click does not change it.
    [[nodiscard]] bool Checked() const;
    void setChecked(bool checked);
    // The keys (such as "Ctrl+O") that click the button, pressed in its window.
    void setShortcut(const std::string& keys);

    EventHandler Click;

private:
    friend struct TestAccess;
    ButtonWidget* widget_;
};

}  // namespace fx
