#include "platform/ui/dialogs.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <dirent.h>
#include <sys/stat.h>

#include "platform/display/display_backend.h"
#include "platform/ui/last_frame.h"
#include "platform/ui/widgets.h"

namespace fx {

namespace {

// "desc|*.a;*.b|desc2|*.c" as Qt name filters "desc (*.a *.b)", with the
// pattern part hidden from view.
QStringList nameFilters(const std::string& filter)
{
    const QStringList parts = QString::fromStdString(filter).split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i] + " (" + parts[i + 1].split(';', Qt::SkipEmptyParts).join(' ') + ")";
    return out;
}

// The extension of a name filter that shows one kind of file, "desc (*.png)".
QString filterExtension(const QString& filter)
{
    const QString patterns = filter.section('(', -1).chopped(1);
    return patterns.startsWith("*.") && !patterns.contains(' ') ? patterns.mid(2) : QString();
}

bool exists(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// The entry of `folder` that shows as `shown`, where exactly one does.
std::string entryShownAs(const std::string& folder, const QString& shown)
{
    DIR* dir = ::opendir(folder.empty() ? "/" : folder.c_str());
    if (!dir)
        return {};
    std::string found;
    int matches = 0;
    while (const dirent* entry = ::readdir(dir))
        if (QFile::decodeName(entry->d_name) == shown) {
            found = entry->d_name;
            ++matches;
        }
    ::closedir(dir);
    return matches == 1 ? found : std::string();
}

// The bytes of a name the dialog gives. The dialog shows a name that is not
// valid in the system's encoding (one from an archive made elsewhere) with
// replacement characters, which name no file; each such part of the path is
// found again as the entry of its folder that shows that way. The last part
// of a name to save under stays as typed: the dialog did not ask before
// replacing a file it could not find.
std::string nativeName(const QString& name, bool toSave)
{
    const QByteArray direct = QFile::encodeName(name);
    if (exists(direct.toStdString()) || !name.startsWith('/'))
        return direct.toStdString();
    std::string path;
    const QStringList parts = name.split('/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const std::string folder = path;
        path += '/';
        path += QFile::encodeName(parts[i]).toStdString();
        if (exists(path) || (toSave && i == parts.size() - 1))
            continue;
        if (const std::string entry = entryShownAs(folder, parts[i]); !entry.empty()) {
            path = folder;
            path += '/';
            path += entry;
        }
    }
    return path;
}

// A file dialog that takes an existing file whose name it cannot show
// exactly: Qt's own check would find no file under the name it shows.
class FileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    std::string chosen;

    void accept() override
    {
        if (closing_)
            return;
        const QStringList files = selectedFiles();
        if (fileMode() == ExistingFile && files.size() == 1) {
            const std::string name = nativeName(files.first(), false);
            struct stat status {};
            if (name != QFile::encodeName(files.first()).toStdString() && ::stat(name.c_str(), &status) == 0 &&
                S_ISREG(status.st_mode)) {
                chosen = name;
                // Past Qt's check, which looks for the name as shown.
                QDialog::accept();  // NOLINT(bugprone-parent-virtual-call)
                return;
            }
        }
        QFileDialog::accept();
    }

    void done(int result) override
    {
        if (closing_)
            return;
        closing_ = true;
        letLastFrameShow(*this);
        QFileDialog::done(result);
    }

private:
    bool closing_ = false;
};

// A window manager may hand the keys back to a window after a dialog has asked
// for them with an earlier time: the server then refuses the dialog's
// request, yet Qt holds the dialog active, and once it closes Qt holds no
// window active while the server still gives our window the keys, which
// no focus event will ever correct.
void catchUpWithKeyboardFocus()
{
    if (QApplication::activeWindow())
        return;
    if (QWidget* window = displayBackend().keyboardFocusWindow())
        QApplication::setActiveWindow(window);
}

// A message box that lets its last frame show before it closes.
class MessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

    void done(int result) override
    {
        if (closing_)
            return;
        closing_ = true;
        letLastFrameShow(*this);
        QMessageBox::done(result);
    }

private:
    bool closing_ = false;
};

}  // namespace

void CommonDialog::show(bool save)
{
    FileDialog dialog(QApplication::activeWindow());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setWindowTitle(save ? "名前を付けて保存" : "ファイルを開く");
    const QStringList filters = nameFilters(Filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        if (FilterIndex >= 1 && FilterIndex <= filters.size())
            dialog.selectNameFilter(filters[FilterIndex - 1]);
    }
    if (!InitDir.empty())
        dialog.setDirectory(QFile::decodeName(InitDir.c_str()));
    if (!DefaultExt.empty()) {
        dialog.setDefaultSuffix(QString::fromStdString(DefaultExt));
        // A name typed without an extension takes that of the type chosen.
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, this](const QString& filter) {
            const QString extension = filterExtension(filter);
            dialog.setDefaultSuffix(extension.isEmpty() ? QString::fromStdString(DefaultExt) : extension);
        });
    }
    if (save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !(Flags & OFN_OVERWRITEPROMPT));
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(Flags & OFN_FILEMUSTEXIST ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    }
    fileName_.clear();
    const int result = dialog.exec();
    catchUpWithKeyboardFocus();
    if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    fileName_ = dialog.chosen.empty() ? nativeName(dialog.selectedFiles().first(), save) : dialog.chosen;
    // The dialog gives the filter chosen without the patterns it hides.
    const QString chosenFilter = dialog.selectedNameFilter();
    for (qsizetype i = 0; i < filters.size(); ++i)
        if (filters[i] == chosenFilter || filters[i].startsWith(chosenFilter + " ("))
            FilterIndex = static_cast<short>(i + 1);
}

// The program's window a message belongs to: the one the user works in, or
// the main window where the display system has made none active (no window
// manager, or Wayland after a dialog).
QWidget* messageOwner()
{
    QWidget* active = QApplication::activeWindow();
    if (active && active->isVisible() && !(active->windowState() & Qt::WindowMinimized))
        return active;
    QWidget* main = FormWidget::main();
    return main && main->isVisible() ? main : nullptr;
}

// The box comes up in front of every window, each time, and takes the keys:
// a message hidden behind a window leaves the program waiting on it, with
// every window refusing input.
void showMessageBox(const std::string& prompt, int, const std::string& title)
{
    MessageBox box(messageOwner());
    box.setIcon(QMessageBox::NoIcon);
    box.setWindowTitle(QString::fromStdString(title));
    box.setText(QString::fromStdString(prompt));
    box.setStandardButtons(QMessageBox::Ok);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    QTimer::singleShot(0, &box, [&box] {
        box.raise();
        box.activateWindow();
    });
    box.exec();
    catchUpWithKeyboardFocus();
}

}  // namespace fx
