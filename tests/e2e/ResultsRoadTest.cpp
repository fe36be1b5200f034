// The results road in the real program under a virtual X display, against the reference driver service: after
// the first scan the results page shows the outdated drivers; a right click on the first one and its menu's
// item ignores it, the saved scan says so, and it stays ignored through a restart of the program.
#include "Controls.h"
#include "XvfbHarness.h"

#include "drivers.pb.h"

#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// The first device row of the outdated grid on the results page.
const Control kFirstDevice = controls::ResultsDeviceRow(1);

// hardware identifier -> (ignore mark, offered version) of the saved scan; empty when it cannot be read.
std::map<std::string, std::pair<int, std::string>> SavedScan(const QString& dataFolder)
{
    QFile file(dataFolder + QStringLiteral("/config.bin"));
    std::map<std::string, std::pair<int, std::string>> devices;
    if (!file.open(QIODevice::ReadOnly))
        return devices;
    const QByteArray bytes = file.readAll();
    halvane::SystemInfo info;
    if (!info.ParseFromArray(bytes.constData(), static_cast<int>(bytes.size())))
        return devices;
    for (const auto& props : info.driverprops())
        devices[props.hardware_id()] = {props.device_ignore(), props.driver_newversion()};
    return devices;
}

int Ignored(const std::map<std::string, std::pair<int, std::string>>& devices)
{
    int ignored = 0;
    for (const auto& [id, device] : devices)
        ignored += device.first == 1;
    return ignored;
}
} // namespace

TEST(ResultsRoad, IgnoringTheFirstOutdatedDriverIsSavedAndSurvivesARestart)
{
    REQUIRE_XVFB_TOOLS();
    XvfbDisplay display;
    ASSERT_TRUE(display.Running());
    ReferenceService service;
    ASSERT_FALSE(service.Address().isEmpty());

    auto program = std::make_unique<ProgramUnderTest>(display, service.Address());
    const QString started = StartAndScanToResults(*program);
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();
    const QString dataFolder = program->DataFolder();
    ASSERT_TRUE(WaitUntil([&] { return !SavedScan(dataFolder).empty(); }));
    const auto before = SavedScan(dataFolder);
    EXPECT_EQ(Ignored(before), 0);
    QThread::msleep(500); // the page is painted
    EXPECT_FALSE(program->Screenshot(QStringLiteral("results-road-before")).isEmpty());

    // right click on the first device row, then, once the menu is open, its only item just below the pointer
    const QStringList windows = display.ViewableTopLevelWindows();
    ASSERT_TRUE(program->Click(kFirstDevice, QString(), 3));
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            const QStringList now = display.ViewableTopLevelWindows();
            return std::any_of(now.begin(), now.end(),
                               [&](const QString& id) { return !windows.contains(id); });
        },
        60000))
        << "the menu did not open";
    EXPECT_FALSE(program->Screenshot(QStringLiteral("results-road-menu")).isEmpty());
    ASSERT_TRUE(program->Click(kFirstDevice.Moved(QPoint(25, 12))));
    ASSERT_TRUE(WaitUntil([&] { return Ignored(SavedScan(dataFolder)) == 1; }, 60000))
        << "the saved scan has no ignored driver";
    const auto after = SavedScan(dataFolder);
    for (const auto& [id, device] : after)
    {
        if (device.first == 1)
        {
            EXPECT_FALSE(device.second.empty()) << id << " was not outdated";
        }
    }
    QThread::msleep(300);
    EXPECT_FALSE(program->Screenshot(QStringLiteral("results-road-ignored")).isEmpty());

    // the next start of the program keeps the mark
    auto second = std::make_unique<ProgramUnderTest>(*program);
    program->Kill();
    ASSERT_TRUE(second->Start());
    ASSERT_TRUE(second->WaitForWindow()) << second->Output().toStdString();
    QThread::msleep(1500);
    EXPECT_FALSE(second->Screenshot(QStringLiteral("results-road-restart")).isEmpty());
    second->Kill();
    EXPECT_EQ(Ignored(SavedScan(dataFolder)), 1);
}
