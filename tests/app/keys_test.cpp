// The keys of the main window, pressed on the keyboard (XTEST), and the
// clipboard, read and filled by another program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <xcb/xcb.h>

#include "platform/testing.h"
#include "platform/ui/application.h"
#include "support/x11_support.h"

namespace fx {
namespace {

using test::Program;

// Each test gets a folder and a program of its own, so focus, brush size and paths begin afresh.
struct Keys : testing::Test {
    std::string dir = test::tempFolder();
    Program p;
    // Refers into `p`, so it has to stay declared after it: members are initialised in the order
    // of their declaration.
    MainForm& f = p.Form1;

    std::string picture(const char* name, const QImage& image, const char* format = "BMP")
    {
        return test::writePicture(dir, name, image, format);
    }
    // A text file of these words, for another program to offer as text.
    QString textFile(const char* words)
    {
        // The file is closed, and so written out, when this local goes at the return; the other
        // program then reads it whole. The name is fixed: a second call in the same test replaces
        // the words.
        QFile text(QString::fromStdString(dir + "/text.txt"));
        EXPECT_TRUE(text.open(QIODevice::WriteOnly | QIODevice::Truncate));
        text.write(words);
        return text.fileName();
    }
    QWidget* focused() const { return QApplication::focusWidget(); }
};

TEST_F(Keys, TheOpenButtonHasTheFirstFocusAndTabGoesDownTheButtonColumn)
{
    const std::string front = picture("front.bmp", test::blocks(200, 100, 10));
    test::typeIntoNextFileDialog(QString::fromStdString(front));
    // Nothing was clicked or tabbed to before, so Return can open a picture only if the open
    // button already has the focus.
    test::pressKeys(f, "Return");
    ASSERT_TRUE(test::waitUntil([&] { return f.state.ImagePath == front; }, 15000))
        << "Return right after start did not open a picture";
    EXPECT_TRUE(f.state.SavePath.empty());

    // The order expected after the open button, Command5. It comes last again: eight Tabs lead
    // round the whole column and back to the start.
    const std::vector<const CommandButton*> column = {&f.Command7, &f.Command8,  &f.Command10, &f.Command6,
                                                      &f.Command1, &f.Command12, &f.Command2,  &f.Command5};
    for (const CommandButton* button : column) {
        test::pressKeys(f, "Tab");
        EXPECT_EQ(focused(), &test::widgetOf(*button)) << "Tab did not reach " << button->Caption();
    }
}

TEST_F(Keys, SpaceAndReturnPressTheFocusedButton)
{
    test::pressKeys(f, "Tab");  // ﾌﾞﾗｼ 大
    test::pressKeys(f, "space");
    EXPECT_TRUE(test::waitUntil([&] { return f.state.BrushSize == 20; }));
    test::pressKeys(f, "Tab");  // ﾌﾞﾗｼ 小
    test::pressKeys(f, "Return");
    EXPECT_TRUE(test::waitUntil([&] { return f.state.BrushSize == 5; }));
    // Back from the smaller brush to the larger one. The size is 5 at this point, so reaching 20
    // again shows that the keypad's Enter pressed the button too.
    test::pressKeys(f, "shift+Tab");
    test::pressKeys(f, "KP_Enter");
    EXPECT_TRUE(test::waitUntil([&] { return f.state.BrushSize == 20; }));
}

TEST_F(Keys, EachControlKeyRunsItsButtonsCommand)
{
    const std::string front = picture("front.bmp", test::blocks(200, 100, 10));
    test::typeIntoNextFileDialog(QString::fromStdString(front));
    test::pressKeys(f, "ctrl+o");
    EXPECT_TRUE(test::waitUntil([&] { return f.state.ImagePath == front; }, 15000)) << "Ctrl+O";

    const std::string back = picture("back.bmp", test::blocks(100, 100, 25));
    test::typeIntoNextFileDialog(QString::fromStdString(back));
    test::pressKeys(f, "ctrl+b");
    EXPECT_TRUE(test::waitUntil([&] { return f.state.BackgroundPath == back; }, 15000)) << "Ctrl+B";
    // Ctrl+Q is later expected to hide both windows, which says something only if the second one
    // was up.
    ASSERT_TRUE(p.forms.Form3Exists() && p.forms.Form3().Visible());
    // A window manager gives the new window the focus, if at all, as it maps
    // it; the user comes back.
    ASSERT_TRUE(test::waitLaidOut(p.forms.Form3())) << "the background window did not come up";

    // The folder is new and holds no such file, so its appearance is enough to show that Ctrl+S
    // saved.
    const std::string saved = dir + "/saved.bmp";
    test::typeIntoNextFileDialog(QString::fromStdString(saved));
    test::pressKeys(f, "ctrl+s");
    EXPECT_TRUE(test::waitUntil([&] { return QFile::exists(QString::fromStdString(saved)); }, 15000)) << "Ctrl+S";
    EXPECT_EQ(test::readPicture(saved), test::imageOf(f.Picture4.picture()));

    test::pressKeys(f, "ctrl+q");
    EXPECT_TRUE(test::waitUntil([&] { return !f.Visible() && !p.forms.Form3().Visible(); })) << "Ctrl+Q";
}

// What another program reads from the clipboard in this type.
QByteArray clipboard(const QString& type)
{
    // If the program under test owns the clipboard, its own event loop has to answer xclip, so the
    // test must not simply block until xclip ends.
    return test::runAlongside("xclip", {"-o", "-selection", "clipboard", "-t", type});
}

// Another program that owns the clipboard until it is ended.
struct ClipboardOwner {
    ClipboardOwner(const QString& type, const QString& file)
    {
        // With -quiet xclip stays in the foreground. Otherwise it would go on in a background
        // process, and killing `owner` would not give up the clipboard.
        owner.start("xclip", {"-quiet", "-selection", "clipboard", "-t", type, "-i", file});
        owner.waitForStarted();
        // A started process has not necessarily taken the clipboard yet; it has once the type
        // shows up among the TARGETS.
        EXPECT_TRUE(test::waitUntil([&] { return clipboard("TARGETS").contains(type.toUtf8()); }, 5000));
    }
    ~ClipboardOwner()
    {
        // The X server drops the ownership when the killed program's connection closes. Waiting
        // for the end also keeps QProcess from being destroyed while its process runs.
        owner.kill();
        owner.waitForFinished();
    }
    QProcess owner;
};

TEST_F(Keys, CtrlCCopiesTheLastCaptureForOtherProgramsAndNothingBeforeIt)
{
    {
        // A known owner comes first, so that a clipboard left alone can be told from one that
        // Ctrl+C took over or emptied. The block ends this owner before the real copy.
        ClipboardOwner other("UTF8_STRING", textFile("before"));
        test::pressKeys(f, "ctrl+c");
        EXPECT_EQ(clipboard("UTF8_STRING"), "before") << "Ctrl+C without a capture took the clipboard";
    }
    test::typeIntoNextFileDialog(QString::fromStdString(picture("front.bmp", test::blocks(300, 200, 10))));
    test::click(f.Command5);
    test::click(f.Command7);
    test::Mouse{f.Picture1}.stroke({40, 40}, {200, 80});
    // The save is cancelled, yet the capture stays in Picture4: Ctrl+C needs a capture, not a
    // saved file.
    test::cancelNextFileDialog();
    test::click(f.Command2);
    const QImage capture = test::imageOf(f.Picture4.picture());
    ASSERT_FALSE(capture.isNull());

    test::pressKeys(f, "ctrl+c");
    QImage pasted;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            // An answer that is empty or no PNG gives a null image, which stays null through the
            // conversion, and the wait asks again. RGB32 leaves alpha out of the comparison.
            pasted = QImage::fromData(clipboard("image/png"), "PNG").convertToFormat(QImage::Format_RGB32);
            return !pasted.isNull();
        },
        10000));
    EXPECT_EQ(test::differences(pasted, capture), "");
}

