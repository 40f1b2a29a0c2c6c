// The display system of a Wayland desktop. A Wayland client cannot cut its
// window or read the screen as an X client can: the main window is
// translucent, its holes are painted clear and left out of its input region,
// and the screen comes from the desktop's screenshot portal, in which the
// window finds itself by its own pixels.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QEventLoop>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QWindow>
#include <variant>

#include "platform/display_backend.h"
#include "platform/widgets.h"

namespace fx {

namespace {

// One call of org.freedesktop.portal.Screenshot: the picture, or why not.
class PortalScreenshot : public QObject {
    Q_OBJECT

public:
    static std::variant<QImage, QString> take(int timeoutMs)
    {
        PortalScreenshot request;
        return request.run(timeoutMs);
    }

public slots:
    void onResponse(uint code, const QVariantMap& results)
    {
        code_ = code;
        uri_ = results.value("uri").toString();
        loop_.quit();
    }

private:
    std::variant<QImage, QString> run(int timeoutMs)
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return QString("デスクトップのセッションバスに接続できません。");
        // The portal names its request object after our name and the token,
        // so the answer is listened for before the call and cannot be missed.
        const QString token = QString("fenestrix%1").arg(QRandomGenerator::global()->generate());
        const QString sender = bus.baseService().mid(1).replace('.', '_');
        QString path = QString("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
        listen(bus, path);
        QDBusMessage call =
            QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                           "org.freedesktop.portal.Screenshot", "Screenshot");
        call << QString() << QVariantMap{{"handle_token", token}, {"interactive", false}, {"modal", false}};
        const QDBusReply<QDBusObjectPath> reply = bus.call(call, QDBus::Block, timeoutMs);
        if (!reply.isValid())
            return QString(
                "画面を取り込むためのデスクトップのポータル (org.freedesktop.portal.Screenshot) がありません。");
        if (reply.value().path() != path) {  // older portals choose the path themselves
            bus.disconnect("org.freedesktop.portal.Desktop", path, "org.freedesktop.portal.Request", "Response", this,
                           SLOT(onResponse(uint, QVariantMap)));
            path = reply.value().path();
            listen(bus, path);
        }
        // The portal may ask the user first; the user's clicks meanwhile go
        // to the portal's dialog, not to this program's handlers.
        QTimer::singleShot(timeoutMs, &loop_, &QEventLoop::quit);
        loop_.exec(QEventLoop::ExcludeUserInputEvents);
        if (code_ != 0)
            return QString(code_ == 1 ? "画面の取り込みが許可されませんでした。" : "画面を取り込めませんでした。");
        QImage image(QUrl(uri_).toLocalFile());
        if (image.isNull())
            return QString("取り込んだ画面を読めませんでした。");
        return image.convertToFormat(QImage::Format_RGB32);
    }

    void listen(QDBusConnection& bus, const QString& path)
    {
        bus.connect("org.freedesktop.portal.Desktop", path, "org.freedesktop.portal.Request", "Response", this,
                    SLOT(onResponse(uint, QVariantMap)));
    }

    QEventLoop loop_;
    uint code_ = 2;
    QString uri_;
};

// Where the window's client area lies in the screenshot: the place where its
// own opaque pixels show. Holes, and a cursor drawn over it, are allowed for.
std::optional<QPoint> locate(const QImage& screen, const QImage& own)
{
    struct Sample {
        QPoint at;
        QRgb colour;
    };
    std::vector<Sample> samples;
    const int step = std::max(1, std::min(own.width(), own.height()) / 24);
    for (int y = step / 2; y < own.height(); y += step)
        for (int x = step / 2; x < own.width(); x += step)
            if (qAlpha(own.pixel(x, y)) == 255)
                samples.push_back({{x, y}, own.pixel(x, y) | 0xff000000u});
    if (samples.size() < 16)
        return std::nullopt;
    // The rarest colour first rejects most places at once.
    std::stable_sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) {
        auto weight = [](QRgb c) { return qGray(c) == 255 ? 1 : 0; };
        return weight(a.colour) < weight(b.colour);
    });
    // Near the true place a shift by a pixel or two still matches most
    // samples of plain areas: of the places that pass, the one whose every
    // opaque pixel matches best wins.
    const std::size_t allowedMisses = samples.size() / 50;
    auto misses = [&](int x, int y) {
        long count = 0;
        for (int oy = 0; oy < own.height(); ++oy) {
            const auto* o = reinterpret_cast<const QRgb*>(own.constScanLine(oy));
            const auto* sc = reinterpret_cast<const QRgb*>(screen.constScanLine(y + oy)) + x;
            for (int ox = 0; ox < own.width(); ++ox)
                count += qAlpha(o[ox]) == 255 && ((sc[ox] ^ o[ox]) & 0xffffff) != 0;
        }
        return count;
    };
    std::optional<QPoint> best;
    long bestMisses = 0;
    for (int y = 0; y + own.height() <= screen.height(); ++y)
        for (int x = 0; x + own.width() <= screen.width(); ++x) {
            std::size_t missed = 0;
            for (const Sample& s : samples) {
                if ((screen.pixel(x + s.at.x(), y + s.at.y()) | 0xff000000u) != s.colour && ++missed > allowedMisses)
                    break;
            }
            if (missed > allowedMisses)
                continue;
            const long all = misses(x, y);
            if (!best || all < bestMisses) {
                best = QPoint(x, y);
                bestMisses = all;
            }
        }
    // A cursor or a small window over it may differ; most of it may not.
    if (best && bestMisses > static_cast<long>(own.width()) * own.height() / 50)
        return std::nullopt;
    return best;
}

