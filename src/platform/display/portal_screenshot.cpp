#include "platform/display/portal_screenshot.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QUrl>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/event_loop.h"

namespace fx {

namespace {

const QString Portal = "org.freedesktop.portal.Desktop";
const QString NoPortal =
    "画面を取り込むためのデスクトップのポータル (org.freedesktop.portal.Screenshot) がありません。";
const QString Vanished = "画面を取り込むためのデスクトップのポータルが途中で終了しました。";
const QString NoAnswer = "画面を取り込むためのデスクトップのポータルが応答しません。";

// Whether the user or the desktop has said no to screenshots for programs
// outside a sandbox (application id ""), as the permission store keeps it.
bool screenshotsRefused(QDBusConnection& bus)
{
    QDBusMessage lookup = QDBusMessage::createMethodCall("org.freedesktop.impl.portal.PermissionStore",
                                                         "/org/freedesktop/impl/portal/PermissionStore",
                                                         "org.freedesktop.impl.portal.PermissionStore", "Lookup");
    lookup << QString("screenshot") << QString("screenshot");
    // Awaited as the portal is, so that the windows keep repainting.
    QDBusPendingCallWatcher pending(bus.asyncCall(lookup, 2000));
    QEventLoop loop;
    QObject::connect(&pending, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    const QDBusMessage reply = pending.reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const QDBusArgument table = reply.arguments().front().value<QDBusArgument>();
    QMap<QString, QStringList> permissions;
    table >> permissions;
    return permissions.value("").contains("no");
}

// The portal's file, read; removed only when it is a plain file of this
// machine (not a link) written since `since`: the portal made it for this
// call. Every capture would otherwise leave a screenshot in the user's folders.
QImage readAndRemove(const QString& uri, const timespec& since)
{
    const QUrl url(uri);
    if (!url.isLocalFile())
        return {};
    const QByteArray path = QFile::encodeName(url.toLocalFile());
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat st {};
    QByteArray bytes;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        bytes.resize(st.st_size);
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, static_cast<std::size_t>(bytes.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        bytes.truncate(done);
    }
    ::close(fd);
    // The name itself must be that file, not a link to it.
    struct stat named {};
    const bool madeForThisCall = S_ISREG(st.st_mode) && ::lstat(path.constData(), &named) == 0 &&
                                 S_ISREG(named.st_mode) && named.st_dev == st.st_dev && named.st_ino == st.st_ino &&
                                 (st.st_mtim.tv_sec > since.tv_sec ||
                                  (st.st_mtim.tv_sec == since.tv_sec && st.st_mtim.tv_nsec >= since.tv_nsec));
    if (madeForThisCall)
        ::unlink(path.constData());
    QImage image = QImage::fromData(bytes);
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32 && !image.isNull())
        image = image.convertToFormat(QImage::Format_RGB32);
    return image;
}

// One request of org.freedesktop.portal.Screenshot, from the call to the
// answer of its Request object.
class PortalRequest : public QObject {
    Q_OBJECT

public:
    PortalShot run()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return {{}, "デスクトップのセッションバスに接続できません。"};
        // The portal names its request object after our name and the token,
        // so the answer is listened for before the call and cannot be missed.
        const QString token = QString("fenestrix%1").arg(QRandomGenerator::global()->generate());
        const QString sender = bus.baseService().mid(1).replace('.', '_');
        path_ = QString("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
        listen(bus, path_);
        bus.connect("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                    {Portal}, QString(), this, SLOT(onOwnerChanged(QString, QString, QString)));
        QDBusMessage call = QDBusMessage::createMethodCall(Portal, "/org/freedesktop/portal/desktop",
                                                           "org.freedesktop.portal.Screenshot", "Screenshot");
        call << QString() << QVariantMap{{"handle_token", token}, {"interactive", false}, {"modal", false}};

        const DesktopWait wait;
        timespec since{};
        // The clock the file system stamps files with.
        clock_gettime(CLOCK_REALTIME_COARSE, &since);
        QDBusPendingCallWatcher pending(bus.asyncCall(call));
        connect(&pending, &QDBusPendingCallWatcher::finished, this, [&] { onCalled(bus, pending); });
        loop_.exec(QEventLoop::ExcludeUserInputEvents);
        bus.disconnect("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                       {Portal}, QString(), this, SLOT(onOwnerChanged(QString, QString, QString)));
        bus.disconnect(Portal, path_, "org.freedesktop.portal.Request", "Response", this,
                       SLOT(onResponse(uint, QVariantMap)));
        if (!why_.isEmpty())
            return {{}, why_};
        switch (code_) {
        case 0: break;
        case 1: return {{}, "画面の取り込みは取り消されました。"};
        default:
            return {{},
                    screenshotsRefused(bus)
                        ? "デスクトップが画面の取り込みを許可していません。許可はデスクトップの設定の"
                          "プライバシー (スクリーンショット) の項目で変えられます。"
                        : "デスクトップが画面を取り込めませんでした。"};
        }
        QImage image = readAndRemove(uri_, since);
        if (image.isNull())
            return {{}, "取り込んだ画面を読めませんでした。"};
        return {image, {}};
    }

public slots:
    void onResponse(uint code, const QVariantMap& results)
    {
        code_ = code;
        uri_ = results.value("uri").toString();
        loop_.quit();
    }

    // The portal that took the call went away: no answer will come.
    void onOwnerChanged(const QString&, const QString& oldOwner, const QString&)
    {
        if (oldOwner.isEmpty())
            return;
        why_ = Vanished;
        loop_.quit();
    }

private:
    void onCalled(QDBusConnection& bus, QDBusPendingCallWatcher& pending)
    {
        const QDBusPendingReply<QDBusObjectPath> reply = pending;
        if (reply.isError()) {
            // No reply: the portal either left the bus first or never answered.
            const QDBusError::ErrorType type = reply.error().type();
            if (type == QDBusError::NoReply || type == QDBusError::Timeout)
                why_ = bus.interface()->isServiceRegistered(Portal) ? NoAnswer : Vanished;
            else
                why_ = NoPortal;
            loop_.quit();
            return;
        }
        // Older portals choose the request's path themselves.
        if (reply.value().path() != path_) {
            bus.disconnect(Portal, path_, "org.freedesktop.portal.Request", "Response", this,
                           SLOT(onResponse(uint, QVariantMap)));
            path_ = reply.value().path();
            listen(bus, path_);
        }
    }

    void listen(QDBusConnection& bus, const QString& path)
    {
        bus.connect(Portal, path, "org.freedesktop.portal.Request", "Response", this,
                    SLOT(onResponse(uint, QVariantMap)));
    }

    QEventLoop loop_;
    QString path_;
    uint code_ = 2;
    QString uri_;
    QString why_;
};

}  // namespace

PortalShot takePortalScreenshot()
{
    PortalRequest request;
    return request.run();
}

}  // namespace fx

#include "portal_screenshot.moc"
