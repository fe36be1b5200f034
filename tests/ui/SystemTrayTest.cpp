// The notification-area icon's state machine over a recording backend: adding, failing, coming back after the
// notification area returns, removing, the default item and the mouse input.
#include "FrameTestSupport.h"

#include "ui/frame/SystemTray.h"

#include <QAction>
#include <QMenu>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <functional>

namespace
{
class RecordingTarget final : public ITrayTarget
{
public:
    void PostTrayCommand(int command) override { commands.push_back(command); }
    bool IsScanCommandEnabled() const override { return scanEnabled; }
    void BringToForeground() override { ++foreground; }
    std::vector<int> commands;
    bool scanEnabled = true;
    int foreground = 0;
};

struct Tray
{
    explicit Tray(bool addSucceeds = true)
    {
        auto owned = std::make_unique<FakeTrayBackend>();
        backend = owned.get();
        backend->addSucceeds = addSucceeds;
        tray = std::make_unique<CSystemTray>(std::move(owned));
    }
    FakeTrayBackend* backend;
    std::unique_ptr<CSystemTray> tray;
    RecordingTarget target;
};

TEST(SystemTray, CreateAddsTheIconWithItsTip)
{
    Tray t;
    EXPECT_TRUE(t.tray->Create(&t.target, QStringLiteral("Brenvik Drivers"), QIcon(), 803, false));
    EXPECT_EQ(t.backend->adds, 1);
    EXPECT_FALSE(t.tray->IsHidden());
    EXPECT_FALSE(t.tray->IsRemoved());
    EXPECT_FALSE(t.tray->IsShowPending());
    EXPECT_EQ(t.backend->menu, t.tray->Menu());
}

TEST(SystemTray, ALongTipIsCutTo127Characters)
{
    Tray t;
    t.tray->Create(&t.target, QString(300, QLatin1Char('x')), QIcon(), 803, false);
    EXPECT_EQ(t.backend->lastTip.size(), 127);
}

TEST(SystemTray, AFailedAddWaitsForTheNotificationAreaToComeBack)
{
    Tray t(false);
    EXPECT_FALSE(t.tray->Create(&t.target, QStringLiteral("tip"), QIcon(), 803, false));
    EXPECT_TRUE(t.tray->IsHidden());
    EXPECT_TRUE(t.tray->IsRemoved());
    EXPECT_TRUE(t.tray->IsShowPending());

    t.backend->addSucceeds = true;
    t.tray->OnShellRestarted();
    EXPECT_EQ(t.backend->adds, 2);
    EXPECT_FALSE(t.tray->IsHidden());
    EXPECT_FALSE(t.tray->IsShowPending());
    EXPECT_FALSE(t.tray->IsRemoved());
}

TEST(SystemTray, AnIconWithoutAreaIsAddedByItselfOnceAnAreaAppears)
{
    Tray t(false);
    t.backend->available = false;
    EXPECT_FALSE(t.tray->Create(&t.target, QStringLiteral("tip"), QIcon(), 803, false));
    EXPECT_FALSE(t.tray->IconShown());
    int added = 0;
    QObject::connect(t.tray.get(), &CSystemTray::IconAdded, [&] { ++added; });
    const auto runEventsFor = [](int ms, const std::function<bool()>& until = {})
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms && !(until && until()))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    // the watch looks now and then; no area yet: nothing is added
    runEventsFor(CSystemTray::kAreaPollMs + 300);
    EXPECT_EQ(t.backend->adds, 1);
    EXPECT_FALSE(t.tray->IconShown());

    t.backend->available = t.backend->addSucceeds = true;
    // the next look finds it (at most a minute: a safety net only)
    runEventsFor(60000, [&] { return added > 0; });
    EXPECT_EQ(added, 1);
    EXPECT_TRUE(t.tray->IconShown());
    EXPECT_EQ(t.backend->adds, 2);
    // once it is there the watch stops
    runEventsFor(CSystemTray::kAreaPollMs + 300);
    EXPECT_EQ(t.backend->adds, 2);
}

TEST(SystemTray, AHiddenIconIsNotAddedAgain)
{
    Tray t;
    EXPECT_TRUE(t.tray->Create(&t.target, QStringLiteral("tip"), QIcon(), 803, true));
    EXPECT_EQ(t.backend->adds, 0);
    t.tray->OnSettingChange(47);
    t.tray->OnShellRestarted();
    EXPECT_EQ(t.backend->adds, 0);
}

