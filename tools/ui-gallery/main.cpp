// ui-gallery OUTPUT_FOLDER: draws every control of the program in its states into PNG files in the folder,
// with index.html listing them. Runs offscreen unless QT_QPA_PLATFORM says otherwise.
#include "tools/ui-gallery/Gallery.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2 || arguments.at(1).isEmpty())
    {
        std::fprintf(stderr, "usage: ui-gallery OUTPUT_FOLDER\n");
        return 1;
    }
    const QString folder = arguments.at(1);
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
