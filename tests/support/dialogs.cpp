#include "support/dialogs.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>
#include <set>

#include "platform/testing.h"
#include "support/waits.h"

namespace fx::test {

namespace {
// Questions answered so far, so that typing into a file dialog knows when
// its Return brought up a question.
int questionsAnswered = 0;

// The actions still waiting for their dialog. They hold pointers into the
// test that set them up, so they end with it (endModalAnswers).
std::set<QTimer*>& waitingForModal()
{
    static std::set<QTimer*> timers;
    return timers;
}

// What a file dialog that did not close holds: the name typed, which button
// would take Return, and whether the completer's list covers it.
std::string fileDialogState(QWidget* w)
{
    auto* dialog = qobject_cast<QFileDialog*>(w);
    auto* edit = dialog ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
    if (!edit)
        return {};
    std::string state =
        "; typed: " + edit->text().toStdString() + "; chosen: " + dialog->selectedFiles().join(", ").toStdString();
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->isDefault())
            state +=
                "; default button " + button->text().toStdString() + (button->isEnabled() ? " enabled" : " disabled");
    const QCompleter* completer = edit->completer();
    state += completer && completer->popup()->isVisible() ? "; completer list shown" : "; no completer list";
    QWidget* focus = QApplication::focusWidget();
    state += "; focus: " +
             (focus ? focus->objectName().toStdString() + " (" + focus->metaObject()->className() + ")" : "none");
    return state;
}

// Acts on the next modal widget once it shows, from inside its event loop;
// gives up after fifteen seconds rather than leave a test waiting forever (a
// file dialog took over five once with every test running at once).
void whenModal(std::function<bool(QWidget*)> act)
{
    auto* timer = new QTimer;
    waitingForModal().insert(timer);
    timer->setInterval(20);
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, act = std::move(act), ticks] {
        QWidget* w = QApplication::activeModalWidget();
        bool done = w && w->isVisible() && act(w);
        if (!done && ++*ticks > 750) {
            // What showed instead tells a lost dialog from a message.
            auto* box = qobject_cast<QMessageBox*>(w);
            ADD_FAILURE() << "the expected dialog did not come, or did not close"
                          << (w ? "; showing instead: " + w->windowTitle().toStdString() : std::string())
                          << (box ? ": " + box->text().toStdString() : std::string()) << fileDialogState(w);
            if (auto* dialog = qobject_cast<QDialog*>(w))
                dialog->reject();
            done = true;
        }
        if (done) {
            timer->stop();
            timer->deleteLater();
            waitingForModal().erase(timer);
        }
    });
    timer->start();
}
}  // namespace

void failUnansweredDialogs()
{
    // Twenty seconds: longer than any answer waits for its dialog.
    constexpr int Patience = 40;
    auto* timer = new QTimer(qApp);
    auto unanswered = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [unanswered] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || !waitingForModal().empty()) {
            *unanswered = 0;
            return;
        }
        if (++*unanswered < Patience)
            return;
        *unanswered = 0;
        auto* box = qobject_cast<QMessageBox*>(w);
        ADD_FAILURE() << "a dialog came that no answer waits for: " << w->windowTitle().toStdString()
                      << (box ? ": " + box->text().toStdString() : std::string());
        if (auto* dialog = qobject_cast<QDialog*>(w))
            dialog->reject();
    });
    timer->start(500);
}

int endModalAnswers()
{
    const int waiting = static_cast<int>(waitingForModal().size());
    for (QTimer* timer : waitingForModal())
        delete timer;
    waitingForModal().clear();
    return waiting;
}

void onNextModal(std::function<bool(QWidget*)> act) { whenModal(std::move(act)); }

void typeIntoNextFileDialog(const QString& path, QString* directory)
{
    auto unfocused = std::make_shared<int>(0);
    whenModal([path, directory, unfocused](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog)
            return false;
        if (directory && directory->isEmpty())
            *directory = dialog->directory().absolutePath();
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        // Typed while the name's edit has no focus (the window manager has not
        // yet made the dialog active), each partial path stays selected in
        // the list, and the first of them, a folder, disables 「保存」. A user
        // types into the active dialog: wait for it, two seconds at most,
        // since a desktop without a window manager may never make it so.
        if (!edit->hasFocus() && ++*unfocused < 100) {
            dialog->activateWindow();
            edit->setFocus();
            return false;
        }
        if (edit->text() != path) {
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, path);
        }
        // The edit leaves Return to the completer's list while the list
        // shows, as a user would close it first. A question that took the
        // Return ends the typing.
        if (QCompleter* completer = edit->completer(); completer && completer->popup()->isVisible())
            completer->popup()->hide();
        const int asked = questionsAnswered;
        QTest::keyClick(edit, Qt::Key_Return);
        return !dialog->isVisible() || questionsAnswered != asked;
    });
}

void chooseTypeInNextFileDialog(int type, const QString& path)
{
    whenModal([type, path](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog)
            return false;
        auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
        if (type > types->count()) {
            ADD_FAILURE() << "the dialog offers no type " << type;
            dialog->reject();
            return true;
        }
        types->setFocus();
        while (types->currentIndex() > type - 1)
            QTest::keyClick(types, Qt::Key_Up);
        while (types->currentIndex() < type - 1)
            QTest::keyClick(types, Qt::Key_Down);
        typeIntoNextFileDialog(path);
        return true;
    });
}

void dropFiles(const Form& form, const QStringList& paths)
{
    QByteArray list;
    for (const QString& path : paths)
        list += QUrl::fromLocalFile(path).toEncoded() + "\r\n";
    dropAddresses(form, list);
}

void dropAddresses(const Form& form, const QByteArray& uriList)
{
    QMimeData data;
    data.setData("text/uri-list", uriList);
    QWidget& window = windowOf(form);
    const QPoint at = window.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&window, &enter);
    ASSERT_TRUE(enter.isAccepted()) << "the window takes no drops";
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&window, &drop);
    // The handler comes from the loop after the drop; what is posted after
    // the drop comes after it.
    auto handled = std::make_shared<bool>(false);
    QTimer::singleShot(0, qApp, [handled] { *handled = true; });
    EXPECT_TRUE(waitUntil([&] { return *handled; }, 15000)) << "the drop's handler did not run";
}

void cancelNextFileDialog()
{
    whenModal([](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog)
            return false;
        dialog->reject();
        return true;
    });
}

void answerNextMessageBox(QString* text, QString* title)
{
    whenModal([text, title](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->button(QMessageBox::Ok))
            return false;
        if (text)
            *text = box->text();
        if (title)
            *title = box->windowTitle();
        box->button(QMessageBox::Ok)->click();
        return true;
    });
}

void answerNextQuestion(bool yes, std::function<void()> then)
{
    whenModal([yes, then = std::move(then)](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QAbstractButton* answer = box ? box->button(yes ? QMessageBox::Yes : QMessageBox::No) : nullptr;
        if (!answer)
            return false;
        ++questionsAnswered;
        answer->click();
        if (then)
            then();
        return true;
    });
}

}  // namespace fx::test
