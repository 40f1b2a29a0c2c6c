// Moves GNOME Shell's real pointer and clicks with it, through mutter's remote desktop D-Bus API (a remote desktop
// session with a screen cast of the monitor, so positions are absolute), for tests on a GNOME session:
//   gnome_pointer VERB... with VERB one of  move X Y | press | release | click X Y | hold
// Coordinates are the desktop's (logical) pixels, the monitor's divided by its scale (FENESTRIX_WAYLAND_SCALE, which
// the session sets); the left button. Verbs run in order, in one session. "hold" says "holding"
// and keeps the session, and so the seat's pointer, until the program is ended: the seat has a pointer only while a
// session has one, and a client that is not told of a pointer before the events come misses them.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QThread>

#include <linux/input-event-codes.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

QDBusConnection bus() { return QDBusConnection::sessionBus(); }

// Calls a method of mutter's and gives its answer; on an error, says it and ends the program.
QDBusMessage call(const QString& path, const QString& interface, const QString& method, const QVariantList& args = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall("org.gnome.Mutter." + interface.section('.', 0, 0), path,
                                                          "org.gnome.Mutter." + interface, method);
    message.setArguments(args);
    const QDBusMessage reply = bus().call(message, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        std::fprintf(stderr, "gnome_pointer: %s: %s: %s\n", qPrintable(method), qPrintable(reply.errorName()),
                     qPrintable(reply.errorMessage()));
        std::exit(1);
    }
    return reply;
}

QString pathIn(const QDBusMessage& reply) { return reply.arguments().value(0).value<QDBusObjectPath>().path(); }

int usage()
{
    std::fprintf(stderr, "usage: gnome_pointer (move X Y | press | release | click X Y)...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();

    const QString session = pathIn(call("/org/gnome/Mutter/RemoteDesktop", "RemoteDesktop", "CreateSession"));
    QDBusMessage get = QDBusMessage::createMethodCall("org.gnome.Mutter.RemoteDesktop", session,
                                                      "org.freedesktop.DBus.Properties", "Get");
    get << QString("org.gnome.Mutter.RemoteDesktop.Session") << QString("SessionId");
    const QString sessionId = QDBusReply<QDBusVariant>(bus().call(get)).value().variant().toString();
    const QString cast = pathIn(call("/org/gnome/Mutter/ScreenCast", "ScreenCast", "CreateSession",
                                     {QVariantMap{{"remote-desktop-session-id", sessionId}}}));
    // An empty connector is the primary monitor.
    const QString stream = pathIn(call(cast, "ScreenCast.Session", "RecordMonitor", {QString(), QVariantMap{}}));
    call(session, "RemoteDesktop.Session", "Start");

    const double scale = std::max(1.0, qEnvironmentVariable("FENESTRIX_WAYLAND_SCALE").toDouble());
    auto button = [&](bool down) {
        call(session, "RemoteDesktop.Session", "NotifyPointerButton", {int(BTN_LEFT), down});
    };
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& verb = args[i];
        if (verb == "move" || verb == "click") {
            if (i + 2 >= args.size())
                return usage();
            // The stream has the monitor's own pixels; a scaled monitor has more of them.
            const double x = args[i + 1].toDouble() * scale, y = args[i + 2].toDouble() * scale;
            i += 2;
            call(session, "RemoteDesktop.Session", "NotifyPointerMotionAbsolute", {stream, x, y});
            if (verb == "click") {
                button(true);
                button(false);
            }
        } else if (verb == "press" || verb == "release") {
            button(verb == "press");
        } else if (verb == "hold" && i + 1 == args.size()) {
            std::printf("holding\n");
            std::fflush(stdout);
            return app.exec();
        } else {
            return usage();
        }
    }
    // Mutter hands the session's events to the seat on a thread of its own: stopped at once, the last ones are lost.
    QThread::msleep(100);
    call(session, "RemoteDesktop.Session", "Stop");
    return 0;
}