TEST_F(Keys, CtrlVOpensTheClipboardsImageAsThePictureAndIgnoresText)
{
    const QImage image = test::blocks(240, 160, 20);
    const QImage before = test::shownImage(f.Picture1);
    {
        ClipboardOwner other("UTF8_STRING", textFile("no picture"));
        test::pressKeys(f, "ctrl+v");
        EXPECT_EQ(test::shownImage(f.Picture1), before) << "text was pasted as a picture";
    }
    // Lives to the end of the test, because a clipboard's contents are fetched from their owner
    // only when someone pastes.
    ClipboardOwner other("image/png", QString::fromStdString(picture("clip.png", image, "PNG")));
    // The stroke makes the canvas differ from a freshly opened one, so the undo below has to
    // restore the drawing and not just the earlier picture.
    test::Mouse{f.Picture1}.stroke({40, 40}, {200, 80});
    const QImage stroked = test::shownImage(f.Picture1);
    test::pressKeys(f, "ctrl+v");
    EXPECT_TRUE(test::waitUntil([&] { return test::shownImage(f.Picture1) != stroked; }, 10000));
    const QSize inner = test::innerSize(f.Picture1);
    EXPECT_EQ(test::differences(test::repaintedOnScreen(f, f.Picture1),
                                test::fittedCanvas(inner, image, f.state.FitWidth, f.state.FitHeight)),
              "");
    // A pasted picture comes from no file, so no path is stored for it.
    EXPECT_TRUE(f.state.ImagePath.empty());
    const QImage pasted = test::repaintedOnScreen(f, f.Picture1);
    test::pressKeys(f, "ctrl+z");  // the picture before, with its stroke
    EXPECT_EQ(test::differences(test::repaintedOnScreen(f, f.Picture1), stroked), "");
    test::pressKeys(f, "ctrl+y");
    EXPECT_EQ(test::differences(test::repaintedOnScreen(f, f.Picture1), pasted), "");
}

