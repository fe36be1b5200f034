// Brenvik Drivers: the program's window.
#include "ui/app/HalvaneApp.h"
#include "ui/frame/FrameEngine.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    // the switches as given, before Qt takes its own options out of the arguments
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    // One scaling for the display's resolution: the window scales the sizes it is given at 96 DPI itself
    // (DpiScaler reads the display's logical DPI), keeps other sizes in real pixels and picks its pictures by
    // the DPI. Qt's own scaling would scale all of it once more.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brenvik Drivers"));

    int result = 0;
    {
        CHalvaneApp app(CommandLineOf(arguments));
        if (app.InitInstance())
            result = QApplication::exec();
        app.ExitInstance();
        if (RunningWorkers() != 0)
        {
            // a worker still runs (it may wait for the user-interface thread): end without tearing down
            // what it uses
            std::fflush(nullptr);
            _exit(result);
        }
    }
    return result;
}
