// Brenvik Drivers: the program's window.
#include "platform/Process.h"
#include "platform/TimeZone.h"
#include "ui/app/DisplayReach.h"
#include "ui/app/DisplayScaling.h"
#include "ui/app/HalvaneApp.h"
#include "ui/app/QtTranslations.h"
#include "ui/frame/FrameEngine.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>
#include <cstring>

namespace
{
const char* const kUsage =
    "usage: brenvik-drivers [/SS] [/RS] [/Y:SECONDS]\n"
    "The window of Brenvik Drivers: scans the machine image, shows its outdated, ignored and\n"
    "current drivers, downloads, backs up and restores them. One runs per user session: a later\n"
    "start brings the running window to the front and ends.\n"
    "  /SS          start with a scan (the first start, without a saved scan, always does)\n"
    "  /RS          start at logon by default (while config.ini has no \"Startup Launch\")\n"
    "  /Y:SECONDS   wait that long before starting\n"
    "  --help, -h   this text; the window is neither started nor told\n"
    "The switches are found in any letter case, anywhere in an argument; other arguments are\n"
    "passed over.\n"
    "environment: BRENVIK_MACHINE=<folder> the machine image (default: the sample machine),\n"
    "             BRENVIK_SERVICE=<scheme>://<host>:<port> the driver service,\n"
    "             BRENVIK_CA_FILE=<pem> an extra CA,\n"
    "             BRENVIK_OPEN_COMMAND=<program> opens downloaded packages in place of xdg-open\n"
    "examples:\n"
    "  BRENVIK_SERVICE=http://127.0.0.1:8080 brenvik-drivers /SS\n"
    "  BRENVIK_MACHINE=~/laptop brenvik-drivers /Y:10\n"
    "exit status: 0 after \"Beenden\", or after a restart of the machine was recorded; 3 a window\n"
    "             was already running in this session: it was brought to the front, and this start's\n"
    "             switches, machine image and service were not used (said on standard error); 4 there\n"
    "             is no display to show the window on (DISPLAY and WAYLAND_DISPLAY not set, or the\n"
    "             display named cannot be reached)\n";

// How long a start in place waits for its display.
constexpr int kDisplayWaitMs = 10000;
} // namespace

int main(int argc, char** argv)
{
    // before anything else, also before the instance gate: a request for help never reaches a running window
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
        {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }

    // the switches as given, before Qt takes its own options out of the arguments
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    // the time zone is read once here, before any other thread
    platform::ReadTimeZoneOnce();

    // One scaling for the display's resolution, the program's own (Qt's scale factors go into its DPI)
    DisplayScaling::BeforeApplication(argc, argv);

    // the display, reached before Qt would end the program with an abort of its own; a start in place waits for
    // the X server, which may be resetting after the first start's connection closed
    QList<QByteArray> rawArguments;
    for (int i = 0; i < argc; ++i)
        rawArguments << QByteArray(argv[i]);
    if (!DisplayReach::Reach(rawArguments, DisplayScaling::StartedInPlace() ? kDisplayWaitMs : 0))
        return DisplayReach::kNoDisplayStatus;

    QApplication application(argc, argv);
    DisplayReach::Release();
    DisplayScaling::AfterApplication();
    QApplication::setApplicationName(QStringLiteral("Brenvik Drivers"));
    InstallQtGermanTranslation();

    int result = 0;
    {
        CHalvaneApp app(CommandLineOf(arguments));
        if (app.InitInstance())
        {
            result = QApplication::exec();
        }
        else if (!app.PassedGate())
        {
            // the running window keeps what it was started with: whoever started this one must know
            std::fputs(
                "Brenvik Drivers: a window of Brenvik Drivers was already running in this session and was "
                "brought to the front; the switches, machine image (BRENVIK_MACHINE) and service "
                "(BRENVIK_SERVICE) of this start were not used\n",
                stderr);
            result = CHalvaneApp::kHandedOverStatus;
        }
        app.ExitInstance();
        if (RunningWorkers() != 0)
        {
            // a worker still runs (it may wait for the user-interface thread): end without tearing down
            // what it uses
            std::fflush(nullptr);
            platform::EndProcessNow(result);
        }
    }
    return result;
}
