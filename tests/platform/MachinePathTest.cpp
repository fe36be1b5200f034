#include "platform/MachinePath.h"
#include "support/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace
{
// An image whose drive tree is spelled in other letter cases than the machine paths, with symbolic links that
// stay inside and links that lead out.
class MachinePathTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        temp.Write(QStringLiteral("img/c/WINDOWS/inf/OEM12.INF"), "[Version]\n");
        temp.Write(QStringLiteral("img/c/Both/INF/a.txt"), "upper");
        temp.Write(QStringLiteral("img/c/Both/inf/a.txt"), "lower");
        temp.Write(QStringLiteral("outside/secret.txt"), "secret");
        const QString c = temp.FilePath(QStringLiteral("img/c"));
        ASSERT_TRUE(QFile::link(c + QStringLiteral("/WINDOWS"), c + QStringLiteral("/link-in")));
        ASSERT_TRUE(QFile::link(temp.FilePath(QStringLiteral("outside")), c + QStringLiteral("/link-out")));
        ASSERT_TRUE(QFile::link(temp.FilePath(QStringLiteral("nowhere")), c + QStringLiteral("/dangling")));
        ASSERT_TRUE(QFile::link(temp.FilePath(QStringLiteral("outside/secret.txt")),
                                c + QStringLiteral("/WINDOWS/file-out")));
        image = temp.FilePath(QStringLiteral("img"));
        root = QFileInfo(image).canonicalFilePath();
    }

    TempFolder temp;
    QString image;
    QString root;
};

struct PathCase
{
    const char* machinePath;
    const char* resolved; // relative to the image; nullptr: rejected
};

TEST_F(MachinePathTest, ResolvesWithoutRegardToCaseAndStaysInsideTheImage)
{
    const PathCase cases[] = {
        {"C:\\Windows\\INF\\oem12.inf", "c/WINDOWS/inf/OEM12.INF"},
        {"c:/windows/INF/Oem12.Inf", "c/WINDOWS/inf/OEM12.INF"},
        {"C:\\Windows\\\\INF\\oem12.inf", "c/WINDOWS/inf/OEM12.INF"},
        {"C:\\Windows\\INF\\new.inf", "c/WINDOWS/inf/new.inf"}, // a file still to be made
        {"C:\\New\\Folder\\a.txt", "c/New/Folder/a.txt"},       // the rest as written once a part is missing
        {"C:\\Both\\inf\\a.txt", "c/Both/inf/a.txt"},           // the exact spelling first
        {"C:\\Both\\INF\\a.txt", "c/Both/INF/a.txt"},
        {"D:\\Data\\x.bin", "D/Data/x.bin"}, // a drive the image does not have
        {"C:\\", "c"},
        {"C:\\link-in\\INF\\oem12.inf", "c/link-in/inf/OEM12.INF"}, // a link that stays inside
        {"C:\\Windows\\..\\..\\outside\\secret.txt", nullptr},
        {"C:\\.\\Windows", nullptr},
        {"C:\\link-out\\secret.txt", nullptr},
        {"C:\\LINK-OUT", nullptr},
        {"C:\\dangling", nullptr},
        {"C:\\Windows\\file-out", nullptr},
        {"Windows\\INF\\oem12.inf", nullptr},
        {"\\Windows\\INF", nullptr},
        {"\\\\server\\share\\x", nullptr},
        {"\\\\?\\C:\\Windows", nullptr},
        {"C:Windows", nullptr},
        {"C:\\Windows\\oem12.inf:stream", nullptr},
        {"C:\\Win\001dows", nullptr},
        {"1:\\x", nullptr},
        {"", nullptr},
    };
    for (const PathCase& c : cases)
    {
        const std::optional<QString> resolved =
            platform::ResolveMachinePath(image, QString::fromUtf8(c.machinePath));
        if (c.resolved == nullptr)
        {
            EXPECT_FALSE(resolved.has_value()) << c.machinePath << " -> " << resolved->toStdString();
            continue;
        }
        ASSERT_TRUE(resolved.has_value()) << c.machinePath;
        EXPECT_EQ(*resolved, root + QLatin1Char('/') + QLatin1String(c.resolved)) << c.machinePath;
    }
}

TEST_F(MachinePathTest, OverlongPathAndMissingImageRejected)
{
    EXPECT_FALSE(
        platform::ResolveMachinePath(image, QStringLiteral("C:\\") + QString(32765, QLatin1Char('a'))));
    EXPECT_TRUE(
        platform::ResolveMachinePath(image, QStringLiteral("C:\\") + QString(32764, QLatin1Char('a'))));
    EXPECT_FALSE(platform::ResolveMachinePath(QString(), QStringLiteral("C:\\Windows")));
    EXPECT_FALSE(
        platform::ResolveMachinePath(temp.FilePath(QStringLiteral("no-image")), QStringLiteral("C:\\x")));
}
} // namespace
