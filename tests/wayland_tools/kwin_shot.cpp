// Takes a reference screenshot of a KWin session, the whole workspace without the pointer, through KWin's own
// org.kde.KWin.ScreenShot2 (open to any client when KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1):
//   kwin_shot FILE.png
// KWin answers with the picture's layout and writes its raw pixels into a pipe passed along with the call.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QImage>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: kwin_shot FILE.png\n");
        return 2;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        std::perror("kwin_shot: pipe");
        return 1;
    }
    QDBusMessage call = QDBusMessage::createMethodCall("org.kde.KWin", "/org/kde/KWin/ScreenShot2",
                                                       "org.kde.KWin.ScreenShot2", "CaptureWorkspace");
    call << QVariantMap{{"include-cursor", false}, {"native-resolution", true}}
         << QVariant::fromValue(QDBusUnixFileDescriptor(fds[1]));
    // KWin answers first and writes the pixels afterwards, from a thread of its own.
    const QDBusReply<QVariantMap> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 20000);
    // The pipe ends when KWin has written everything, once no copy of its write end is left here either.
    call = QDBusMessage();
    close(fds[1]);
    QByteArray data;
    char buffer[1 << 16];
    for (ssize_t n; reply.isValid() && (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        data.append(buffer, n);
    close(fds[0]);
    if (!reply.isValid()) {
        std::fprintf(stderr, "kwin_shot: %s: %s\n", qPrintable(reply.error().name()),
                     qPrintable(reply.error().message()));
        return 1;
    }
    const QVariantMap layout = reply.value();
    const int width = layout.value("width").toInt(), height = layout.value("height").toInt();
    const int stride = layout.value("stride").toInt();
    const auto format = static_cast<QImage::Format>(layout.value("format").toInt());
    if (width <= 0 || height <= 0 || data.size() < qsizetype(stride) * height) {
        std::fprintf(stderr, "kwin_shot: %d bytes for a %dx%d picture of stride %d\n", int(data.size()), width, height,
                     stride);
        return 1;
    }
    const QImage image(reinterpret_cast<const uchar*>(data.constData()), width, height, stride, format);
    if (!image.convertToFormat(QImage::Format_RGB32).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "kwin_shot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
