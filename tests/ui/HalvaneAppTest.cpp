// The application's start-up and exit in one process: switches, the instance gate, the first page and the
// first scan, the icon, and "SelectedSkin" in the registry file; a second start in the same session is turned
// away and writes nothing.
#include "FrameTestSupport.h"
#include "UiTestSupport.h"

#include "engine/DataStore.h"
#include "platform/UserRegistry.h"
#include "support/TempFolder.h"
#include "ui/app/HalvaneApp.h"
#include "ui/dialogs/MessageBox.h"
#include "ui/frame/FrameEngine.h"
#include "ui/frame/FrameParts.h"
#include "ui/frame/MainFrame.h"
#include "ui/views/PageView.h"

#include <QFile>
#include <gtest/gtest.h>

namespace
{
TEST(HalvaneApp, StartsWithAScanWithoutSavedScanAndWritesTheSkinAtExit)
{
    TempFolder session;
    const QString registryFile = session.FilePath(QStringLiteral("registry.ini"));
    std::vector<long long> waits;
    CHalvaneApp::Environment env;
    env.runtimeFolder = session.Path();
    env.tray = [] { return std::make_unique<FakeTrayBackend>(); };
    env.sleep = [&](long long seconds) { waits.push_back(seconds); };
    env.registryFile = registryFile;
    // the scan cannot reach a service here: its message is answered at once
    std::vector<QString> boxes;
    SetMessageBoxObserver(
        [&](const QString&, const QString& text, int) -> std::optional<int>
        {
            boxes.push_back(text);
            return 1;
        });

    {
        CHalvaneApp app(QStringLiteral("/Y:2 /SS"), env);
        ASSERT_TRUE(app.InitInstance());
        EXPECT_EQ(waits, (std::vector<long long>{2}));
        ASSERT_NE(app.MainFrame(), nullptr);
        CMainFrame& frame = *app.MainFrame();
        EXPECT_TRUE(frame.isVisible());
        EXPECT_EQ(FrameCommands(), static_cast<IFrameCommands*>(&frame));
        ASSERT_NE(frame.Page(), nullptr);
        EXPECT_EQ(frame.Page()->ViewId(), kViewScanProgress);
        EXPECT_EQ(app.SelectedSkin(), 1);
        EXPECT_EQ(frame.Tray()->MenuDefaultItem(), kCmdHideToTray);

        // the scan starts once the event loop runs and ends on a page of its own
        ASSERT_TRUE(SpinUntil([&] { return frame.IsBusy(); }));
        ASSERT_TRUE(SpinUntil([&] { return !frame.IsBusy() && RunningWorkers() == 0; }));
        EXPECT_TRUE(frame.Page()->ViewId() == kViewResults || frame.Page()->ViewId() == kViewHome);

        // a second start in the same session: turned away, and it writes nothing
        CHalvaneApp second(QString(), env);
        EXPECT_FALSE(second.InitInstance());
        EXPECT_EQ(second.MainFrame(), nullptr);
        EXPECT_EQ(second.ExitInstance(), 0);
        EXPECT_FALSE(QFile::exists(registryFile));

        // and the first one came forward
        frame.OnHideToTray();
        CHalvaneApp third(QString(), env);
        EXPECT_FALSE(third.InitInstance());
        EXPECT_TRUE(SpinUntil([&] { return frame.isVisible(); }));

        EXPECT_EQ(app.ExitInstance(), 0);
    }
    SetMessageBoxObserver(nullptr);
    platform::UserRegistry registry(registryFile);
    EXPECT_EQ(registry.ReadDword(CHalvaneApp::kSettingsKey, QStringLiteral("SelectedSkin")), 1u);
}

// The registry file that cannot be written at exit (a file where its folder should be): the program ends all
// the same, and standard error says which file, why, and what is lost.
TEST(HalvaneApp, ARegistryFileThatCannotBeWrittenAtExitIsSaid)
{
    TempFolder session;
    session.Write(QStringLiteral("file"), "no folder");
    const QString registryFile = session.FilePath(QStringLiteral("file/registry.ini"));
    CHalvaneApp::Environment env;
    env.runtimeFolder = session.Path();
    env.tray = [] { return std::make_unique<FakeTrayBackend>(); };
    env.sleep = [](long long) {};
    env.registryFile = registryFile;
    SetMessageBoxObserver([](const QString&, const QString&, int) -> std::optional<int> { return 1; });
    QString errors;
    {
        CHalvaneApp app(QString(), env);
        ASSERT_TRUE(app.InitInstance());
        ASSERT_NE(app.MainFrame(), nullptr);
        CMainFrame& frame = *app.MainFrame();
        ASSERT_TRUE(SpinUntil([&] { return !frame.IsBusy() && RunningWorkers() == 0; }));
        testing::internal::CaptureStderr();
        EXPECT_EQ(app.ExitInstance(), 0);
        errors = QString::fromStdString(testing::internal::GetCapturedStderr());
    }
    SetMessageBoxObserver(nullptr);
    EXPECT_TRUE(
        errors.contains(QStringLiteral("Brenvik Drivers: the registry file %1 cannot be written: Not a "
                                       "directory; the window's look (\"SelectedSkin\") is not kept\n")
                            .arg(registryFile)))
        << errors.toStdString();
}

TEST(HalvaneApp, AddressesOfTheMakersPages)
{
    EXPECT_TRUE(CHalvaneApp::DownloadPageAddress().endsWith(QStringLiteral("/redirect/getdrivers")));
    EXPECT_TRUE(CMainFrame::OnlineHelpAddress().endsWith(QStringLiteral("/de/drivers/help/")));
}
} // namespace
