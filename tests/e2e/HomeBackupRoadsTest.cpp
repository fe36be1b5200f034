// The real program under a virtual X display: after the first scan, the navigation bar opens the home page
// and the backup page, and a row's "Sichern" button on the backup page backs that driver up into the backup
// folder.
#include "XvfbHarness.h"

#include <QDir>
#include <QDirIterator>
#include <gtest/gtest.h>

namespace
{
// The navigation bar stands at (0, 110); its buttons at dialog units (4, 4 + 28 * i), 58 x 16.
constexpr int kNavigationX = 50;
constexpr int kHomeButtonY = 110 + 20;
constexpr int kBackupButtonY = 110 + 111;
// The page pane stands at (190, 110). On the backup page the list starts at 108 with a 1-pixel frame; its
// first row is a class header, the second the first device, whose button cell is 461 to 559 wide.
constexpr int kFirstRowButtonX = 190 + 1 + 510;
constexpr int kFirstRowButtonY = 110 + 108 + 1 + 35 + 17;

// Files below the folder, at any depth.
int FilesBelow(const QString& folder)
{
    int count = 0;
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        it.next();
        ++count;
    }
    return count;
}
} // namespace

TEST(HomeBackupRoads, TheNavigationOpensHomeAndBackupAndARowsButtonBacksThatDriverUp)
{
    const QString missing = XvfbDisplay::Missing();
    if (!missing.isEmpty())
        GTEST_SKIP() << "not installed: " << missing.toStdString()
                     << " (scripts/install-deps.sh installs them)";
    XvfbDisplay display;
    ASSERT_TRUE(display.Running()) << "Xvfb did not start";
    ReferenceService service;
    ASSERT_FALSE(service.Address().isEmpty()) << "the reference driver service did not start";

    ProgramUnderTest program(display, service.Address());
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.WaitForWindow()) << program.Output().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return ScannedToResults(program.Trace()); }, 120000))
        << program.Trace().join(QLatin1Char('|')).toStdString();

    ASSERT_TRUE(program.ClickAt(kNavigationX, kHomeButtonY));
    ASSERT_TRUE(WaitUntil([&] { return program.TraceHas(QStringLiteral("view 1")); }, 20000))
        << program.Trace().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(program.Screenshot(QStringLiteral("home-page")).isEmpty());

    ASSERT_TRUE(program.ClickAt(kNavigationX, kBackupButtonY));
    ASSERT_TRUE(WaitUntil([&] { return program.TraceHas(QStringLiteral("view 4")); }, 20000))
        << program.Trace().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(program.Screenshot(QStringLiteral("backup-page")).isEmpty());

    const QString backups = program.DataFolder() + QStringLiteral("/Backup");
    EXPECT_EQ(FilesBelow(backups), 0);
    ASSERT_TRUE(program.ClickAt(kFirstRowButtonX, kFirstRowButtonY));
    EXPECT_TRUE(WaitUntil([&] { return FilesBelow(backups) > 0; }, 60000))
        << program.Trace().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(program.Screenshot(QStringLiteral("after-row-backup")).isEmpty());
    EXPECT_TRUE(program.Running());
}
