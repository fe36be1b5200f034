// ui-gallery OUTPUT_FOLDER: draws every control of the program in its states into PNG files in the folder,
// with index.html listing them. Runs offscreen unless QT_QPA_PLATFORM says otherwise.
//
// Exit status: 0 written, 1 the folder or a picture cannot be written, 2 a wrong command line.
#include "tools/ui-gallery/Gallery.h"
#include "ui/app/DisplayScaling.h"
#include "ui/style/DriverStyle.h"

#include <QApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_THREAD__)
// The tests run this tool; under ThreadSanitizer in CI the reports are judged apart by .ci/tsan-check, as the
// test processes' are (tests/main/TestMain.cpp), and the exit status stays the tool's own.
extern "C" int __tsan_on_finalize(int failed)
{
    return std::getenv("BRENVIK_TSAN_REPORTS_CHECKED_APART") != nullptr ? 0 : failed;
}
#endif

namespace
{
const char* const kUsage =
    "usage: ui-gallery OUTPUT_FOLDER\n"
    "Draws every control of the program in its states into PNG files in OUTPUT_FOLDER (made when missing)\n"
    "and writes index.html beside them.\n"
    "examples:\n"
    "  ui-gallery /tmp/gallery\n"
    "  ui-gallery ./gallery && xdg-open gallery/index.html\n"
    "exit status: 0 written, 1 the folder or a picture cannot be written, 2 a wrong command line\n";

int Usage(const char* problem, const QString& argument)
{
    std::fprintf(stderr, "ui-gallery: %s%s\n", problem, argument.toLocal8Bit().constData());
    std::fputs(kUsage, stderr);
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    // The command line is read before Qt starts, so --help works without any display.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    for (const QString& argument : arguments)
    {
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h") || argument == QLatin1String("/?"))
        {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    if (arguments.size() != 1)
        return Usage(arguments.isEmpty() ? "no output folder given" : "give exactly one output folder", {});
    const QString& folder = arguments.front();
    if (folder.isEmpty())
        return Usage("the output folder is empty", {});
    // A folder whose name begins with "-" is written as ./-name, so an option is never taken for a folder.
    if (folder.startsWith(QLatin1Char('-')))
        return Usage("unknown option ", folder);

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // the program's own scaling for the display's resolution (QT_FONT_DPI), not Qt's
    DisplayScaling::BeforeApplication(argc, argv);
    QApplication app(argc, argv);
    DisplayScaling::AfterApplication();
    // the program's own style, as the program sets it for every widget at its start
    QApplication::setStyle(new CDriverStyle());
    QString error;
    if (!gallery::WriteGallery(folder, &error))
    {
        std::fprintf(stderr, "ui-gallery: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    std::printf("ui-gallery: %zu pictures and index.html written to %s\n", gallery::Items().size(),
                QDir::toNativeSeparators(QDir(folder).absolutePath()).toLocal8Bit().constData());
    return 0;
}
