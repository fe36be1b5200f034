// The program and its display: without one it says so in one line and ends with its own status instead of
// Qt's abort; a start in place for Qt's scale factors waits for an X server that is not (yet) taking
// connections, as one that resets itself after losing its last client does not for a moment.
#include "XvfbHarness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace
{
const QString kProgram = QStringLiteral(BRENVIK_BINARY_DIR "/bin/brenvik-drivers");

QProcessEnvironment ProgramEnvironment(const TempFolder& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.Path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.Path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.Path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.Path() + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("BRENVIK_TRACE_FILE"), home.Path() + QStringLiteral("/trace.txt"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("DISPLAY"));
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               asan.isEmpty() ? QStringLiteral("detect_leaks=0") : asan + QStringLiteral(":detect_leaks=0"));
    return env;
}

// A display number no server uses now, away from those Xvfb's -displayfd hands out first.
int UnusedDisplayNumber()
{
    for (;;)
    {
        const int number = 600 + static_cast<int>(QRandomGenerator::global()->bounded(3000));
        if (!QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)) &&
            !QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
            return number;
    }
}

void Stop(QProcess& process)
{
    if (process.state() != QProcess::NotRunning)
    {
        process.kill();
        process.waitForFinished(5000);
    }
}
} // namespace

TEST(DisplayStart, WithoutADisplayTheProgramSaysSoAndEndsWithItsOwnStatus)
{
    struct Case
    {
        const char* name;
        QString display; // empty: not set
        const char* said;
    };
    const Case cases[] = {
        {"no display named", QString(),
         "Brenvik Drivers: no display to show the window on: DISPLAY and WAYLAND_DISPLAY are not set"},
        {"a display that is not there", QStringLiteral(":%1").arg(UnusedDisplayNumber()),
         "cannot be reached (the display refuses the connection or is not there)"},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        TempFolder home;
        QProcessEnvironment env = ProgramEnvironment(home);
        if (!row.display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), row.display);
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(kProgram, {});
        ASSERT_TRUE(program.waitForFinished(30000));
        const QString output = QString::fromLocal8Bit(program.readAll());
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(program.exitCode(), 4) << output.toStdString();
        EXPECT_TRUE(output.contains(QString::fromLatin1(row.said))) << output.toStdString();
        // one line of its own, not Qt's, with the program's prefix
        EXPECT_EQ(output.count(QLatin1Char('\n')), 1) << output.toStdString();
        EXPECT_TRUE(output.startsWith(QStringLiteral("Brenvik Drivers: "))) << output.toStdString();
        EXPECT_FALSE(output.contains(QStringLiteral("qt.qpa"))) << output.toStdString();
        // nothing was started: no data folder, no settings
        EXPECT_FALSE(QFileInfo::exists(home.Path() + QStringLiteral("/data/Brenvik Drivers/config.ini")));
    }
}

TEST(DisplayStart, AStartInPlaceWaitsForItsDisplay)
{
    REQUIRE_XVFB_TOOLS();
    TempFolder home;
    const int number = UnusedDisplayNumber();
    QProcessEnvironment env = ProgramEnvironment(home);
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(number));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // the program started again in place for a scale factor, as its first start leaves it
    env.insert(QStringLiteral("BRENVIK_GIVEN_FONT_DPI"), QString());
    env.insert(QStringLiteral("QT_FONT_DPI"), QStringLiteral("120"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(kProgram, {});
    ASSERT_TRUE(program.waitForStarted(10000));

    // the display comes a moment later, as a server that was resetting takes connections again
    program.waitForFinished(1500);
    ASSERT_EQ(program.state(), QProcess::Running) << program.readAll().toStdString();
    QProcess server;
    server.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(number), QStringLiteral("-nolisten"),
                                          QStringLiteral("tcp"), QStringLiteral("-noreset")});
    ASSERT_TRUE(server.waitForStarted(10000));

    const bool shown = WaitUntil(
        [&]
        {
            QFile trace(home.Path() + QStringLiteral("/trace.txt"));
            return program.state() != QProcess::Running ||
                   (trace.open(QIODevice::ReadOnly) && trace.readAll().contains("shown"));
        },
        60000);
    const QString output = QString::fromLocal8Bit(program.readAll());
    EXPECT_TRUE(shown) << output.toStdString();
    EXPECT_EQ(program.state(), QProcess::Running) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("cannot be reached"))) << output.toStdString();
    Stop(program);
    Stop(server);
}
