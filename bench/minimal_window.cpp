// The baseline for start-up: a Qt program that only shows an empty window.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(517, 367);
    window.show();
    return app.exec();
}
