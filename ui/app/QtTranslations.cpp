/*
 * Loads qtbase_de from Qt's translations folder into a translator owned by the application object,
 * and deletes it again when loading or installing fails.
 */
#include "ui/app/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

QTranslator* InstallQtGermanTranslation()
{
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator))
    {
        delete translator;
        return nullptr;
    }
    return translator;
}
