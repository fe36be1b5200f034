// The scripts a new user runs: scripts/run.sh builds the "program" target and runs scripts/start.sh, which
// starts the reference driver service with the catalog it is given and scans against it.
#include "support/DesktopEntry.h"
#include "support/ScriptProgram.h"
#include "support/TempFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace
{

// What building the "program" target would build: the build's targets it goes through, asked of make without
// building anything.
TEST(Scripts, TheProgramTargetBuildsTheProgramItsToolsAndItsHelpButNoTest)
{
    if (!QFileInfo::exists(QStringLiteral(BRENVIK_BINARY_DIR "/Makefile")))
        GTEST_SKIP() << "the build was not made with Makefiles";
    QProcess make;
    make.setProcessChannelMode(QProcess::MergedChannels);
    make.start(QStringLiteral("cmake"),
               {QStringLiteral("--build"), QStringLiteral(BRENVIK_BINARY_DIR), QStringLiteral("--target"),
                QStringLiteral("program"), QStringLiteral("--"), QStringLiteral("--dry-run")});
    ASSERT_TRUE(make.waitForFinished(60000));
    const QString output = QString::fromUtf8(make.readAll());
    ASSERT_EQ(make.exitCode(), 0) << output.toStdString();
    QSet<QString> targets;
    const QRegularExpression target(QStringLiteral("CMakeFiles/([A-Za-z0-9_.+-]+)\\.dir/build\\.make"));
    for (auto match = target.globalMatch(output); match.hasNext();)
        targets.insert(match.next().captured(1));

    for (const char* needed : {"brenvik-drivers", "brenvik-scan", "driver-service", "schtasks", "help-file"})
        EXPECT_TRUE(targets.contains(QString::fromLatin1(needed))) << needed;
    for (const QString& built : targets)
        EXPECT_FALSE(built.endsWith(QStringLiteral("_tests")) || built == QStringLiteral("testsupport") ||
                     built.startsWith(QStringLiteral("fuzz")) || built == QStringLiteral("picturegen"))
            << built.toStdString();
}

// scripts/start.sh without a display: the console scan against the reference service, which answers from the
// catalog of BRENVIK_CATALOG (given relative to the current folder) and serves the packages of
// BRENVIK_PACKAGES; BRENVIK_MACHINE, relative too, is the image scanned.
TEST(Scripts, StartServesTheCatalogAndThePackagesItIsGiven)
{
    for (const char* tool : {"driver-service", "brenvik-scan"})
        if (!QFileInfo(QStringLiteral(BRENVIK_BINARY_DIR "/bin/") + QLatin1String(tool)).isExecutable())
            GTEST_SKIP() << tool << " is not built";
    TempFolder folder;
    // one newer driver for the sample machine's Intel graphics, which the sample catalog offers in another
    // version
    folder.Write(QStringLiteral("own/catalog.json"),
                 R"({"drivers": {"PCI\\VEN_8086&DEV_4680&SUBSYS_7D251462&REV_0C": {"driverId": "99001",
                     "date": "2031-01-02", "version": "99.0.0.1", "package": "99001_setup.exe"}}})");
    folder.Write(QStringLiteral("packages/99001_setup.exe"), "MZ");
    const QString missing = folder.FilePath(QStringLiteral("nosuch"));
    // the sample machine in a folder of its own: a path resolved from elsewhere finds no image and exits 1
    ASSERT_TRUE(
        CopyFolder(QStringLiteral(BRENVIK_SOURCE_DIR "/resources/machine"), folder.FilePath(QStringLiteral("img"))));
    const struct
    {
        QString catalog;
        QString packages;
        QString machine;
        int exitCode;
        QString says;
    } cases[] = {
        {QStringLiteral("own/catalog.json"), QString(), QString(), 0,
         QStringLiteral("-> 99.0.0.1 (2031-01-02)")},
        {folder.FilePath(QStringLiteral("own/catalog.json")), QStringLiteral("packages"), QString(), 0,
         QStringLiteral("Outdated drivers (1)")},
        {QStringLiteral("own/catalog.json"), QString(), QStringLiteral("img"), 0,
         QStringLiteral("Outdated drivers (1)")},
        {QStringLiteral("own/catalog.json"), QStringLiteral("nosuch"), QString(), 1,
         missing + QStringLiteral(" is not a folder")},
        {QStringLiteral("nosuch/catalog.json"), QString(), QString(), 1,
         missing + QStringLiteral("/catalog.json: cannot be read")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE((c.catalog + QLatin1Char(' ') + c.packages).toStdString());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), folder.Path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), folder.FilePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.FilePath(QStringLiteral("config")));
        env.insert(QStringLiteral("BUILD_DIR"), QStringLiteral(BRENVIK_BINARY_DIR));
        env.insert(QStringLiteral("BRENVIK_CATALOG"), c.catalog);
        env.insert(QStringLiteral("BRENVIK_PACKAGES"), c.packages);
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "BRENVIK_MACHINE", "BRENVIK_SERVICE"})
            env.remove(QString::fromLatin1(name));
        if (!c.machine.isEmpty())
            env.insert(QStringLiteral("BRENVIK_MACHINE"), c.machine);
        QProcess start;
        start.setProcessEnvironment(env);
        start.setWorkingDirectory(folder.Path());
        start.setProcessChannelMode(QProcess::MergedChannels);
        start.start(QStringLiteral("bash"), {QStringLiteral(BRENVIK_SOURCE_DIR "/scripts/start.sh")});
        ASSERT_TRUE(start.waitForFinished(120000));
        const QString output = QString::fromUtf8(start.readAll());
        EXPECT_EQ(start.exitCode(), c.exitCode) << output.toStdString();
        EXPECT_TRUE(output.contains(c.says)) << output.toStdString();
        // the sample catalog's offer for that device is not made
        EXPECT_FALSE(output.contains(QStringLiteral("31.0.101.5382"))) << output.toStdString();
    }
}
// scripts/start.sh with a display: it says which machine image the window looks after, and when the window it
// starts finds one of the program already running (which comes to the front and keeps its own image, catalog
// and service), it says that the image, catalog and service it printed were not used. A BRENVIK_MACHINE that
// names a file gets a hint that it must name the folder holding machine.json. The window is a stand-in that
// ends as the real one does and writes down the image it was given.
TEST(Scripts, StartSaysWhichImageTheWindowLooksAfterAndWhenAnotherWindowKeptItsOwn)
{
    if (!QFileInfo(QStringLiteral(BRENVIK_BINARY_DIR "/bin/driver-service")).isExecutable())
        GTEST_SKIP() << "driver-service is not built";
    TempFolder folder;
    const QString bin = folder.FilePath(QStringLiteral("build/bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QFile::link(QStringLiteral(BRENVIK_BINARY_DIR "/bin/driver-service"),
                            bin + QStringLiteral("/driver-service")));
    folder.Write(QStringLiteral("laptop/machine.json"), "{}");
    // as the script makes it whole, links resolved
    const QString image = QFileInfo(folder.FilePath(QStringLiteral("laptop"))).canonicalFilePath();
    const QString sample = QStringLiteral(BRENVIK_SOURCE_DIR "/resources/machine");
    const QString notUsed = QStringLiteral(
        "A window of Brenvik Drivers was already running and was brought to the front. It keeps the machine image, "
        "catalog and service it was started with: the image, catalog and service above were not used.");
    const struct
    {
        const char* what;
        int windowStatus; // how the stand-in window ends
        QString machine;  // BRENVIK_MACHINE as given (relative to the folder); empty: unset
        int exitCode;
        QStringList says;
        QStringList saysNot;
    } cases[] = {
        {"a window of its own", 0, QStringLiteral("laptop"), 0,
         {QStringLiteral("Machine image: ") + image + QLatin1Char('\n'), QStringLiteral("Reference driver service: ")},
         {QStringLiteral("already running")}},
        {"the sample machine", 0, QString(), 0,
         {QStringLiteral("Machine image: the sample machine (") + sample}, {QStringLiteral("already running")}},
        {"a window already running", 3, QStringLiteral("laptop"), 0,
         {QStringLiteral("Machine image: ") + image, notUsed}, {}},
        {"a window that failed", 1, QStringLiteral("laptop"), 1, {}, {QStringLiteral("already running")}},
        {"the image's file instead of its folder", 0, QStringLiteral("laptop/machine.json"), 0,
         {QStringLiteral("BRENVIK_MACHINE names a file (") + image +
          QStringLiteral("/machine.json); it must name the folder that holds machine.json: BRENVIK_MACHINE=") +
          image + QLatin1Char('\n')},
         {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const QString record = folder.FilePath(QStringLiteral("window-machine"));
        QFile::remove(record);
        ASSERT_TRUE(WriteExecutable(bin + QStringLiteral("/brenvik-drivers"),
                                    "#!/bin/sh\nprintf '%s' \"${BRENVIK_MACHINE-unset}\" > '" +
                                        QFile::encodeName(record) + "'\nexit " +
                                        QByteArray::number(c.windowStatus) + "\n"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), folder.Path());
        env.insert(QStringLiteral("BUILD_DIR"), folder.FilePath(QStringLiteral("build")));
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":98"));
        for (const char* name : {"WAYLAND_DISPLAY", "BRENVIK_MACHINE", "BRENVIK_SERVICE", "BRENVIK_CATALOG",
                                 "BRENVIK_PACKAGES"})
            env.remove(QString::fromLatin1(name));
        if (!c.machine.isEmpty())
            env.insert(QStringLiteral("BRENVIK_MACHINE"), c.machine);
        QProcess start;
        start.setProcessEnvironment(env);
        start.setWorkingDirectory(folder.Path());
        start.setProcessChannelMode(QProcess::MergedChannels);
        start.start(QStringLiteral("bash"), {QStringLiteral(BRENVIK_SOURCE_DIR "/scripts/start.sh")});
        ASSERT_TRUE(start.waitForFinished(120000));
        const QString output = QString::fromUtf8(start.readAll());
        EXPECT_EQ(start.exitCode(), c.exitCode) << output.toStdString();
        for (const QString& said : c.says)
            EXPECT_TRUE(output.contains(said)) << said.toStdString() << "\n" << output.toStdString();
        for (const QString& notSaid : c.saysNot)
            EXPECT_FALSE(output.contains(notSaid)) << output.toStdString();
        // the image named is the one the window was given
        QFile given(record);
        ASSERT_TRUE(given.open(QIODevice::ReadOnly));
        const QString window = QString::fromUtf8(given.readAll());
        if (c.machine.isEmpty())
            EXPECT_EQ(window, QStringLiteral("unset"));
        else
            EXPECT_TRUE(output.contains(QStringLiteral("Machine image: ") + window + QLatin1Char('\n')))
                << window.toStdString() << "\n" << output.toStdString();
    }
}

