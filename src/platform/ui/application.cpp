#include "platform/ui/application.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPixmap>
#include <QPluginLoader>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QTranslator>
#include <limits>
#include <unistd.h>

#include "platform/display/display_backend.h"
#include "platform/errors.h"
#include "platform/event_loop.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/display_choice.h"

// The icons are resources of this static library, linked in only when named.
static void initResources() { Q_INIT_RESOURCE(window_icons); }

namespace fx {

namespace {

// Whether a platform plugin in the folders Qt looks in offers `key`, as its
// metadata says: the plugin itself is not loaded.
bool hasPlatformPlugin(const std::string& key)
{
    QStringList folders;
    for (const QString& path : QCoreApplication::libraryPaths())
        folders << path + "/platforms";
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM_PLUGIN_PATH"))
        folders << qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
    for (const QString& folder : folders) {
        for (const QString& name : QDir(folder).entryList({"*.so"}, QDir::Files)) {
            const QJsonObject data = QPluginLoader(folder + "/" + name).metaData();
            if (!data.value("IID").toString().startsWith("org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface"))
                continue;
            for (const QJsonValue k : data.value("MetaData").toObject().value("Keys").toArray())
                if (k.toString().compare(QString::fromStdString(key), Qt::CaseInsensitive) == 0)
                    return true;
        }
    }
    return false;
}

// One program pixel must be one device pixel, whatever the desktop asks of
// Qt's scaling. A Wayland session runs natively, unless the user chose a
// platform for Qt.
void pixelExactEnvironment()
{
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        ChooseDisplaySystem();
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

// The largest icon a title bar draws, at 192 DPI; the larger ones are for
// task switchers.
constexpr int TitleBarIconSize = 64;

// The window icon at every size up to `largest` that is installed. Read as
// PNG by Qt's own reader, with nothing recognised: otherwise Qt loads every
// image plugin first to ask each whether it reads PNG.
QIcon windowIcon(int largest)
{
    QIcon icon;
    const QDir icons(":/fenestrix/icons");
    for (const QString& name : icons.entryList(QDir::Files)) {
        if (QFileInfo(name).baseName().toInt() > largest)
            continue;
        QImageReader reader(icons.filePath(name), "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    return icon;
}

// The large sizes take most of the reading and no desktop shows them before
// the first frame: every window gets them once the first has painted.
class FullIconAfterFirstPaint : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && watched->isWidgetType()) {
            qApp->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                QApplication::setWindowIcon(windowIcon(std::numeric_limits<int>::max()));
                deleteLater();
            });
        }
        return false;
    }
};

}  // namespace

DisplayChoice ChooseDisplaySystem()
{
    const DisplayEnvironment env{qEnvironmentVariable("WAYLAND_DISPLAY").toStdString(),
                                 qEnvironmentVariable("DISPLAY").toStdString(),
                                 qEnvironmentVariable("QT_QPA_PLATFORM").toStdString()};
    DisplayChoice choice = chooseDisplaySystem(env, hasPlatformPlugin);
    if (choice.canRun && !choice.qtPlatform.empty())
        qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(choice.qtPlatform));
    return choice;
}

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
    showMessagesThrough(&showMessageBox);
    if (impl_->translator.load("qtbase_ja", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&impl_->translator);
    initResources();
    QApplication::setWindowIcon(windowIcon(TitleBarIconSize));
    qApp->installEventFilter(new FullIconAfterFirstPaint(qApp));
    chooseDisplayBackend();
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
