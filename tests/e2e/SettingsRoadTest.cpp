// The settings road in the real program under a virtual X display: the download folder and the proxy are
// changed on the settings page and saved; config.ini holds them, and the next start of the program reads them
// back (it saves them again as it read them).
#include "Controls.h"
#include "XvfbHarness.h"

#include <QDir>
#include <QThread>
#include <gtest/gtest.h>

namespace
{
const Control kSettingsButton = controls::NavigationButton(controls::Page::Settings);

bool Holds(const QByteArray& ini, const QByteArray& line)
{
    return ini.split('\n').contains(line) || ini.split('\n').contains(line + '\r');
}
} // namespace

TEST(SettingsRoad, TheDownloadFolderAndTheProxySavedOnTheSettingsPageAreInConfigIniAfterARestart)
{
    REQUIRE_XVFB_TOOLS();
    XvfbDisplay display;
    ASSERT_TRUE(display.Running());
    ReferenceService service;
    ASSERT_FALSE(service.Address().isEmpty());

    auto program = std::make_unique<ProgramUnderTest>(display, service.Address());
    const QString started = StartAndScanToResults(*program);
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();
    const QString folder = program->Home() + QStringLiteral("/Pakete neu");
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_FALSE(Holds(program->ReadConfigIni(), "Download Location=" + folder.toUtf8()));

    ASSERT_TRUE(program->Click(kSettingsButton));
    ASSERT_TRUE(WaitUntil([&] { return program->TraceHas(QStringLiteral("view 5")); }, 60000))
        << program->Trace().join(QLatin1Char('|')).toStdString();
    QThread::msleep(500); // the page is painted
    EXPECT_FALSE(program->Screenshot(QStringLiteral("settings-road-page")).isEmpty());

    // the download folder: replace the text
    ASSERT_TRUE(program->Click(controls::kDownloadFolderEdit));
    ASSERT_TRUE(program->Key(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(program->Type(folder));
    // the proxy: switch it on, server and port
    ASSERT_TRUE(program->Click(controls::kUseProxyBox));
    QThread::msleep(200);
    ASSERT_TRUE(program->Click(controls::kProxyServerEdit));
    ASSERT_TRUE(program->Key(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(program->Type(QStringLiteral("proxy.brenvik.test")));
    ASSERT_TRUE(program->Click(controls::kProxyPortEdit));
    ASSERT_TRUE(program->Key(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(program->Type(QStringLiteral("3128")));
    QThread::msleep(300);
    EXPECT_FALSE(program->Screenshot(QStringLiteral("settings-road-typed")).isEmpty());
    ASSERT_TRUE(program->Click(controls::kSaveButton));
    const auto saved = [&](const ProgramUnderTest& p)
    {
        const QByteArray ini = p.ReadConfigIni();
        return Holds(ini, "Download Location=" + folder.toUtf8()) && Holds(ini, "Proxy Enabled=1") &&
               Holds(ini, "Proxy Server Url=proxy.brenvik.test") && Holds(ini, "Proxy Server Port=3128");
    };
    ASSERT_TRUE(WaitUntil([&] { return saved(*program); }, 60000)) << program->ReadConfigIni().toStdString();
    QThread::msleep(300);
    EXPECT_FALSE(program->Screenshot(QStringLiteral("settings-road-saved")).isEmpty());

    // the next start reads them: its settings page shows them and its own saves keep them
    auto second = std::make_unique<ProgramUnderTest>(*program);
    program->Kill();
    ASSERT_TRUE(second->Start());
    ASSERT_TRUE(second->WaitForWindow()) << second->Output().toStdString();
    ASSERT_TRUE(second->Click(kSettingsButton));
    ASSERT_TRUE(WaitUntil([&] { return second->TraceHas(QStringLiteral("view 5")); }, 60000))
        << second->Trace().join(QLatin1Char('|')).toStdString();
    QThread::msleep(500);
    EXPECT_FALSE(second->Screenshot(QStringLiteral("settings-road-restart")).isEmpty());
    second->Kill();
    EXPECT_TRUE(saved(*second)) << second->ReadConfigIni().toStdString();
}