TEST_F(Keys, CtrlVRefusesAnImageLargerThanAPictureFileMayBe)
{
    // One pixel over the limit in width and only two rows high, so the side is what is refused,
    // not the amount of data. A new QImage holds undefined pixels until it is filled.
    QImage wide(MaxPictureSide + 1, 2, QImage::Format_RGB32);
    wide.fill(Qt::white);
    ClipboardOwner other("image/png", QString::fromStdString(picture("wide.png", wide, "PNG")));
    const QImage before = test::shownImage(f.Picture1);
    QString text;
    test::answerNextMessageBox(&text);
    test::pressKeys(f, "ctrl+v");
    EXPECT_TRUE(test::waitUntil([&] { return !text.isEmpty(); }, 10000));
    EXPECT_TRUE(text.contains("大きすぎます")) << text.toStdString();
    EXPECT_EQ(test::shownImage(f.Picture1), before);
}

// A clipboard owner that never answers: a connection of its own to the X
// server that takes the clipboard and then reads nothing.
struct SilentOwner {
    // `c` is declared last but connected already: default member initialisers run before the
    // constructor's body.
    SilentOwner()
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t window = xcb_generate_id(c);
        // A selection has to be owned by a window. This one takes input only and is never mapped,
        // so nothing appears on the screen.
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        // 9 is the length of "CLIPBOARD", which xcb wants given separately.
        xcb_intern_atom_reply_t* clipboard = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 9, "CLIPBOARD"), nullptr);
        xcb_set_selection_owner(c, window, clipboard->atom, XCB_CURRENT_TIME);
        // Requests wait in a buffer of the connection. Asking for a reply sends them and returns
        // only after the server has handled the change of owner; the answer itself is not needed.
        std::free(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard->atom), nullptr));
        std::free(clipboard);
    }
    // Closing the connection makes the server destroy the window and release the clipboard. Copies
    // are forbidden because each would disconnect `c` again.
    ~SilentOwner() { xcb_disconnect(c); }
    SilentOwner(const SilentOwner&) = delete;
    SilentOwner& operator=(const SilentOwner&) = delete;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
};

