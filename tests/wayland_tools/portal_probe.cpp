// Takes one screenshot through org.freedesktop.portal.Screenshot over the session bus and reports the outcome:
//   ok URI WIDTH HEIGHT MS          the portal answered with a PNG of that size after MS milliseconds
//   response CODE MS                the request ended without a picture (1 cancelled, 2 other)
//   error DBUS_ERROR_NAME MS MESSAGE the call itself failed
//   timeout MS
//   portal_probe [--timeout MS] [--pixel X Y]   (--pixel adds "pixel R G B" for that point of the picture)
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QImage>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace {

void report(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

class ScreenshotRequest : public QObject {
    Q_OBJECT

public:
    ScreenshotRequest(int timeoutMs, QPoint pixel) : m_timeoutMs(timeoutMs), m_pixel(pixel) {}

    void start()
    {
        m_clock.start();
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            finish(QString("error %1 %2 %3").arg(bus.lastError().name()).arg(elapsed()).arg(bus.lastError().message()));
            return;
        }
        // The portal names the request object after our unique name and the token, so the Response signal can be
        // subscribed to before the call and cannot be missed.
        const QString token = QString("fenestrix%1").arg(QRandomGenerator::global()->generate());
        const QString sender = bus.baseService().mid(1).replace('.', '_');
        m_requestPath = QString("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
        subscribe(m_requestPath);

        QDBusMessage call =
            QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                           "org.freedesktop.portal.Screenshot", "Screenshot");
        const QVariantMap options{{"handle_token", token}, {"interactive", false}, {"modal", false}};
        call << QString() << options;
        QDBusReply<QDBusObjectPath> reply = bus.call(call, QDBus::Block, m_timeoutMs);
        if (!reply.isValid()) {
            finish(QString("error %1 %2 %3").arg(reply.error().name()).arg(elapsed()).arg(reply.error().message()));
            return;
        }
        // Older portals ignore handle_token and choose the path themselves.
        if (reply.value().path() != m_requestPath) {
            bus.disconnect(QString(), m_requestPath, "org.freedesktop.portal.Request", "Response", this,
                           SLOT(onResponse(uint, QVariantMap)));
            m_requestPath = reply.value().path();
            subscribe(m_requestPath);
        }
        QTimer::singleShot(m_timeoutMs, this, [this] { finish(QString("timeout %1").arg(elapsed())); });
    }

public slots:
    void onResponse(uint code, const QVariantMap& results)
    {
        if (code != 0) {
            finish(QString("response %1 %2").arg(code).arg(elapsed()));
            return;
        }
        const QUrl uri(results.value("uri").toString());
        const QImage image(uri.toLocalFile());
        QString line =
            QString("ok %1 %2 %3 %4").arg(uri.toString()).arg(image.width()).arg(image.height()).arg(elapsed());
        if (image.valid(m_pixel)) {
            const QColor c = image.pixelColor(m_pixel);
            line += QString("\npixel %1 %2 %3").arg(c.red()).arg(c.green()).arg(c.blue());
        }
        finish(line);
    }

private:
    void subscribe(const QString& path)
    {
        QDBusConnection::sessionBus().connect("org.freedesktop.portal.Desktop", path, "org.freedesktop.portal.Request",
                                              "Response", this, SLOT(onResponse(uint, QVariantMap)));
    }

    qint64 elapsed() const { return m_clock.elapsed(); }

    void finish(const QString& line)
    {
        if (m_done) {
            return;
        }
        m_done = true;
        report(line);
        QCoreApplication::exit(line.startsWith("ok") ? 0 : 1);
    }

    int m_timeoutMs;
    QPoint m_pixel;
    QString m_requestPath;
    QElapsedTimer m_clock;
    bool m_done = false;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    int timeoutMs = 10000;
    QPoint pixel(-1, -1);
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--timeout" && i + 1 < args.size()) {
            timeoutMs = args[++i].toInt();
        } else if (args[i] == "--pixel" && i + 2 < args.size()) {
            pixel = QPoint(args[i + 1].toInt(), args[i + 2].toInt());
            i += 2;
        } else {
            std::fprintf(stderr, "portal_probe: unknown argument %s\n", qPrintable(args[i]));
            return 2;
        }
    }
    ScreenshotRequest request(timeoutMs, pixel);
    QTimer::singleShot(0, &request, [&] { request.start(); });
    return app.exec();
}

#include "portal_probe.moc"
