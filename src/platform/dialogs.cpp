/*
 * Shows modal file and message dialogs through Qt, with the active window as parent.
 * CommonDialog::show translates the object's settings into a QFileDialog, waits for the user and
 * leaves the chosen path in fileName_.
 */
#include "platform/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace fx {

namespace {

// "desc|*.a;*.b|desc2|*.c" as Qt name filters "desc (*.a *.b)", with the
// pattern part hidden from view.
QStringList nameFilters(const std::string& filter)
{
    const QStringList parts = QString::fromStdString(filter).split('|');
    QStringList out;
    // Parts are taken in pairs, so a description without a pattern is dropped: "Text|*.txt|Rest"
    // gives only "Text (*.txt)". An empty filter gives an empty list.
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i] + " (" + parts[i + 1].split(';', Qt::SkipEmptyParts).join(' ') + ")";
    return out;
}

}  // namespace

void CommonDialog::show(bool save)
{
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setWindowTitle(save ? "名前を付けて保存" : "ファイルを開く");
    const QStringList filters = nameFilters(Filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // FilterIndex counts from 1: 2 selects filters[1]. A value outside the list leaves the
        // dialog's own choice.
        if (FilterIndex >= 1 && FilterIndex <= filters.size())
            dialog.selectNameFilter(filters[FilterIndex - 1]);
    }
    if (!InitDir.empty())
        dialog.setDirectory(QString::fromStdString(InitDir));
    if (!DefaultExt.empty())
        dialog.setDefaultSuffix(QString::fromStdString(DefaultExt));
    if (save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // Qt asks before overwriting unless told not to, hence the negated flag.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !(Flags & OFN_OVERWRITEPROMPT));
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(Flags & OFN_FILEMUSTEXIST ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    }
    // Cleared first, so that a cancelled dialog leaves an empty name and not the one from an
    // earlier call.
    fileName_.clear();
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        fileName_ = dialog.selectedFiles().first().toStdString();
}

// The unnamed number has no effect: the box has just an OK button, and the call returns once it is
// closed.
void MsgBox(const std::string& prompt, int, const std::string& title)
{
    QMessageBox box(QApplication::activeWindow());
    box.setIcon(QMessageBox::NoIcon);
    box.setWindowTitle(QString::fromStdString(title));
    box.setText(QString::fromStdString(prompt));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

}  // namespace fx
