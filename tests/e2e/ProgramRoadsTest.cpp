// The real program under a virtual X display, against the reference driver service: a first start scans and
// shows the results; the scan button scans again; "Hilfe" opens the help file (or tells why not); a second
// start brings the first forward and ends.
#include "Controls.h"
#include "XvfbHarness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>

namespace
{

int Count(const QStringList& lines, const QString& line)
{
    return static_cast<int>(lines.count(line));
}

class ProgramRoads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_XVFB_TOOLS();
        display = std::make_unique<XvfbDisplay>();
        ASSERT_TRUE(display->Running()) << "Xvfb did not start";
        service = std::make_unique<ReferenceService>();
        ASSERT_FALSE(service->Address().isEmpty()) << "the reference driver service did not start";
    }
    std::unique_ptr<XvfbDisplay> display;
    std::unique_ptr<ReferenceService> service;
};

TEST_F(ProgramRoads, AFirstStartScansToItsEndAndShowsTheResults)
{
    ProgramUnderTest program(*display, service->Address());
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.WaitForWindow()) << program.Output().toStdString();
    EXPECT_FALSE(program.Screenshot(QStringLiteral("first-start")).isEmpty());

    // no saved scan: the scan progress page, the scan, then the results
    ASSERT_TRUE(WaitUntil([&] { return ScannedToResults(program.Trace(), 1); }, 120000))
        << program.Trace().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(program.Trace().constFirst(), QStringLiteral("view 0"));
    EXPECT_TRUE(QFileInfo::exists(program.DataFolder() + QStringLiteral("/config.bin")));
    EXPECT_TRUE(program.ReadConfigIni().contains("[General Configuration]"));
    EXPECT_TRUE(program.IsWindowViewable());
    EXPECT_FALSE(program.Screenshot(QStringLiteral("after-first-scan")).isEmpty());
    EXPECT_TRUE(program.Running());
}

TEST_F(ProgramRoads, TheScanButtonScansAgain)
{
    ProgramUnderTest program(*display, service->Address());
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.WaitForWindow());
    ASSERT_TRUE(WaitUntil([&] { return ScannedToResults(program.Trace(), 1); }, 120000));

    ASSERT_TRUE(program.Click(controls::kScanButton));
    ASSERT_TRUE(WaitUntil([&] { return ScannedToResults(program.Trace(), 2); }, 120000))
        << program.Trace().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(program.Screenshot(QStringLiteral("after-scan-button")).isEmpty());
}

// "Hilfe", the rightmost button of the bottom bar, opens the compiled help file beside the program, at 96 DPI
// and at 144 DPI, where the window is larger and the bar keeps its pixels at its bottom right.
TEST_F(ProgramRoads, TheHelpButtonOpensTheHelpFileBesideTheProgram)
{
    const QString help = QStringLiteral(BRENVIK_BINARY_DIR "/bin/Drivers.chm");
    QFile file(help);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.read(4), QByteArray("ITSF"));
    for (const char* dpi : {"96", "144"})
    {
        SCOPED_TRACE(dpi);
        XvfbDisplay screen(1600, 1000); // room for the window at 144 DPI
        ASSERT_TRUE(screen.Running());
        ProgramUnderTest program(screen, service->Address());
        program.SetVariable(QStringLiteral("QT_FONT_DPI"), QString::fromLatin1(dpi));
        const QString failed = StartAndScanToResults(program);
        ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
        ASSERT_EQ(program.Dpi(), QString::fromLatin1(dpi).toInt());
        ASSERT_TRUE(program.Opened().isEmpty());
        ASSERT_TRUE(program.Click(controls::kHelpButton));
        ASSERT_TRUE(WaitUntil([&] { return !program.Opened().isEmpty(); }, 60000))
            << "nothing was opened: "
            << program.Screenshot(QStringLiteral("help-button-%1dpi").arg(dpi)).toStdString();
        EXPECT_EQ(program.Opened(), QStringList{help});
        EXPECT_TRUE(program.Running());
    }
}