TEST(SystemTray, AWorkAreaChangeAddsAShownIconAgain)
{
    Tray t;
    t.tray->Create(&t.target, QStringLiteral("tip"), QIcon(), 803, false);
    t.tray->OnSettingChange(1); // another setting: nothing
    EXPECT_EQ(t.backend->adds, 1);
    t.tray->OnSettingChange(47);
    EXPECT_EQ(t.backend->adds, 2);
}

TEST(SystemTray, RemoveDeletesOnceAndTheIconStaysRemoved)
{
    Tray t;
    t.tray->Create(&t.target, QStringLiteral("tip"), QIcon(), 803, false);
    EXPECT_TRUE(t.tray->RemoveIcon());
    EXPECT_TRUE(t.tray->RemoveIcon()); // already removed: the backend is not asked again
    EXPECT_EQ(t.backend->deletes, 1);
    t.tray->OnShellRestarted();
    EXPECT_EQ(t.backend->adds, 1);
}

TEST(SystemTray, RemoveBeforeCreateAsksNothing)
{
    Tray t;
    EXPECT_TRUE(t.tray->RemoveIcon());
    EXPECT_EQ(t.backend->deletes, 0);
}

TEST(SystemTray, MouseInputOfAnotherIconOrWithoutTargetDoesNothing)
{
    Tray t;
    EXPECT_EQ(t.tray->OnIconNotify(803, kTrayLeftDoubleClick), 0); // not created: no target
    t.tray->Create(&t.target, QStringLiteral("tip"), QIcon(), 803, false);
    EXPECT_EQ(t.tray->OnIconNotify(804, kTrayLeftDoubleClick), 0);
    EXPECT_EQ(t.tray->OnIconNotify(803, 0x201), 1); // other mouse messages: handled, no action
    EXPECT_TRUE(t.target.commands.empty());
}

TEST(SystemTray, DoubleClickIssuesTheDefaultItem)
{
    Tray t;
    t.tray->Create(&t.target, QStringLiteral("tip"), QIcon(), 803, false);
    // the initial default is the first position: "Öffnen"
    EXPECT_EQ(t.tray->OnIconNotify(803, kTrayLeftDoubleClick), 1);
    t.tray->SetMenuDefaultItem(kCmdHideToTray, false);
    t.tray->OnIconNotify(803, kTrayLeftDoubleClick);
    t.tray->SetMenuDefaultItem(3, true); // by position: "Beenden"
    t.tray->OnIconNotify(803, kTrayLeftDoubleClick);
    EXPECT_EQ(t.target.commands, (std::vector<int>{kCmdOpenFromTray, kCmdHideToTray, kCmdExit}));
    EXPECT_EQ(t.target.foreground, 3);
}

TEST(SystemTray, MenuChoicesReachTheTarget)
{
    Tray t;
    t.tray->Create(&t.target, QStringLiteral("tip"), QIcon(), 803, false);
    for (QAction* action : t.tray->Menu()->actions())
        if (!action->isSeparator())
            action->trigger();
    EXPECT_EQ(t.target.commands, (std::vector<int>{kCmdOpenFromTray, kCmdScan, kCmdExit}));
}

TEST(SystemTray, RightClickPreparesAndShowsTheMenu)
{
    Tray t;
    t.tray->Create(&t.target, QStringLiteral("tip"), QIcon(), 803, false);
    t.tray->SetMenuDefaultItem(kCmdOpenFromTray, false);
    t.target.scanEnabled = false;
    EXPECT_EQ(t.tray->OnIconNotify(803, kTrayRightButtonUp), 1);
    EXPECT_EQ(t.backend->menusShown, 1);
    QMenu* menu = t.tray->Menu();
    EXPECT_EQ(menu->defaultAction(), menu->actions()[0]);
    EXPECT_FALSE(menu->actions()[1]->isEnabled());

    // the menu paints
    EXPECT_FALSE(menu->grab().toImage().isNull());
}

TEST(SystemTray, SettingTheSameDefaultAgainChangesNothing)
{
    Tray t;
    EXPECT_TRUE(t.tray->SetMenuDefaultItem(0, true)); // the stored values
    int item = -1;
    bool byPosition = false;
    t.tray->GetMenuDefaultItem(item, byPosition);
    EXPECT_EQ(item, 0);
    EXPECT_TRUE(byPosition);
    EXPECT_FALSE(t.tray->SetMenuDefaultItem(40004, false)); // no menu yet
    t.tray->GetMenuDefaultItem(item, byPosition);
    EXPECT_EQ(item, 40004);
}
} // namespace
