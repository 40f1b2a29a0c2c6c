// Opens one picture in a process of its own and prints its resident memory:
// before the open and at its peak, in KiB.
//   memory_child open PATH   the program's windows, shown, and the open command
//   memory_child reopen PATH the open command twice, the second while the first
//                            picture is shown
//   memory_child load PATH   the loader alone
//   memory_child floor WxH   the floor: the program's windows, shown, and a
//                            32-bit picture of that size, every pixel written
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <cstdio>
#include <fstream>
#include <string>

#include "app/wiring.h"
#include "fitting/open_redraw.h"
#include "frame/forms.h"
#include "platform/ui/application.h"

namespace {

long statusKib(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    int qtArgc = 1;
    fx::Application app(qtArgc, argv);
    const std::string mode = argv[1], path = argv[2];
    fx::Forms forms;
    const bool windows = mode == "open" || mode == "reopen" || mode == "floor";
    if (windows) {
        fx::wire(forms);
        forms.Form1.Show();
    }
    settle(300);
    const long before = statusKib("VmRSS");
    QImage floor;
    if (mode == "floor") {
        const QStringList size = QString::fromStdString(path).split('x');
        floor = QImage(size.value(0).toInt(), size.value(1).toInt(), QImage::Format_RGB32);
        if (floor.isNull())
            return 1;
        floor.fill(Qt::white);
    } else if (!windows && fx::LoadPicture(path).isEmpty()) {
        return 1;
    } else if (windows) {
        fx::OpenPicture(forms.Form1, path);
    }
    if (mode == "reopen") {
        settle(300);
        fx::OpenPicture(forms.Form1, path);
    }
    settle(300);
    std::printf("%ld %ld\n", before, statusKib("VmHWM"));
    return 0;
}