// A help file the desktop cannot open, and a desktop without an opener, are told in a message box; the
// program goes on.
TEST_F(ProgramRoads, AHelpFileThatCannotBeOpenedIsTold)
{
    ProgramUnderTest program(*display, service->Address());
    const QString failed = StartAndScanToResults(program);
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    const struct
    {
        const char* what;
        std::function<void()> spoil;
    } cases[] = {
        {"opener-fails", [&] { program.SetOpenerExit(3); }},
        {"no-opener", [&] { program.RemoveOpener(); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.spoil();
        ASSERT_TRUE(program.Click(controls::kHelpButton));
        // the box grows with the help file's path
        const std::optional<QString> message = program.WaitForDialog(60000);
        ASSERT_TRUE(message.has_value()) << "the failure was not told";
        QThread::msleep(500);
        EXPECT_FALSE(
            program.Screenshot(QStringLiteral("help-not-opened-") + QLatin1String(c.what)).isEmpty());
        ASSERT_TRUE(program.DismissWithReturn(*message)) << "the message stayed";
        EXPECT_TRUE(program.Running());
    }
    // the failing opener was given the help file; the missing one nothing
    EXPECT_EQ(program.Opened(), QStringList{QStringLiteral(BRENVIK_BINARY_DIR "/bin/Drivers.chm")});
}

TEST_F(ProgramRoads, ASecondStartBringsTheFirstForwardAndEndsWritingNothing)
{
    ProgramUnderTest first(*display, service->Address());
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(first.WaitForWindow());
    ASSERT_TRUE(WaitUntil([&] { return ScannedToResults(first.Trace(), 1); }, 120000));
    const QByteArray settings = first.ReadConfigIni();
    const QStringList configFiles =
        QDir(first.ConfigFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    ProgramUnderTest second(first);
    ASSERT_TRUE(second.Start());
    // its own status and a line of its own: whoever started it learns that nothing of this start was used
    EXPECT_EQ(second.WaitForExit(), 3) << second.Output().toStdString();
    EXPECT_TRUE(second.Output().contains("was already running in this session and was brought to the front"))
        << second.Output().toStdString();
    EXPECT_TRUE(second.Trace().isEmpty()); // no window, not even the splash, and no page
    ASSERT_TRUE(WaitUntil([&] { return first.TraceHas(QStringLiteral("instance-signal")); }, 60000));
    EXPECT_TRUE(first.IsWindowViewable());
    EXPECT_TRUE(first.Running());
    EXPECT_EQ(first.ReadConfigIni(), settings);
    EXPECT_EQ(QDir(first.ConfigFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), configFiles);
    EXPECT_EQ(Count(first.Trace(), QStringLiteral("exit")), 0);
    EXPECT_FALSE(first.Screenshot(QStringLiteral("after-second-start")).isEmpty());
}

TEST_F(ProgramRoads, TheIconAppearsInATrayHostAndADoubleClickHidesAndShowsTheWindow)
{
    if (!display->StartTrayHost())
        GTEST_SKIP() << "no tray host (trayer) on this machine";
    ProgramUnderTest program(*display, service->Address());
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.WaitForWindow());
    ASSERT_TRUE(WaitUntil([&] { return ScannedToResults(program.Trace(), 1); }, 120000));
    // the tray host places an icon after it embedded it: the place counts once two looks agree
    std::optional<QPoint> icon;
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            const std::optional<QPoint> before = icon;
            icon = display->TrayIconOf(QStringLiteral("Brenvik Drivers"));
            if (!icon || icon != before)
                return false;
            QThread::msleep(200);
            return display->TrayIconOf(QStringLiteral("Brenvik Drivers")) == icon;
        }))
        << "the icon did not appear in the tray host";
    EXPECT_FALSE(display->Screenshot(QStringLiteral("tray-icon")).isEmpty());

    // under load the two clicks may come too far apart to make a double click (two single clicks do nothing):
    // then the double click is given again
    const auto doubleClickUntil = [&](bool viewable)
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            if (!display->ClickOnScreen(*icon, 1, 2))
                return false;
            if (WaitUntil([&] { return program.IsWindowViewable() == viewable; }, 30000))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(doubleClickUntil(false)) << "a double click did not hide it";
    EXPECT_TRUE(doubleClickUntil(true)) << "a double click did not bring it back";
    EXPECT_TRUE(program.Running());

    // the icon's menu: its last item "Beenden" ends the program, which writes its look into the registry file
    // the menu's keys go to it only once it is open
    const int windows = static_cast<int>(program.VisibleWindows().size());
    ASSERT_TRUE(display->ClickOnScreen(*icon, 3, 1));
    ASSERT_TRUE(WaitUntil([&] { return program.VisibleWindows().size() > windows; }, 60000))
        << "the icon's menu did not open";
    QThread::msleep(300);
    EXPECT_FALSE(display->Screenshot(QStringLiteral("tray-menu")).isEmpty());
    ASSERT_TRUE(display->Run(QStringLiteral("xdotool"),
                             {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100"),
                              QStringLiteral("Up"), QStringLiteral("Return")}));
    EXPECT_EQ(program.WaitForExit(), 0) << program.Output().toStdString();
    EXPECT_TRUE(program.TraceHas(QStringLiteral("exit")));
    QFile registry(program.ConfigFolder() + QStringLiteral("/Brenvik Drivers/registry.ini"));
    ASSERT_TRUE(registry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(registry.readAll().contains("SelectedSkin=dword:00000001"));
}
} // namespace