class WaylandBackend : public DisplayBackend {
public:
    // The holes are painted, not cut: any number will do.
    [[nodiscard]] std::size_t shapeLimit() override { return SIZE_MAX; }

    void setShape(QWidget& window, const std::optional<std::vector<Rect>>& clientRects) override
    {
        auto& form = dynamic_cast<FormWidget&>(window);
        form.paintHolesClear(clientRects);
        const QRegion& holes = form.clearedHoles;
        // Qt hands the input region to the surface as it is, and the surface
        // begins at the corner of Qt's own decoration.
        if (QWindow* handle = window.windowHandle()) {
            const QMargins m = handle->frameMargins();
            const QRect surface(0, 0, window.width() + m.left() + m.right(), window.height() + m.top() + m.bottom());
            handle->setMask(holes.isEmpty() ? QRegion() : QRegion(surface) - holes.translated(m.left(), m.top()));
        }
    }

    std::optional<std::vector<Rect>> shapeOf(QWidget& window) override
    {
        auto* form = dynamic_cast<FormWidget*>(&window);
        if (!form || form->clearedHoles.isEmpty())
            return std::nullopt;
        std::vector<Rect> out;
        for (const QRect& r : QRegion(window.rect()) - form->clearedHoles)
            out.push_back(fromQRect(r));
        return out;
    }

    ScreenPixels readScreen(QWidget& window, const QRect& area, const std::vector<int>& rows) override
    {
        ScreenPixels out{QImage(area.size(), QImage::Format_RGB32), {}, {}};
        out.image.fill(Qt::white);
        Shot& shot = screenshot();
        if (shot.image.isNull()) {
            out.why = shot.why;
            return out;
        }
        // On a scaled output the window is drawn at the output's scale, its
        // pictures a pixel to every scale-by-scale block: the window is found
        // at that size and each of its pixels read at its block's corner.
        // Where the window is in this screenshot is sought once for it.
        if (shot.located != &window) {
            const QImage own = window.grab().toImage();
            shot.located = &window;
            shot.scale = std::max(1, window.width() > 0 ? own.width() / window.width() : 1);
            shot.found = locate(shot.image, own);
        }
        const int scale = shot.scale;
        const std::optional<QPoint>& found = shot.found;
        if (!found) {
            out.why = "画面の中にこのウィンドウが見つかりません。ほかのウィンドウに隠れていないか確かめてください。";
            return out;
        }
        origin_ = *found / scale;
        const QRect inShot = QRect(QPoint(0, 0), shot.image.size() / scale).translated(-origin_);
        out.read = inShot.intersected(area).translated(-area.topLeft());
        for (const int y : rows) {
            if (y < out.read.top() || y > out.read.bottom())
                continue;
            const auto* src =
                reinterpret_cast<const QRgb*>(shot.image.constScanLine(found->y() + (area.top() + y) * scale));
            auto* dst = reinterpret_cast<QRgb*>(out.image.scanLine(y));
            for (int x = out.read.left(); x <= out.read.right(); ++x)
                dst[x] = src[found->x() + (area.left() + x) * scale];
        }
        return out;
    }

    // A Wayland client is not told where its window is; this is where it last
    // found itself on the screen.
    QPoint clientOrigin(QWidget&) override { return origin_; }

    QMargins frameMargins(QWidget& window) override
    {
        QWindow* handle = window.windowHandle();
        return handle ? handle->frameMargins() : QMargins();
    }

    void prepareWindow(QWidget& window) override { window.setAttribute(Qt::WA_TranslucentBackground); }

private:
    struct Shot {
        QImage image;
        QString why;
        std::uint64_t turn = 0;
        // The window last sought in it, where it was found (in the
        // screenshot's pixels) and the output's scale.
        const QWidget* located = nullptr;
        std::optional<QPoint> found;
        int scale = 1;
    };

    // One screenshot serves every read within one handler.
    Shot& screenshot()
    {
        if (shot_.turn == loopTurn() && (!shot_.image.isNull() || !shot_.why.isEmpty()))
            return shot_;
        shot_ = {};
        const BusyCursor busy;
        std::variant<QImage, QString> taken = PortalScreenshot::take(10000);
        if (auto* why = std::get_if<QString>(&taken))
            shot_.why = *why;
        else
            shot_.image = std::get<QImage>(std::move(taken));
        shot_.turn = loopTurn();
        return shot_;
    }

    Shot shot_;
    QPoint origin_;
};

}  // namespace

std::unique_ptr<DisplayBackend> makeWaylandBackend() { return std::make_unique<WaylandBackend>(); }

}  // namespace fx

#include "wayland_backend.moc"
