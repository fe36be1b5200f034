// The backup and restore road in the real program under a virtual X display, on the sample machine with
// devices that need a restart after an install: two drivers are backed up from the backup page, one row
// button each (each run ends with its message, answered with OK); the restore page lists both backups;
// restoring one writes it into the sample machine's state and asks whether to restart; "Ja" records the
// restart in the data folder (the computer never restarts) and the program ends, also with its icon in a
// tray host, started again and restored again a few times.
#include "Controls.h"
#include "XvfbHarness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
using controls::Page;

// A copy of the sample machine in folder whose devices need a restart after a driver was installed on them
// (the sample machine itself needs none); false when it could not be written.
bool SampleMachineNeedingRestarts(const QString& folder)
{
    if (!CopyFolder(QStringLiteral(BRENVIK_SOURCE_DIR "/resources/machine"), folder))
        return false;
    QFile file(folder + QStringLiteral("/machine.json"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QJsonObject machine = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    QJsonArray devices = machine.value(QStringLiteral("devices")).toArray();
    for (auto device : devices)
    {
        QJsonObject object = device.toObject();
        object.insert(QStringLiteral("installNeedsRestart"), true);
        device = object;
    }
    machine.insert(QStringLiteral("devices"), devices);
    QFile::remove(file.fileName());
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(machine).toJson()) > 0;
}

QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}
} // namespace

