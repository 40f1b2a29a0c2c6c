// A file manager's part in a drag: a small window that, pressed, drags the
// files named on its command line by XDND until the button is released. It
// says on its output when the drag has begun and when the window under the
// pointer would take the files, as a user sees the pointer change.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstdio>

namespace {

class Source : public QWidget {
public:
    explicit Source(QList<QUrl> urls) : urls_(std::move(urls)) { setWindowTitle("drag source"); }

protected:
    void mousePressEvent(QMouseEvent*) override
    {
        auto* data = new QMimeData;
        data->setUrls(urls_);
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        QObject::connect(drag, &QDrag::actionChanged, [](Qt::DropAction action) {
            std::puts(action == Qt::CopyAction ? "accepted" : "refused");
            std::fflush(stdout);
        });
        std::puts("dragging");
        std::fflush(stdout);
        const Qt::DropAction done = drag->exec(Qt::CopyAction);
        // The target fetches the files' names after the drop, from us: stay
        // a while to answer.
        QTimer::singleShot(3000, [done] { QCoreApplication::exit(done == Qt::CopyAction ? 0 : 1); });
    }

private:
    QList<QUrl> urls_;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QList<QUrl> urls;
    // The names' bytes percent-encoded, as a file manager gives a name that
    // is not valid in the system's encoding.
    for (int i = 1; i < argc; ++i)
        urls << QUrl::fromEncoded("file://" + QByteArray(argv[i]).toPercentEncoding("/"));
    Source source(urls);
    source.setGeometry(0, 0, 120, 80);
    source.show();
    return QApplication::exec();
}
