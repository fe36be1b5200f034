// The download road in the real program under a virtual X display, against the reference driver service:
// after the first scan the results page's "download all" button downloads every outdated driver with the
// progress dialog to its end; the rows then offer their packages, and a row's "Installieren" button hands its
// package to the opener (the test's recording stand-in for xdg-open: nothing is installed).
#include "Controls.h"
#include "XvfbHarness.h"

#include "drivers.pb.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

namespace
{
// The second device row of the outdated grid is the sample machine's Realtek audio driver, whose package is a
// program; the first row's package is a ZIP archive ("Öffnen").
constexpr int kRealtekAudioRow = 2;

// The driver identifiers of the outdated, not ignored drivers of the saved scan.
QStringList OutdatedDrivers(const QString& dataFolder)
{
    QFile file(dataFolder + QStringLiteral("/config.bin"));
    QStringList ids;
    if (!file.open(QIODevice::ReadOnly))
        return ids;
    const QByteArray bytes = file.readAll();
    halvane::SystemInfo info;
    if (!info.ParseFromArray(bytes.constData(), static_cast<int>(bytes.size())))
        return ids;
    for (const auto& props : info.driverprops())
    {
        if (!props.driver_newversion().empty() && props.device_ignore() != 1)
            ids << QString::fromStdString(props.driver_id());
    }
    return ids;
}

// The finished packages under the download folder (no partial ".download.*" file).
QStringList Packages(const QString& downloadFolder)
{
    QStringList files;
    QDirIterator it(downloadFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        const QString path = it.next();
        if (!QFileInfo(path).fileName().startsWith(QStringLiteral(".download.")))
            files << path;
    }
    return files;
}
} // namespace

TEST(InstallRoad, DownloadAllRunsTheProgressDialogToItsEndAndARowInstallsThroughTheOpener)
{
    REQUIRE_XVFB_TOOLS();
    XvfbDisplay display;
    ASSERT_TRUE(display.Running());
    ReferenceService service;
    ASSERT_FALSE(service.Address().isEmpty());

    ProgramUnderTest program(display, service.Address());
    const QString started = StartAndScanToResults(program);
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();
    const QString dataFolder = program.DataFolder();
    const QString downloadFolder = dataFolder + QStringLiteral("/Download");
    ASSERT_TRUE(WaitUntil([&] { return !OutdatedDrivers(dataFolder).isEmpty(); }));
    const QStringList outdated = OutdatedDrivers(dataFolder);
    EXPECT_EQ(outdated.size(), 10);
    EXPECT_TRUE(Packages(downloadFolder).isEmpty());
    ASSERT_TRUE(WaitUntil([&] { return program.VisibleWindows().size() == 1; }, 60000));
    QThread::msleep(500); // the page is painted
    EXPECT_FALSE(program.Screenshot(QStringLiteral("install-road-before")).isEmpty());

    // "download all": the progress dialog opens, every package arrives, the dialog closes by itself
    ASSERT_TRUE(program.Click(controls::kDownloadAllButton));
    bool dialogSeen = false;
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            dialogSeen = dialogSeen || program.VisibleWindows().size() > 1;
            return Packages(downloadFolder).size() == outdated.size();
        },
        120000))
        << Packages(downloadFolder).join(QLatin1Char('|')).toStdString();
    for (const QString& id : outdated)
        EXPECT_TRUE(QDir(downloadFolder + QLatin1Char('/') + id).exists()) << id.toStdString();
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            const int windows = static_cast<int>(program.VisibleWindows().size());
            dialogSeen = dialogSeen || windows > 1;
            return windows == 1;
        },
        30000))
        << "the progress dialog stayed open";
    EXPECT_TRUE(dialogSeen) << "no progress dialog was shown";
    EXPECT_TRUE(program.Running());
    EXPECT_TRUE(program.Opened().isEmpty()) << "a download opened a package";
    QThread::msleep(500);
    EXPECT_FALSE(program.Screenshot(QStringLiteral("install-road-downloaded")).isEmpty());

    // the second row's button now installs its package: the opener gets the package's path, once
    ASSERT_TRUE(program.Click(controls::ResultsRowButton(kRealtekAudioRow)));
    ASSERT_TRUE(WaitUntil([&] { return !program.Opened().isEmpty(); }, 60000)) << "nothing was opened";
    QThread::msleep(500);
    const QStringList opened = program.Opened();
    ASSERT_EQ(opened.size(), 1) << opened.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(Packages(downloadFolder).contains(opened.first())) << opened.first().toStdString();
    EXPECT_TRUE(opened.first().endsWith(QStringLiteral(".exe"))) << opened.first().toStdString();
    EXPECT_FALSE(program.Screenshot(QStringLiteral("install-road-installed")).isEmpty());
    EXPECT_TRUE(program.Running());
}
