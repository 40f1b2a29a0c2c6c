#pragma once
// Driving the program's dialogs and drops as a user would, from inside their event loops.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

#include "platform/testing.h"

class QWidget;

namespace fx::test {

// Calls `act` with the next modal widget, from inside its event loop, until
// it returns true.
void onNextModal(std::function<bool(QWidget*)> act);
// Ends the answers still waiting for a dialog that never came, and says how
// many there were; the test main calls it after every test.
int endModalAnswers();
// From then on, a dialog that no answer waits for fails the test after twenty
// seconds and is closed, rather than leave the test waiting forever.
void failUnansweredDialogs();
// Drives the next modal dialog as a user would.
// `directory` receives the folder the dialog showed first.
void typeIntoNextFileDialog(const QString& path, QString* directory = nullptr);
// Chooses the file type `type` (counted from 1) in the next file dialog's
// list with the arrow keys, then types `path`.
void chooseTypeInNextFileDialog(int type, const QString& path);
void cancelNextFileDialog();
// Drops files on the window as a file manager would, then waits until the
// handler has run.
void dropFiles(const Form& form, const QStringList& paths);
// Drops an address list (text/uri-list) as a file manager sends it.
void dropAddresses(const Form& form, const QByteArray& uriList);
// Answers the next message box with OK, keeping its text and title.
void answerNextMessageBox(QString* text = nullptr, QString* title = nullptr);
// Answers the next question (the overwrite question) with yes or no, then
// calls `then`.
void answerNextQuestion(bool yes, std::function<void()> then = {});

}  // namespace fx::test
