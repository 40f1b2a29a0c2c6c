/*
 * Wraps Qt widgets as controls measured in twips: setters turn twips into whole pixels and getters
 * multiply the pixels back, so a value read can differ from the one set. Each constructor gives
 * its widget the addresses of the control's public handlers, so a handler assigned later is still
 * found when its event comes. Shortcuts of forms and buttons share one list in the form's widget.
 */
#include "platform/ui/controls.h"

#include <QKeySequence>
#include <QPainter>

#include "platform/display/display_backend.h"
#include "platform/ui/application.h"
#include "platform/ui/widgets.h"

namespace fx {

namespace {
// Multiplies in double and rounds to float once, at the end. At 15 twips a pixel, 100 pixels give
// 1500.
float toTwips(int pixels, float tpp) { return static_cast<float>(pixels * static_cast<double>(tpp)); }
// Qt places a child from its parent's outer corner, while Left and Top count from inside the
// border. In a box with a 2 pixel border, a child at Qt's x of 12 has its left at 10 pixels; a
// form as parent takes off nothing.
int parentBorderOf(const QWidget* w)
{
    auto* box = dynamic_cast<const BoxWidget*>(w->parentWidget());
    return box ? box->border : 0;
}
QKeyCombination keyOf(const std::string& keys) { return QKeySequence(QString::fromStdString(keys))[0]; }
}  // namespace

Form::Form(const std::string& caption, float clientWidth, float clientHeight)
    : widget_(new FormWidget(QString::fromStdString(caption)))
{
    widget_->resize(twipsToPixelsHalfUp(clientWidth, TwipsPerPixelX()),
                    twipsToPixelsHalfUp(clientHeight, TwipsPerPixelY()));
    widget_->client = widget_->size();
    widget_->resizeHandler = &Resize;
    widget_->dropHandler = &FilesDropped;
}

Form::~Form() { delete widget_; }

float Form::Width() const { return toTwips(widget_->outer().width(), TwipsPerPixelX()); }
float Form::Height() const { return toTwips(widget_->outer().height(), TwipsPerPixelY()); }

void Form::setWidth(float twips)
{
    // The height goes back in as pixels, not through twips, so setting one side cannot shift the
    // other by rounding.
    widget_->setOuter(QSize(twipsToPixelsUp(twips, TwipsPerPixelX()), widget_->outer().height()));
}

void Form::setHeight(float twips)
{
    widget_->setOuter(QSize(widget_->outer().width(), twipsToPixelsUp(twips, TwipsPerPixelY())));
}

float Form::ScaleWidth() const { return toTwips(widget_->width(), TwipsPerPixelX()); }
float Form::ScaleHeight() const { return toTwips(widget_->height(), TwipsPerPixelY()); }
int Form::WindowState() const { return widget_->state(); }
HWND Form::hWnd() const { return widget_; }
bool Form::Visible() const { return widget_->isVisible(); }

void Form::Show() { show(nullptr); }
void Form::ShowBehind(const Form& front) { show(&front); }

void Form::show(const Form* front)
{
    if (!loaded_) {
        // Set before Load runs, so a Load handler that shows the form itself does not start Load
        // again.
        loaded_ = true;
        if (Load)
            runHandler(Load);
        // After Load, which may still move buttons: the tab order follows their positions.
        widget_->orderFocusTopDown();
    }
    if (!widget_->isVisible()) {
        displayBackend().prepareWindow(*widget_);
        if (front && front->widget_->isVisible())
            displayBackend().showBehind(*widget_, *front->widget_);
    }
    widget_->show();
    // Comes last because it does nothing while the window is hidden. It may run Resize, where the
    // real size or state differs from the one last handled.
    widget_->syncFromSystem();
}

void Form::addShortcut(const std::string& keys, EventHandler handler)
{
    // A key press goes through this list in order and stops at the first match, so a second entry
    // for the same keys never runs.
    widget_->keys.emplace_back(keyOf(keys), [handler = std::move(handler)] { runHandler(handler); });
}

PictureBox::PictureBox(Form& parent, const BoxStyle& style) : widget_(new BoxWidget(parent.widget_, style))
{
    widget_->mouseDown = &MouseDown;
    widget_->mouseMove = &MouseMove;
    widget_->mouseUp = &MouseUp;
}

PictureBox::PictureBox(PictureBox& parent, const BoxStyle& style) : widget_(new BoxWidget(parent.widget_, style))
{
    widget_->mouseDown = &MouseDown;
    widget_->mouseMove = &MouseMove;
    widget_->mouseUp = &MouseUp;
}

float PictureBox::Left() const { return toTwips(widget_->x() - parentBorderOf(widget_), TwipsPerPixelX()); }
float PictureBox::Top() const { return toTwips(widget_->y() - parentBorderOf(widget_), TwipsPerPixelY()); }

void PictureBox::setLeft(float twips)
{
    widget_->move(twipsToPixelsHalfUp(twips, TwipsPerPixelX()) + parentBorderOf(widget_), widget_->y());
}

float PictureBox::Width() const { return toTwips(widget_->width(), TwipsPerPixelX()); }
float PictureBox::Height() const { return toTwips(widget_->height(), TwipsPerPixelY()); }

void PictureBox::setWidth(float twips)
{
    widget_->setOuterSize(QSize(twipsToPixelsHalfUp(twips, TwipsPerPixelX()), widget_->height()));
}

void PictureBox::setHeight(float twips)
{
    widget_->setOuterSize(QSize(widget_->width(), twipsToPixelsHalfUp(twips, TwipsPerPixelY())));
}

float PictureBox::ScaleWidth() const { return toTwips(widget_->innerSize().width(), TwipsPerPixelX()); }
float PictureBox::ScaleHeight() const { return toTwips(widget_->innerSize().height(), TwipsPerPixelY()); }
bool PictureBox::AutoRedraw() const { return widget_->autoRedraw; }
void PictureBox::setAutoRedraw(bool on) { widget_->autoRedraw = on; }
// The pointer leads into the widget and depends on AutoRedraw at this moment, so fetch it again
// after switching.
HDC PictureBox::hDC() const { return widget_->autoRedraw ? &widget_->memoryDc : &widget_->screenDc; }
Picture PictureBox::picture() const { return widget_->picture; }
void PictureBox::setPicture(const Picture& picture) { widget_->setPicture(picture); }

Picture PictureBox::Image() const
{
    if (widget_->surface.image.isNull())
        return {};
    return PictureAccess::make(widget_->surface.image);
}

void PictureBox::Refresh() { widget_->refresh(); }
// Asks about the box itself: one that is not hidden counts as visible even while its form is off
// the screen, where isVisible would say no.
bool PictureBox::Visible() const { return !widget_->isHidden(); }

void PictureBox::setVisible(bool visible) { widget_->setVisible(visible); }

void PictureBox::beginChange()
{
    widget_->watchingChanges = true;
    widget_->changed = QRect();
}

bool PictureBox::endChange()
{
    // Without a beginChange before it the answer is false. Both fields are then reset, so a second
    // endChange gives false too.
    const bool changed = widget_->watchingChanges && !widget_->changed.isEmpty();
    widget_->watchingChanges = false;
    widget_->changed = QRect();
    return changed;
}

void PictureBox::setBrushPointer(int diameter) { widget_->setBrushPointer(diameter); }

CommandButton::CommandButton(Form& parent, const std::string& caption, float left, float top, float width, float height,
                             COLORREF backColour)
    : widget_(new ButtonWidget(parent.widget_, QString::fromStdString(caption), backColour))
{
    const float tx = TwipsPerPixelX(), ty = TwipsPerPixelY();
    widget_->setGeometry(twipsToPixelsHalfUp(left, tx), twipsToPixelsHalfUp(top, ty), twipsToPixelsHalfUp(width, tx),
                         twipsToPixelsHalfUp(height, ty));
    widget_->onClick = &Click;
}

float CommandButton::Left() const { return toTwips(widget_->x(), TwipsPerPixelX()); }
float CommandButton::Top() const { return toTwips(widget_->y(), TwipsPerPixelY()); }

void CommandButton::setLeft(float twips) { widget_->move(twipsToPixelsHalfUp(twips, TwipsPerPixelX()), widget_->y()); }

std::string CommandButton::Caption() const { return widget_->text().toStdString(); }
bool CommandButton::Checked() const { return widget_->isChecked(); }

void CommandButton::setChecked(bool checked)
{
    // Qt ignores setChecked on a button that is not checkable, so this comes first.
    widget_->setCheckable(true);
    widget_->setChecked(checked);
}

void CommandButton::setShortcut(const std::string& keys)
{
    auto* form = static_cast<FormWidget*>(widget_->window());
    // animateClick shows the button pressed and clicks it a moment later, so Click runs after the
    // key press has been handled; a disabled button ignores it.
    form->keys.emplace_back(keyOf(keys), [button = widget_] { button->animateClick(); });
}

void CommandButton::setAccessibleDescription(const std::string& text)
{
    widget_->setAccessibleDescription(QString::fromStdString(text));
}

void CommandButton::setToolTip(const std::string& text) { widget_->setToolTip(QString::fromStdString(text)); }

}  // namespace fx
