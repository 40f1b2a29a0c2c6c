#include <cstdio>
#include <cstdlib>

#include "app/wiring.h"
#include "frame/forms.h"
#include "platform/application.h"

int main(int argc, char** argv)
{
    if (!std::getenv("DISPLAY")) {
        std::fputs("Fenestrix: X11 のディスプレイに接続できません (DISPLAY が設定されていません)。\n", stderr);
        return 1;
    }
    fx::Application app(argc, argv);
    fx::Forms forms;
    fx::wire(forms);
    forms.Form1.Show();
    return app.exec();
}
