// The window's standard error is English, though the window installs Qt's German translation for its dialogs:
// a failure's reason is the system's own English words, never Qt's translated ones.
#include "UiTestSupport.h"

#include "platform/StrictJson.h"
#include "support/TempFolder.h"
#include "ui/app/QtTranslations.h"
#include "ui/app/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTranslator>
#include <gtest/gtest.h>

namespace
{
// Qt's German translation, installed for the length of a test as the window installs it.
class GermanQt
{
public:
    GermanQt() : m_translator(InstallQtGermanTranslation()) {}
    ~GermanQt()
    {
        if (m_translator)
        {
            QCoreApplication::removeTranslator(m_translator);
            delete m_translator;
        }
    }
    bool Installed() const { return m_translator != nullptr; }

private:
    QTranslator* m_translator;
};

TEST(StandardErrorWords, AFileThatCannotBeOpenedIsToldInTheSystemsEnglishWords)
{
    GermanQt german;
    ASSERT_TRUE(german.Installed()) << "qtbase_de is installed by scripts/install-deps.sh";
    TempFolder folder;
    const QString missing = folder.FilePath(QStringLiteral("machine.json"));
    // Qt's own words for it are German now
    QFile probe(missing);
    ASSERT_FALSE(probe.open(QIODevice::ReadOnly));
    ASSERT_NE(probe.errorString(), QStringLiteral("No such file or directory"));

    QString error;
    EXPECT_FALSE(platform::ReadBoundedFile(missing, 1024, &error));
    EXPECT_EQ(error.toStdString(),
              (missing + QStringLiteral(": cannot be read (No such file or directory)")).toStdString());
    QFile file(missing);
    error.clear();
    EXPECT_FALSE(platform::OpenBoundedFile(file, 1024, &error));
    EXPECT_EQ(error.toStdString(),
              (missing + QStringLiteral(": cannot be read (No such file or directory)")).toStdString());
}

TEST(StandardErrorWords, ASocketNameThatCannotBeListenedAtIsToldInEnglish)
{
    GermanQt german;
    ASSERT_TRUE(german.Installed());
    TempFolder folder;
    const QString name = QStringLiteral("{6BDD1FC6-Brenvik}");
    // a folder with something in it holds the socket's name: it is not replaced
    ASSERT_TRUE(QDir().mkpath(folder.Path() + QLatin1Char('/') + name + QStringLiteral("/inside")));
    CSingleInstance first(name, folder.Path());
    testing::internal::CaptureStderr();
    EXPECT_TRUE(first.EnterSingleInstance());
    const QString errors = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_EQ(errors.toStdString(), QStringLiteral("Brenvik Drivers: cannot listen at %1: Is a directory\n")
                                        .arg(first.SocketPath())
                                        .toStdString());
}
} // namespace