TEST(BackupRestoreRoad, TwoBackupsAreListedAndRestoringOneRecordsTheRestartAfterJa)
{
    REQUIRE_XVFB_TOOLS();
    XvfbDisplay display;
    ASSERT_TRUE(display.Running());
    // with a tray host, as on a desktop: the icon has a window of its own, which must not keep the program
    // from ending (the order in which windows are asked to close differs from start to start)
    const bool tray = display.StartTrayHost();
    ReferenceService service;
    ASSERT_FALSE(service.Address().isEmpty());

    ProgramUnderTest program(display, service.Address());
    const QString machine = program.Home() + QStringLiteral("/machine");
    ASSERT_TRUE(SampleMachineNeedingRestarts(machine));
    program.SetMachine(machine);
    const QString started = StartAndScanToResults(program);
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();
    const QString dataFolder = program.DataFolder();
    const QString backupFolder = dataFolder + QStringLiteral("/Backup");
    EXPECT_TRUE(Entries(backupFolder).isEmpty());

    ASSERT_TRUE(program.Click(controls::NavigationButton(Page::Backup)));
    ASSERT_TRUE(WaitUntil([&] { return program.TraceHas(QStringLiteral("view 4")); }, 60000))
        << program.Trace().join(QLatin1Char('|')).toStdString();
    QThread::msleep(500); // the page is painted
    EXPECT_FALSE(program.Screenshot(QStringLiteral("backup-road-page")).isEmpty());

    // two device rows' buttons, one after the other: each backup ends with its message
    const auto runsEnded = [&] { return program.Trace().count(QStringLiteral("idle")); };
    for (int row : {1, 3}) // the sample machine: COM1, a class header, then the NVIDIA audio driver
    {
        const qsizetype before = Entries(backupFolder).size();
        // the window takes a command once the run before has ended ("idle": the scan's, then the last
        // backup's, which ends a moment after its message went)
        const qsizetype endedBefore = runsEnded();
        ASSERT_TRUE(program.Click(controls::BackupRowButton(row)));
        const std::optional<QString> started = program.WaitForDialog(60000);
        if (!started)
            program.Screenshot(QStringLiteral("backup-road-not-started-%1").arg(row));
        ASSERT_TRUE(started.has_value()) << "backing up row " << row << " did not start";
        // the progress dialog first, then the message (Enter must not reach the progress dialog)
        const std::optional<QString> message =
            program.WaitForWindowOfSize(program.Scaled(controls::kMessageSize), 60000);
        ASSERT_TRUE(message.has_value()) << "no message after backing up row " << row;
        EXPECT_EQ(Entries(backupFolder).size(), before + 1)
            << Entries(backupFolder).join(QLatin1Char('|')).toStdString();
        QThread::msleep(500);
        EXPECT_FALSE(program.Screenshot(QStringLiteral("backup-road-done-%1").arg(row)).isEmpty());
        ASSERT_TRUE(program.DismissWithReturn(*message)) << "the backup's message stayed";
        ASSERT_TRUE(WaitUntil([&] { return runsEnded() > endedBefore; }, 60000))
            << "the backup of row " << row << " did not end";
    }
    const QStringList backups = Entries(backupFolder);
    ASSERT_EQ(backups.size(), 2) << backups.join(QLatin1Char('|')).toStdString();
    for (const QString& backup : backups)
        EXPECT_FALSE(QDir(backupFolder + QLatin1Char('/') + backup).isEmpty()) << backup.toStdString();

    // the restore page lists both
    ASSERT_TRUE(program.Click(controls::NavigationButton(Page::Restore)));
    ASSERT_TRUE(WaitUntil([&] { return program.TraceHas(QStringLiteral("view 3")); }, 60000))
        << program.Trace().join(QLatin1Char('|')).toStdString();
    QThread::msleep(500);
    EXPECT_FALSE(program.Screenshot(QStringLiteral("restore-road-page")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dataFolder + QStringLiteral("/machine-state.json")));
    EXPECT_FALSE(QFileInfo::exists(dataFolder + QStringLiteral("/machine-restarts.json")));

    // the first backup: selected, restored, then the restart question answered "Ja"; then the program is
    // started again and does the same, a few times
    const QString restartsPath = dataFolder + QStringLiteral("/machine-restarts.json");
    const auto recordedRestarts = [&]
    {
        QFile restarts(restartsPath);
        if (!restarts.open(QIODevice::ReadOnly))
            return qsizetype(0);
        return QJsonDocument::fromJson(restarts.readAll())
            .object()
            .value(QStringLiteral("restarts"))
            .toArray()
            .size();
    };
    const int rounds = tray ? 4 : 1;
    for (int round = 1; round <= rounds; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        std::unique_ptr<ProgramUnderTest> again;
        if (round > 1)
        {
            QFile::remove(program.Home() + QStringLiteral("/trace-second.txt"));
            again = std::make_unique<ProgramUnderTest>(program);
            ASSERT_TRUE(again->Start());
            ASSERT_TRUE(again->WaitForWindow()) << again->Output().toStdString();
            ASSERT_TRUE(again->Click(controls::NavigationButton(Page::Restore)));
            ASSERT_TRUE(WaitUntil([&] { return again->TraceHas(QStringLiteral("view 3")); }, 60000))
                << again->Trace().join(QLatin1Char('|')).toStdString();
            QThread::msleep(500);
        }
        ProgramUnderTest& running = again ? *again : program;
        ASSERT_TRUE(running.Click(controls::kFirstBackup));
        QThread::msleep(300);
        ASSERT_TRUE(running.Click(controls::kRestoreButton));
        // first the engine's message that the driver was restored, answered with OK (Enter)
        const std::optional<QString> restored =
            running.WaitForWindowOfSize(running.Scaled(controls::kMessageSize), 60000);
        ASSERT_TRUE(restored.has_value()) << "no message after the restore";
        EXPECT_TRUE(QFileInfo::exists(dataFolder + QStringLiteral("/machine-state.json")));
        QThread::msleep(500);
        if (round == 1)
        {
            EXPECT_FALSE(running.Screenshot(QStringLiteral("restore-road-restored")).isEmpty());
        }
        ASSERT_TRUE(WaitUntil(
            [&]
            {
                running.Key(QStringLiteral("Return"));
                return WaitUntil([&] { return !running.VisibleWindows().contains(*restored); }, 10000);
            },
            60000))
            << "the restore's message stayed";
        // then the restart question
        const std::optional<QString> question =
            running.WaitForWindowOfSize(running.Scaled(controls::kMessageSize), 60000);
        ASSERT_TRUE(question.has_value()) << "no restart question";
        EXPECT_EQ(recordedRestarts(), round - 1);
        QThread::msleep(500);
        if (round == 1)
        {
            EXPECT_FALSE(running.Screenshot(QStringLiteral("restore-road-question")).isEmpty());
        }
        ASSERT_TRUE(running.Click(controls::kMessageYes, *question));
        ASSERT_TRUE(WaitUntil([&] { return recordedRestarts() == round; }, 60000))
            << "no restart was recorded";
        ASSERT_GE(running.WaitForExit(60000), 0) << "the program did not end for the restart";
    }
}
