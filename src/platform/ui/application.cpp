/*
 * Starts Qt with a fixed environment and passes the program's handlers through one error barrier.
 * The constructor's order matters: the environment is set before QApplication reads it, and the
 * pixmaps and the event dispatcher need QApplication to exist. After that exec() runs the loop,
 * where runSoon queues work that ends in runHandler.
 */
#include "platform/ui/application.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLibraryInfo>
#include <QPixmap>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QTranslator>
#include <unistd.h>

#include "platform/display/display_backend.h"
#include "platform/errors.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/event_loop.h"

// The icons are resources of this static library, linked in only when named.
static void initResources() { Q_INIT_RESOURCE(resources); }

namespace fx {

namespace {

// One program pixel must be one device pixel, whatever the desktop asks of
// Qt's scaling. A Wayland session runs natively, unless the user chose a
// platform for Qt.
void pixelExactEnvironment()
{
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    // An empty value counts as unset. With "wayland;xcb" Qt tries Wayland first and falls back to
    // X11.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? "xcb" : "wayland;xcb");
    // These could still scale the program or its fonts with the switch above at 0, so inherited
    // values are dropped.
    for (const char* name : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_FONT_DPI", "QT_USE_PHYSICAL_DPI",
                             "QT_AUTO_SCREEN_SCALE_FACTOR"})
        qunsetenv(name);
}

float twipsPerPixel(bool horizontal)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 15.0f;
    const double dpi = horizontal ? screen->logicalDotsPerInchX() : screen->logicalDotsPerInchY();
    // At 96 DPI this gives 15 twips, the value used without a screen; at 120 DPI it gives 12.
    return static_cast<float>(1440.0 / dpi);
}

}  // namespace

struct Application::Impl {
    std::unique_ptr<QApplication> app;
    // Declared after app and so destroyed before it, while the application it is installed in
    // still exists.
    QTranslator translator;
};

Application::Application(int& argc, char** argv) : impl_(std::make_unique<Impl>())
{
    pixelExactEnvironment();
    impl_->app = std::make_unique<QApplication>(argc, argv);
    QApplication::setStyle("Fusion");
    if (impl_->translator.load("qtbase_ja", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&impl_->translator);
    // Read as PNG by name: a file left to Qt to recognise loads every image
    // plugin first, a tenth of the start-up.
    initResources();
    QIcon icon;
    icon.addPixmap(QPixmap(":/fenestrix/icon16.png", "PNG"));
    icon.addPixmap(QPixmap(":/fenestrix/icon32.png", "PNG"));
    QApplication::setWindowIcon(icon);
    chooseDisplayBackend();
    // Emitted each time the loop is about to wait for events, so nextLoopTurn() runs once the
    // pending ones are handled.
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                     [] { nextLoopTurn(); });
}

Application::~Application() = default;

int Application::exec() { return QApplication::exec(); }

float TwipsPerPixelX() { return twipsPerPixel(true); }
float TwipsPerPixelY() { return twipsPerPixel(false); }

std::string AppPath() { return QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString(); }

bool IsWritableFolder(const std::string& folder)
{
    // Creating an entry in a folder takes both write and search permission.
    return !folder.empty() && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string UserPicturesFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // Qt can name a pictures folder that does not exist, hence the second test.
    if (!pictures.isEmpty() && QDir(pictures).exists())
        return QFile::encodeName(pictures).toStdString();
    return QFile::encodeName(QDir::homePath()).toStdString();
}

void CloseAllWindows() { QApplication::closeAllWindows(); }

void runSoon(std::function<void()> handler)
{
    // The lambda owns the handler until the timer fires. With qApp as context, the call is dropped
    // if the application is destroyed first.
    QTimer::singleShot(0, qApp, [handler = std::move(handler)] { runHandler(handler); });
}

void runHandler(const std::function<void()>& handler)
{
    // Other exception types pass through to the caller; memory exhaustion is reworded as a
    // RuntimeError so that both cases share one message format.
    try {
        handler();
    } catch (const RuntimeError& e) {
        MsgBox(unhandledErrorMessage(e), 0, "Fenestrix");
    } catch (const std::bad_alloc&) {
        MsgBox(unhandledErrorMessage(RuntimeError(ErrorNumber::OutOfMemory)), 0, "Fenestrix");
    }
}

}  // namespace fx
