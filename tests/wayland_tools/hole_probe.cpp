// Shows what Qt's wayland platform does with a see-through hole: a translucent red window with a fully transparent
// rectangle and an input mask without it, over an opaque blue window. It reports on stdout, one fact a line:
//   platform NAME
//   front|back geometry X Y W H frame L T R B
//   front margins-at-show L T R B                      (QWindow::frameMargins() right after show())
//   press|drag|release front|back LOCAL_X LOCAL_Y     (drag: a motion while a button is held)
//   key front|back TEXT
// and answers "geometry" on stdin with the geometry lines again; "quit" or the end of stdin ends it.
//   hole_probe [--frameless] [--no-mask] [--mask-after-show] [--window-mask] [--no-back] [--back-maximized]
//              [--size W H] [--hole X Y W H]
// --window-mask sets the input region on the QWindow instead, moved by the frame margins: Qt's wayland platform hands
// the region to the surface as it is, while the surface starts at the top-left of its own decoration.
// A client cannot place its windows on Wayland: --back-maximized makes sure the back window lies behind the hole.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <unistd.h>

namespace {

void report(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

class ProbeWindow : public QWidget {
public:
    ProbeWindow(const QString& name, QColor colour, QRect hole, Qt::WindowFlags flags)
        : QWidget(nullptr, flags), m_name(name), m_colour(colour), m_hole(hole)
    {
        setWindowTitle("hole-probe-" + name);
        if (!hole.isEmpty()) {
            setAttribute(Qt::WA_TranslucentBackground);
        }
    }

    void reportGeometry() const
    {
        const QWindow* w = windowHandle();
        const QMargins m = w ? w->frameMargins() : QMargins();
        const QRect g = geometry();
        report(QString("%1 geometry %2 %3 %4 %5 frame %6 %7 %8 %9")
                   .arg(m_name)
                   .arg(g.x())
                   .arg(g.y())
                   .arg(g.width())
                   .arg(g.height())
                   .arg(m.left())
                   .arg(m.top())
                   .arg(m.right())
                   .arg(m.bottom()));
    }

    void applyMask() { setMask(QRegion(rect()) - QRegion(m_hole)); }

    void applyWindowMask()
    {
        QWindow* w = windowHandle();
        const QMargins m = w->frameMargins();
        const QRect surface(0, 0, width() + m.left() + m.right(), height() + m.top() + m.bottom());
        w->setMask(QRegion(surface) - QRegion(m_hole.translated(m.left(), m.top())));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(rect(), m_colour);
        if (!m_hole.isEmpty()) {
            p.fillRect(m_hole, Qt::transparent);
        }
    }

    void mousePressEvent(QMouseEvent* e) override { reportMouse("press", e); }

    void keyPressEvent(QKeyEvent* e) override { report(QString("key %1 %2").arg(m_name, e->text())); }

    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (e->buttons() != Qt::NoButton) {
            reportMouse("drag", e);
        }
    }

    void mouseReleaseEvent(QMouseEvent* e) override { reportMouse("release", e); }

private:
    void reportMouse(const char* what, QMouseEvent* e) const
    {
        const QPoint local = e->position().toPoint();
        report(QString("%1 %2 %3 %4").arg(what, m_name).arg(local.x()).arg(local.y()));
    }

    QString m_name;
    QColor m_colour;
    QRect m_hole;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    bool frameless = false;
    bool mask = true;
    bool maskAfterShow = false;
    bool windowMask = false;
    bool back = true;
    bool backMaximized = false;
    QSize size(400, 300);
    QRect hole(100, 100, 200, 100);
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == "--frameless") {
            frameless = true;
        } else if (a == "--no-mask") {
            mask = false;
        } else if (a == "--mask-after-show") {
            maskAfterShow = true;
        } else if (a == "--window-mask") {
            windowMask = true;
        } else if (a == "--no-back") {
            back = false;
        } else if (a == "--back-maximized") {
            backMaximized = true;
        } else if (a == "--size" && i + 2 < args.size()) {
            size = QSize(args[i + 1].toInt(), args[i + 2].toInt());
            i += 2;
        } else if (a == "--hole" && i + 4 < args.size()) {
            hole = QRect(args[i + 1].toInt(), args[i + 2].toInt(), args[i + 3].toInt(), args[i + 4].toInt());
            i += 4;
        } else {
            std::fprintf(stderr, "hole_probe: unknown argument %s\n", qPrintable(a));
            return 2;
        }
    }
    report("platform " + QGuiApplication::platformName());

    const Qt::WindowFlags flags = frameless ? Qt::WindowFlags(Qt::Window | Qt::FramelessWindowHint) : Qt::Window;
    ProbeWindow backWindow("back", QColor(0, 0, 255), QRect(), flags);
    ProbeWindow front("front", QColor(255, 0, 0), hole, flags);
    backWindow.resize(size + QSize(200, 200));
    front.resize(size);
    if (mask && !maskAfterShow && !windowMask) {
        front.applyMask();
    }
    if (back) {
        if (backMaximized) {
            backWindow.showMaximized();
        } else {
            backWindow.show();
        }
    }
    // The front window maps after the back one so the compositor stacks it on top.
    QTimer::singleShot(back ? 300 : 0, &front, [&] {
        front.show();
        const QMargins m = front.windowHandle()->frameMargins();
        report(QString("front margins-at-show %1 %2 %3 %4").arg(m.left()).arg(m.top()).arg(m.right()).arg(m.bottom()));
        QTimer::singleShot(300, &front, [&] {
            if (windowMask) {
                front.applyWindowMask();
            } else if (mask && maskAfterShow) {
                front.applyMask();
            }
            if (back) {
                backWindow.reportGeometry();
            }
            front.reportGeometry();
            report("ready");
        });
    });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buf[256];
        const ssize_t n = read(STDIN_FILENO, buf, sizeof buf - 1);
        if (n <= 0) {
            app.quit();
            return;
        }
        const QString text = QString::fromLocal8Bit(buf, int(n));
        if (text.contains("geometry")) {
            if (back) {
                backWindow.reportGeometry();
            }
            front.reportGeometry();
        }
        if (text.contains("quit")) {
            app.quit();
        }
    });
    return app.exec();
}
