// The floors of what a user sees come up: a Qt program that only shows an
// empty window; with --label, a line of Japanese text in it too, which loads
// the fonts as the program's window does; with --file-dialog FOLDER W H, a
// bare window of that size that opens a plain Qt save dialog on FOLDER when
// clicked, as the capture's button opens the program's.
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

class DialogOnClick : public QWidget {
public:
    explicit DialogOnClick(QString folder) : folder_(std::move(folder)) {}

protected:
    void mouseReleaseEvent(QMouseEvent*) override
    {
        QFileDialog dialog(this, QString::fromUtf8("名前を付けて保存"), folder_);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.exec();
    }

private:
    QString folder_;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc > 4 && std::strcmp(argv[1], "--file-dialog") == 0) {
        DialogOnClick window(QString::fromLocal8Bit(argv[2]));
        window.setWindowTitle("bare window");
        window.resize(std::atoi(argv[3]), std::atoi(argv[4]));
        window.show();
        return app.exec();
    }
    QWidget window;
    window.resize(517, 367);
    if (argc > 1 && std::strcmp(argv[1], "--label") == 0)
        (new QLabel(QString::fromUtf8("画像を開く"), &window))->move(100, 100);
    window.show();
    return app.exec();
}
