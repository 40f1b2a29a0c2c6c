// The floor for start-up: a Qt program that only shows an empty window; with
// --label, a line of Japanese text in it too, to tell the cost of loading fonts.
#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <cstring>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(517, 367);
    if (argc > 1 && std::strcmp(argv[1], "--label") == 0)
        (new QLabel(QString::fromUtf8("画像を開く"), &window))->move(100, 100);
    window.show();
    return app.exec();
}
