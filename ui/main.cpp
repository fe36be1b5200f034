// Brenvik Drivers: the program's window.
#include "ui/app/HalvaneApp.h"
#include "ui/frame/FrameEngine.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>
#include <ctime>
#include <unistd.h>

int main(int argc, char** argv)
{
    // the switches as given, before Qt takes its own options out of the arguments
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    // the time zone is read once here, before any other thread: the C library guards its later reads with
    // a lock of its own that the thread sanitizer cannot see
    tzset();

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