// Counts the paints a widget gets.
struct Paints : QObject {
    explicit Paints(QWidget& widget) { widget.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        // Adds 1 for a paint and 0 for other events; returning false lets the widget handle the
        // event as usual.
        count += e->type() == QEvent::Paint;
        return false;
    }
    int count = 0;
};

// Ctrl+V asks a silent owner once and gives up after its time, saying why;
// the window repaints meanwhile and the picture stays.
TEST_F(Keys, CtrlVGivesUpOnAClipboardOwnerThatNeverAnswers)
{
    const QImage before = test::shownImage(f.Picture1);
    const SilentOwner silent;
    QString text;
    test::answerNextMessageBox(&text);
    QWidget& window = test::windowOf(f);
    Paints paints(window);
    int paintsBefore = -1;
    bool waited = false;
    // Inside the wait: a repaint asked for then is done before the message.
    QTimer::singleShot(300, &window, [&] {
        // `text` is filled by the message box, so while it is empty Ctrl+V is still waiting. Both
        // timers, at 300 and 1200 ms, fall within the two seconds the message speaks of.
        waited = text.isEmpty();
        paintsBefore = paints.count;
        // update() only asks for a paint, which comes when the event loop turns again; the second
        // timer looks for it 900 ms later.
        window.update();
    });
    // Stays -1 if the second timer finds the message already there or never fires, and then the
    // comparison with `paintsBefore` fails.
    int paintsWhileWaiting = -1;
    QTimer::singleShot(1200, &window, [&] {
        if (text.isEmpty())
            paintsWhileWaiting = paints.count;
    });
    test::pressKeys(f, "ctrl+v");
    EXPECT_TRUE(test::waitUntil([&] { return !text.isEmpty(); }, 15000)) << "Ctrl+V did not give up";
    EXPECT_TRUE(text.contains("実行時エラー '32003':")) << text.toStdString();
    EXPECT_TRUE(text.contains("クリップボードの画像を持っているプログラムが2秒のあいだ答えない")) << text.toStdString();
    EXPECT_TRUE(waited) << "the wait did not turn the event loop";
    EXPECT_GT(paintsWhileWaiting, paintsBefore) << "the window did not repaint while Ctrl+V waited";
    EXPECT_EQ(test::shownImage(f.Picture1), before);
}

// A pasted picture is checked as a file is: a JPEG cut off, offered as PNG,
// is refused as broken, and a picture over the limits as too large.
TEST_F(Keys, CtrlVRefusesACutOffPictureAsAFileWouldBe)
{
    const QByteArray jpeg = test::readFile(picture("whole.jpg", test::blocks(240, 160, 20), "JPG"));
    const std::string cut = dir + "/cut.png";
    // Keeps the first two thirds of the bytes: of 9000, for instance, 6000. The contents stay JPEG
    // although both the file name and the offered type say PNG.
    ASSERT_TRUE(test::writeFile(cut, jpeg.left(jpeg.size() * 2 / 3)));
    ClipboardOwner other("image/png", QString::fromStdString(cut));
    const QImage before = test::shownImage(f.Picture1);
    QString text;
    test::answerNextMessageBox(&text);
    test::pressKeys(f, "ctrl+v");
    EXPECT_TRUE(test::waitUntil([&] { return !text.isEmpty(); }, 10000));
    EXPECT_TRUE(text.contains("実行時エラー '481':") && text.contains("ピクチャが無効です。")) << text.toStdString();
    EXPECT_EQ(test::shownImage(f.Picture1), before);
}

}  // namespace
}  // namespace fx
