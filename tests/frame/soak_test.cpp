// A thousand random sequences of what a user does: no pen or region is left
// behind, memory does not grow, and the program keeps working throughout.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <random>
#include <unistd.h>

#include "capture/capture.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/application.h"
#include "support/x11_support.h"

namespace fx {
namespace {

long residentKiB()
{
    QFile statm("/proc/self/statm");
    statm.open(QIODevice::ReadOnly);
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// What Qt's own save dialog keeps for every time it is shown in `folder`
// (about 20 KiB here), in KiB per dialog, from `n` bare dialogs.
double qtSaveDialogKiB(int n, const QString& folder)
{
    const long before = residentKiB();
    for (int i = 0; i < n; ++i) {
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDirectory(folder);
        QTimer::singleShot(10, &dialog, &QDialog::reject);
        dialog.exec();
    }
    return static_cast<double>(residentKiB() - before) / n;
}

// Closes any message box the program shows and keeps its text, so that an
// unexpected error fails the test instead of blocking it.
struct MessageWatch {
    QStringList texts;
    QTimer timer;
    MessageWatch()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts << box->text();
                box->accept();
            }
        });
        timer.start(20);
    }
};

TEST(Soak, AThousandRandomSequencesLeaveNothingBehind)
{
    test::Program p;
    MainForm& f = p.Form1;
    const std::string dir = test::tempFolder();
    const std::string picture = test::writePicture(dir, "front.jpg", test::blocks(400, 300, 25), "JPG");
    test::typeIntoNextFileDialog(QString::fromStdString(picture));
    test::click(f.Command5);
    ASSERT_GT(f.state.FitWidth, 0);
    const double perDialog = qtSaveDialogKiB(100, QString::fromStdString(SaveFolder()));
    MessageWatch messages;
    std::mt19937 rng(20261220);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const Qt::MouseButton buttons[] = {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton};
    int saved = 0, dialogs = 0;
    long before = 0;
    HandleCounts countsBefore;

    for (int sequence = 0; sequence < 1000; ++sequence) {
        SCOPED_TRACE("sequence " + std::to_string(sequence));
        if (sequence == 50) {  // past the first allocations of every path
            before = residentKiB();
            countsBefore = handleCounts();
        }
        test::Mouse mouse{f.Picture1};
        const QSize canvas = test::innerSize(f.Picture1);
        auto somewhere = [&] { return QPoint(pick(canvas.width() + 40) - 20, pick(canvas.height() + 40) - 20); };
        bool pressed = false;
        const int steps = 3 + pick(8);
        for (int step = 0; step < steps; ++step) {
            const QPoint at = somewhere();
            switch (pick(12)) {
            case 0:
            case 1:
                mouse.press(at.x(), at.y(), buttons[pick(3)]);  // also a second press during a stroke
                pressed = true;
                break;
            case 2:
            case 3:
            case 4: mouse.move(at.x(), at.y()); break;
            case 5:
                mouse.release(at.x(), at.y(), buttons[pick(3)]);  // also a release without a press
                pressed = false;
                break;
            case 6: test::click(pick(2) ? f.Command7 : f.Command8); break;
            case 7: test::click(f.Command6); break;
            case 8: test::click(f.Command1); break;
            case 9: test::click(f.Command10); break;
            case 10:
                f.setWidth(static_cast<float>(6000 + pick(5000)));
                f.setHeight(static_cast<float>(4500 + pick(4000)));
                break;
            case 11:
                // Mostly the capture alone; now and then the whole command,
                // its save dialog cancelled or answered.
                if (pick(4) != 0) {
                    CaptureAndThumbnail(f);
                    break;
                }
                if (pick(2) == 0)
                    test::typeIntoNextFileDialog(QString::fromStdString(dir + "/capture" + std::to_string(saved++)));
                else
                    test::cancelNextFileDialog();
                test::click(f.Command2);
                dialogs += sequence >= 50;
                break;
            }
            QCoreApplication::processEvents();
        }
        if (pressed)
            mouse.release(0, 0);
        const HandleCounts counts = handleCounts();
        ASSERT_EQ(counts.livePens, 0) << "a pen outlived its stroke";
        ASSERT_EQ(counts.liveRegions, 0) << "a region outlived its handler";
        ASSERT_TRUE(messages.texts.isEmpty()) << messages.texts.join("\n").toStdString();
    }
    const long after = residentKiB();
    const HandleCounts counts = handleCounts();
    // The figures go to the test's XML report (--gtest_output=xml).
    RecordProperty("resident_kib_after_50", std::to_string(before));
    RecordProperty("resident_kib_after_1000", std::to_string(after));
    RecordProperty("save_dialogs", dialogs);
    RecordProperty("bare_dialog_kib_each", std::to_string(perDialog));
    RecordProperty("handles_created", std::to_string(counts.created - countsBefore.created));
    RecordProperty("handles_released", std::to_string(counts.released - countsBefore.released));
    RecordProperty("captures_saved", saved);
    RecordProperty("resident_kib_before", static_cast<int>(before));
    RecordProperty("resident_kib_after", static_cast<int>(after));
    EXPECT_EQ(counts.created - countsBefore.created, counts.released - countsBefore.released);
    // Beyond what Qt's dialogs keep, memory does not grow. A dialog typed
    // into (its completer lists the folder) keeps up to about three times
    // what a bare one does.
    EXPECT_LT(static_cast<double>(after - before), dialogs * std::max(perDialog, 0.0) * 3 + 4096) << "memory grew";
    for (int i = 0; i < saved; ++i)
        EXPECT_TRUE(QFile::exists(QString::fromStdString(dir + "/capture" + std::to_string(i) + ".bmp"))) << i;

    // Still working: a punch after everything makes the holes the canvas shows.
    test::click(f.Command1);
    test::click(f.Command10);
    test::Mouse mouse{f.Picture1};
    mouse.stroke({10, 10}, {60, 10});
    test::click(f.Command6);
    ASSERT_TRUE(test::programShape(f).has_value());
    EXPECT_TRUE(test::waitUntil([&] {
        return test::normalised(test::serverShape(test::windowId(f))) == test::normalised(*test::programShape(f));
    })) << "the server does not hold the shape the program gave";
    EXPECT_LT(test::normalised(*test::programShape(f)).size(), 2000u);
    EXPECT_GT(test::normalised(*test::programShape(f)).size(), 1u);
}

}  // namespace
}  // namespace fx