// Start at logon switched on in a window that scripts/start.sh started: the logon start starts the window
// against a reference service that answers, although the service of the run that registered it ended with
// that run. The window is a stand-in that writes down its service and whether it answers, and registers
// itself with our schtasks as the program does; the logon start is the entry's Exec line, run as a desktop
// runs it.
TEST(Scripts, AWindowStartedByTheScriptStartsAtLogonWithAServiceThatAnswers)
{
    for (const char* tool : {"driver-service", "schtasks"})
        if (!QFileInfo(QStringLiteral(BRENVIK_BINARY_DIR "/bin/") + QLatin1String(tool)).isExecutable())
            GTEST_SKIP() << tool << " is not built";
    TempFolder folder;
    const QString bin = folder.FilePath(QStringLiteral("build/bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    for (const char* tool : {"driver-service", "schtasks"})
        ASSERT_TRUE(QFile::link(QStringLiteral(BRENVIK_BINARY_DIR "/bin/") + QLatin1String(tool),
                                bin + QLatin1Char('/') + QLatin1String(tool)));
    const QString record = folder.FilePath(QStringLiteral("window"));
    ASSERT_TRUE(WriteExecutable(
        bin + QStringLiteral("/brenvik-drivers"),
        "#!/bin/bash\n"
        "address=${BRENVIK_SERVICE#http://}\n"
        "answer=silent\n"
        "if (exec 3<>\"/dev/tcp/${address%%:*}/${address##*:}\") 2>/dev/null; then answer=answers; fi\n"
        "printf '%s %s %s\\n' \"$BRENVIK_SERVICE\" \"$answer\" \"$*\" >> '" +
            QFile::encodeName(record) +
            "'\n"
            "exec \"$(dirname \"$0\")/schtasks\" /CREATE /F /SC ONLOGON /DELAY 0000:10 /TN drivers /TR "
            "\"'$0'\" "
            "/RL HIGHEST\n"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), folder.Path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.FilePath(QStringLiteral("config")));
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":98"));
    for (const char* name : {"WAYLAND_DISPLAY", "BRENVIK_MACHINE", "BRENVIK_SERVICE", "BRENVIK_CATALOG",
                             "BRENVIK_PACKAGES", "BRENVIK_CA_FILE", "BRENVIK_LOGON_SCRIPT", "BUILD_DIR"})
        env.remove(QString::fromLatin1(name));
    QProcessEnvironment run = env;
    run.insert(QStringLiteral("BUILD_DIR"), folder.FilePath(QStringLiteral("build")));
    QProcess start;
    start.setProcessEnvironment(run);
    start.setWorkingDirectory(folder.Path());
    start.setProcessChannelMode(QProcess::MergedChannels);
    start.start(QStringLiteral("bash"), {QStringLiteral(BRENVIK_SOURCE_DIR "/scripts/start.sh")});
    ASSERT_TRUE(start.waitForFinished(120000));
    ASSERT_EQ(start.exitCode(), 0) << start.readAll().toStdString();

    // the logon: the entry's command line, in a session that has none of the script's variables
    QFile entry(folder.FilePath(QStringLiteral("config/autostart/drivers.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QStringList exec = DecodeExec(ExecLine(entry.readAll()));
    ASSERT_FALSE(exec.isEmpty());
    QProcess logon;
    logon.setProcessEnvironment(env);
    logon.setWorkingDirectory(QDir::rootPath());
    logon.setProcessChannelMode(QProcess::MergedChannels);
    logon.start(exec.front(), exec.mid(1));
    ASSERT_TRUE(logon.waitForFinished(120000));
    EXPECT_EQ(logon.exitCode(), 0) << logon.readAll().toStdString();

    QFile window(record);
    ASSERT_TRUE(window.open(QIODevice::ReadOnly));
    const QStringList starts =
        QString::fromUtf8(window.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(starts.size(), 2) << exec.join(u' ').toStdString();
    EXPECT_TRUE(starts[0].endsWith(QStringLiteral(" answers "))) << starts[0].toStdString();
    // the logon start's window, ten seconds after logon, against a service that answers
    EXPECT_TRUE(starts[1].endsWith(QStringLiteral(" answers /Y:10"))) << starts[1].toStdString() << "\n"
                                                                      << exec.join(u' ').toStdString();
    EXPECT_TRUE(starts[1].startsWith(QStringLiteral("http://127.0.0.1:"))) << starts[1].toStdString();
}

} // namespace
