// A stand-in for the desktop's screenshot portal on the session bus, answering
// each org.freedesktop.portal.Screenshot call one fixed way:
//   fake_portal answer CODE [refused]  the request ends with response CODE; "refused" also serves the permission
//                                      store's screenshot table with a stored "no"
//   fake_portal shoot FILE             grim writes FILE, the request answers it (response 0)
//   fake_portal link FILE LINK         grim writes FILE, LINK points to it, the request answers LINK
//   fake_portal give FILE              the request answers FILE as it is
//   fake_portal hold                   the call is answered, the request never
//   fake_portal silent                 the call is never answered
// It prints "ready" once it owns the name, and "called" for each call.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>

namespace {

class ScreenshotPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")

public:
    explicit ScreenshotPortal(QStringList how) : how_(std::move(how)) {}

public slots:
    QDBusObjectPath Screenshot(const QString&, const QVariantMap& options)
    {
        std::printf("called\n");
        std::fflush(stdout);
        const QString sender = message().service().mid(1).replace('.', '_');
        const QString path = QString("/org/freedesktop/portal/desktop/request/%1/%2")
                                 .arg(sender, options.value("handle_token").toString());
        const QString mode = how_.value(0);
        if (mode == "silent") {
            setDelayedReply(true);
            held_.push_back(message());
            return {};
        }
        if (mode == "answer")
            respondSoon(path, how_.value(1).toUInt(), {});
        else if (mode == "shoot" || mode == "link") {
            QProcess::execute("grim", {how_.value(1)});
            if (mode == "link")
                QFile::link(how_.value(1), how_.value(2));
            respondSoon(path, 0, {{"uri", QUrl::fromLocalFile(how_.value(mode == "link" ? 2 : 1)).toString()}});
        } else if (mode == "give")
            respondSoon(path, 0, {{"uri", QUrl::fromLocalFile(how_.value(1)).toString()}});
        return QDBusObjectPath(path);
    }

private:
    void respondSoon(const QString& path, uint code, const QVariantMap& results)
    {
        QTimer::singleShot(50, this, [=] {
            QDBusMessage response = QDBusMessage::createSignal(path, "org.freedesktop.portal.Request", "Response");
            response << code << results;
            QDBusConnection::sessionBus().send(response);
        });
    }

    QStringList how_;
    QList<QDBusMessage> held_;
};

// The permission store's one table the portal's answer depends on.
class PermissionStore : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.PermissionStore")

public slots:
    QMap<QString, QStringList> Lookup(const QString& table, const QString& id, QDBusVariant& data)
    {
        data = QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(0u))));
        if (table == "screenshot" && id == "screenshot")
            return {{"", {"no"}}};
        return {};
    }
};

}  // namespace

int main(int argc, char** argv)
{
    // Goes with the test that started it, however that ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    QCoreApplication app(argc, argv);
    qDBusRegisterMetaType<QMap<QString, QStringList>>();
    QStringList how = app.arguments().mid(1);
    QDBusConnection bus = QDBusConnection::sessionBus();
    ScreenshotPortal screenshot(how);
    PermissionStore store;
    bus.registerObject("/org/freedesktop/portal/desktop", &screenshot, QDBusConnection::ExportAllSlots);
    if (how.contains("refused")) {
        bus.registerObject("/org/freedesktop/impl/portal/PermissionStore", &store, QDBusConnection::ExportAllSlots);
        bus.registerService("org.freedesktop.impl.portal.PermissionStore");
    }
    if (!bus.registerService("org.freedesktop.portal.Desktop")) {
        std::fprintf(stderr, "fake_portal: the portal's name is taken\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "fake_portal.moc"
