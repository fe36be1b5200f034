// The real program under a virtual X display: after the first scan, the navigation bar opens the home page
// and the backup page, and a row's "Sichern" button on the backup page backs that driver up into the backup
// folder.
#include "Controls.h"
#include "XvfbHarness.h"

#include <QDir>
#include <QDirIterator>
#include <gtest/gtest.h>

namespace
{
using controls::Page;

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
    REQUIRE_XVFB_TOOLS();
    XvfbDisplay display;
    ASSERT_TRUE(display.Running()) << "Xvfb did not start";
    ReferenceService service;
    ASSERT_FALSE(service.Address().isEmpty()) << "the reference driver service did not start";

    ProgramUnderTest program(display, service.Address());
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.WaitForWindow()) << program.Output().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return ScannedToResults(program.Trace()); }, 120000))
        << program.Trace().join(QLatin1Char('|')).toStdString();

    ASSERT_TRUE(program.Click(controls::NavigationButton(Page::Home)));
    ASSERT_TRUE(WaitUntil([&] { return program.TraceHas(QStringLiteral("view 1")); }, 60000))
        << program.Trace().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(program.Screenshot(QStringLiteral("home-page")).isEmpty());

    ASSERT_TRUE(program.Click(controls::NavigationButton(Page::Backup)));
    ASSERT_TRUE(WaitUntil([&] { return program.TraceHas(QStringLiteral("view 4")); }, 60000))
        << program.Trace().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(program.Screenshot(QStringLiteral("backup-page")).isEmpty());

    const QString backups = program.DataFolder() + QStringLiteral("/Backup");
    EXPECT_EQ(FilesBelow(backups), 0);
    ASSERT_TRUE(program.Click(controls::BackupRowButton(1)));
    EXPECT_TRUE(WaitUntil([&] { return FilesBelow(backups) > 0; }, 60000))
        << program.Trace().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(program.Screenshot(QStringLiteral("after-row-backup")).isEmpty());
    EXPECT_TRUE(program.Running());
}
