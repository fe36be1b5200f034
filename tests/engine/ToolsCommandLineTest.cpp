// The console tools as a user runs them: --help, unknown options, and what brenvik-scan says and returns when
// the driver service cannot be asked or device names are not plain ASCII.
#include "MachineFixture.h"
#include "StoreFixture.h"
#include "support/DesktopEntry.h"
#include "support/FileSizeLimit.h"
#include "support/TempFolder.h"

#include "tools/driver-service/DriverService.h"
#include "tools/httpserver/LoopbackServer.h"

#include "drivers.pb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace
{
QString Tool(const char* name)
{
    return QStringLiteral(BRENVIK_BINARY_DIR "/bin/") + QString::fromLatin1(name);
}

struct ToolRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a tool with a home of its own (nothing of the user's is read or written) and extra variables (a null
// value removes the variable). The tool
// is started with posix_spawn rather than QProcess: QProcess starts its child with a clone that shares the
// parent's memory, which ThreadSanitizer takes for a fork of this (multi-threaded, the driver service runs
// beside) process, and this process would die at its next thread.
ToolRun RunTool(const QString& program, const QStringList& arguments, const TempFolder& home,
            const QList<std::pair<QString, QString>>& variables = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.Path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.FilePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.FilePath(QStringLiteral("config")));
    environment.remove(QStringLiteral("BRENVIK_MACHINE"));
    environment.remove(QStringLiteral("BRENVIK_CA_FILE"));
    environment.remove(QStringLiteral("BRENVIK_LOGON_SCRIPT"));
    for (const auto& [name, value] : variables)
    {
        if (value.isNull())
            environment.remove(name);
        else
            environment.insert(name, value);
    }

    std::vector<QByteArray> texts;
    texts.push_back(QFile::encodeName(program));
    for (const QString& argument : arguments)
        texts.push_back(argument.toLocal8Bit());
    const size_t argumentCount = texts.size();
    for (const QString& variable : environment.toStringList())
        texts.push_back(variable.toLocal8Bit());
    std::vector<char*> argv;
    std::vector<char*> envp;
    for (size_t i = 0; i < texts.size(); ++i)
        (i < argumentCount ? argv : envp).push_back(texts[i].data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    // the output goes to files of a folder of its own
    const TempFolder output;
    const QByteArray outPath = QFile::encodeName(output.FilePath(QStringLiteral("out")));
    const QByteArray errPath = QFile::encodeName(output.FilePath(QStringLiteral("err")));
    const QByteArray folder = QFile::encodeName(home.Path());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    pid_t pid = -1;
    const int started = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ToolRun run;
    if (started != 0)
        return run;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    pid_t ended = 0;
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended != pid)
    {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return run;
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const auto read = [](const QByteArray& path)
    {
        QFile file(QFile::decodeName(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    run.out = read(outPath);
    run.err = read(errPath);
    return run;
}

// A port on 127.0.0.1 where nothing listens.
QString ClosedService()
{
    return QStringLiteral("http://127.0.0.1:9");
}
} // namespace

// The examples schtasks' help gives work as they stand, typed into a shell: one after the other they create,
// switch off and delete a logon task.
TEST(ToolsCommandLine, TheSchedulersExamplesWorkAsTyped)
{
    TempFolder home;
    const ToolRun help = RunTool(Tool("schtasks"), {QStringLiteral("--help")}, home);
    ASSERT_EQ(help.exitCode, 0);
    QStringList examples;
    for (const QString& line : QString::fromUtf8(help.out).split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("  schtasks ")))
            examples << line.trimmed();
    ASSERT_EQ(examples.size(), 3) << help.out.toStdString();
    const QString entry = home.FilePath(QStringLiteral("config/autostart/drivers.desktop"));
    const auto read = [&]
    {
        QFile file(entry);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };
    const QList<std::function<void()>> after = {
        [&] {
            EXPECT_TRUE(read().contains("Exec=\"/opt/brenvik/brenvik-drivers\" /Y:10\n"))
                << read().toStdString();
        },
        [&] { EXPECT_TRUE(read().contains("Hidden=true\n")) << read().toStdString(); },
        [&] { EXPECT_FALSE(QFileInfo::exists(entry)); },
    };
    for (int i = 0; i < examples.size(); ++i)
    {
        SCOPED_TRACE(examples[i].toStdString());
        const ToolRun run = RunTool(
            QStringLiteral("/bin/bash"),
            {QStringLiteral("-c"), QStringLiteral("PATH=" BRENVIK_BINARY_DIR "/bin:$PATH; ") + examples[i]},
            home, {{QStringLiteral("BRENVIK_SERVICE"), QString()}}); // a shell that chooses no service
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        after[i]();
    }
}

TEST(ToolsCommandLine, HelpShowsUsageExamplesAndExitStatusAndUnknownOptionsExitWithTwo)
{
    const struct
    {
        const char* tool;
        const char* usage;
    } tools[] = {
        {"brenvik-scan", "usage: brenvik-scan"},
        {"driver-service", "usage: driver-service --catalog FILE"},
        {"schtasks", "usage: schtasks /Create"},
        {"picturegen", "usage: picturegen PICTURES-FOLDER QRC-FILE"},
    };
    TempFolder home;
    for (const auto& t : tools)
    {
        SCOPED_TRACE(t.tool);
        ASSERT_TRUE(QFileInfo(Tool(t.tool)).isExecutable());
        const ToolRun help = RunTool(Tool(t.tool), {QStringLiteral("--help")}, home);
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_TRUE(help.out.startsWith(t.usage)) << help.out.toStdString();
        EXPECT_TRUE(help.out.contains("examples")) << help.out.toStdString();
        EXPECT_TRUE(help.out.contains("exit status:")) << help.out.toStdString();

        for (const char* option : {"--bogus", "--catalog=catalog.json"})
        {
            SCOPED_TRACE(option);
            const ToolRun bad = RunTool(Tool(t.tool), {QString::fromLatin1(option)}, home);
            EXPECT_EQ(bad.exitCode, 2);
            EXPECT_TRUE(bad.err.contains(QByteArray("unknown option ") + option)) << bad.err.toStdString();
            EXPECT_TRUE(bad.err.contains(t.usage)) << bad.err.toStdString();
        }
    }
    // a scan that was refused wrote nothing
    EXPECT_FALSE(QFileInfo::exists(home.FilePath(QStringLiteral("data/Brenvik Drivers/config.bin"))));
}

TEST(ToolsCommandLine, EveryCommandLineSchtasksDoesNotUnderstandExitsWithTwoAndItsUsage)
{
    TempFolder home;
    const QStringList commands[] = {
        {},
        {QStringLiteral("/Query")},
        {QStringLiteral("/Create"), QStringLiteral("/TN"), QStringLiteral("x"), QStringLiteral("/Bogus")},
        {QStringLiteral("/Delete"), QStringLiteral("/TN"), QStringLiteral("x"), QStringLiteral("--force")},
        // options without their values, a missing task name, a switch without its direction
        {QStringLiteral("/Delete"), QStringLiteral("/F"), QStringLiteral("/TN")},
        {QStringLiteral("/Create"), QStringLiteral("/SC"), QStringLiteral("ONLOGON"), QStringLiteral("/TN"),
         QStringLiteral("x"), QStringLiteral("/TR")},
        {QStringLiteral("/Delete"), QStringLiteral("/F")},
        {QStringLiteral("/Change"), QStringLiteral("/ENABLE")},
        {QStringLiteral("/Change"), QStringLiteral("/TN"), QStringLiteral("drivers")},
        {QStringLiteral("/Change"), QStringLiteral("/TN"), QStringLiteral("drivers"),
         QStringLiteral("/ENABLE"), QStringLiteral("/DISABLE")},
        {QStringLiteral("/Create"), QStringLiteral("/SC"), QStringLiteral("DAILY"), QStringLiteral("/TN"),
         QStringLiteral("x"), QStringLiteral("/TR"), QStringLiteral("/opt/x")},
    };
    for (const QStringList& command : commands)
    {
        SCOPED_TRACE(command.join(u' ').toStdString());
        const ToolRun run = RunTool(Tool("schtasks"), command, home);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.startsWith("ERROR: Invalid syntax.")) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("usage: schtasks /Create")) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    }
    // a command it understands but cannot carry out stays a failure: here its own, no such task
    const ToolRun missing = RunTool(
        Tool("schtasks"),
        {QStringLiteral("/Delete"), QStringLiteral("/F"), QStringLiteral("/TN"), QStringLiteral("drivers")},
        home);
    EXPECT_EQ(missing.exitCode, 3);
    EXPECT_TRUE(RunTool(Tool("schtasks"), {QStringLiteral("--help")}, home)
                    .out.contains("3 the task of /Change or /Delete does not exist"));
    EXPECT_FALSE(missing.err.contains("usage:")) << missing.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(home.FilePath(QStringLiteral("config/autostart"))));
}

TEST(ToolsCommandLine, PicturegenWithoutItsTwoPathsExitsWithTwoAndWritesNothing)
{
    TempFolder home;
    const QStringList commands[] = {
        {},
        {QStringLiteral("pictures")},
        {QStringLiteral("pictures"), QStringLiteral("Pictures.qrc"), QStringLiteral("more")},
    };
    for (const QStringList& command : commands)
    {
        SCOPED_TRACE(command.join(u' ').toStdString());
        const ToolRun run = RunTool(Tool("picturegen"), command, home);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.contains("usage: picturegen")) << run.err.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(home.FilePath(QStringLiteral("pictures"))));
    EXPECT_FALSE(QFileInfo::exists(home.FilePath(QStringLiteral("Pictures.qrc"))));
}

TEST(ToolsCommandLine, TheProgramsHelpNeverReachesARunningWindow)
{
    // a running program as a later start finds it: the instance lock held and the socket listening
    TempFolder home;
    const QString runtime = home.FilePath(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString name = QStringLiteral("{6BDD1FC6-Brenvik}");
    QLockFile lock(runtime + QLatin1Char('/') + name + QStringLiteral(".lock"));
    ASSERT_TRUE(lock.tryLock(0));
    QLocalServer window;
    ASSERT_TRUE(window.listen(runtime + QLatin1Char('/') + name)) << window.errorString().toStdString();

    for (const char* option : {"--help", "-h"})
    {
        SCOPED_TRACE(option);
        const ToolRun run = RunTool(Tool("brenvik-drivers"), {QString::fromLatin1(option)}, home,
                                    {{QStringLiteral("XDG_RUNTIME_DIR"), runtime},
                                     {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.startsWith("usage: brenvik-drivers")) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains("examples")) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains("exit status:")) << run.out.toStdString();
        EXPECT_FALSE(window.waitForNewConnection(200)) << "the running window was told";
    }
    // nothing of a run: no settings, no saved scan
    EXPECT_FALSE(QFileInfo::exists(home.FilePath(QStringLiteral("data/Brenvik Drivers"))));
}

TEST(ToolsCommandLine, DriverServiceNamesATlsFileItCannotRead)
{
    TempFolder home;
    const QString missing = home.FilePath(QStringLiteral("no-cert.pem"));
    const ToolRun run = RunTool(Tool("driver-service"),
                            {QStringLiteral("--catalog"),
                             QStringLiteral(BRENVIK_SOURCE_DIR "/tools/driver-service/sample/catalog.json"),
                             QStringLiteral("--tls-cert"), missing, QStringLiteral("--tls-key"), missing},
                            home);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(("the certificate file " + missing + " cannot be read").toUtf8()))
        << run.err.toStdString();
}

TEST(ScanTool, AServiceThatCannotBeAskedIsReportedWithItsReasonAndANonZeroExit)
{
    TempFolder home;
    const QString missingCa = home.FilePath(QStringLiteral("missing-ca.pem"));
    const struct
    {
        const char* what;
        QList<std::pair<QString, QString>> variables;
        const char* reason;
    } cases[] = {
        {"nothing listens", {{QStringLiteral("BRENVIK_SERVICE"), ClosedService()}}, "127.0.0.1 port 9"},
        {"the CA file cannot be read",
         {{QStringLiteral("BRENVIK_SERVICE"), QStringLiteral("https://127.0.0.1:9")},
          {QStringLiteral("BRENVIK_CA_FILE"), missingCa}},
         "missing-ca.pem"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const ToolRun run = RunTool(Tool("brenvik-scan"), {}, home, c.variables);
        EXPECT_EQ(run.exitCode, 3) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("the driver service could not be asked")) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.reason)) << run.err.toStdString();
        // without the service's answer no driver is current: none is listed, and no scan is saved
        EXPECT_FALSE(run.out.contains("Current drivers")) << run.out.toStdString();
        EXPECT_FALSE(run.out.contains("Outdated drivers")) << run.out.toStdString();
        EXPECT_FALSE(QFileInfo::exists(home.FilePath(QStringLiteral("data/Brenvik Drivers/config.bin"))));
    }
}

TEST(ScanTool, AServiceAddressThatIsNoAddressIsSaidOnce)
{
    TempFolder home;
    for (const char* value : {"bogus", "http://127.0.0.1:9/path"})
    {
        SCOPED_TRACE(value);
        const ToolRun run = RunTool(Tool("brenvik-scan"), {}, home,
                                    {{QStringLiteral("BRENVIK_SERVICE"), QString::fromLatin1(value)}});
        EXPECT_EQ(run.exitCode, 3) << run.err.toStdString();
        EXPECT_EQ(run.err.count(QByteArray("BRENVIK_SERVICE=\"") + value + "\" is not of the form"), 1)
            << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("the driver service could not be asked")) << run.err.toStdString();
    }
}

// After a scan that the service answered, a scan that cannot ask it writes nothing: the last scan stays in
// config.bin and config.ini byte for byte, ready for the next start.
TEST(ScanTool, AServiceThatCannotBeAskedLeavesTheLastScanAsItWas)
{
    TempFolder home;
    const QString sample = QStringLiteral(BRENVIK_SOURCE_DIR "/tools/driver-service/sample");
    QString error;
    const std::optional<driverservice::Catalog> catalog =
        driverservice::Catalog::Load(sample + "/catalog.json", &error);
    ASSERT_TRUE(catalog.has_value()) << error.toStdString();
    driverservice::DriverService service(*catalog, sample);
    ASSERT_NE(service.Start(), 0) << service.Error();
    const ToolRun answered =
        RunTool(Tool("brenvik-scan"), {}, home,
                {{QStringLiteral("BRENVIK_SERVICE"), QString::fromStdString(service.BaseUrl())}});
    ASSERT_EQ(answered.exitCode, 0) << answered.err.toStdString();
    ASSERT_TRUE(answered.out.contains("Outdated drivers (")) << answered.out.toStdString();
    ASSERT_FALSE(answered.out.contains("Outdated drivers (0)")) << answered.out.toStdString();
    const auto read = [&](const char* name)
    {
        QFile file(home.FilePath(QStringLiteral("data/Brenvik Drivers/") + QLatin1String(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };
    const QByteArray bin = read("config.bin");
    const QByteArray ini = read("config.ini");

    const ToolRun failed =
        RunTool(Tool("brenvik-scan"), {}, home, {{QStringLiteral("BRENVIK_SERVICE"), ClosedService()}});
    EXPECT_EQ(failed.exitCode, 3) << failed.err.toStdString();
    EXPECT_FALSE(failed.out.contains("Current drivers")) << failed.out.toStdString();
    EXPECT_TRUE(failed.err.contains("the last scan")) << failed.err.toStdString();
    EXPECT_EQ(read("config.bin"), bin);
    EXPECT_EQ(read("config.ini"), ini);
}

// A service that answers the device list with an error status or with bytes of which not one entry reads has
// not been asked: brenvik-scan lists nothing, says why, exits with 3 and leaves the last scan byte for byte.
// An empty list is an answer: every driver is current and the scan is saved.
TEST(ScanTool, AnErrorStatusOrAnUnreadableReplyIsNoAnswer)
{
    // set between runs, read by the server's thread during one: the scan's process ending is no hand-over
    // that the thread sanitizer sees
    std::mutex answerMutex;
    int status = 200;
    std::string body;
    loophttp::Server server(
        [&](const loophttp::Request&)
        {
            std::lock_guard lock(answerMutex);
            return loophttp::Response(status, body);
        });
    const auto answer = [&](int newStatus, const std::string& newBody)
    {
        std::lock_guard lock(answerMutex);
        status = newStatus;
        body = newBody;
    };
    ASSERT_TRUE(server.Ok());
    const QList<std::pair<QString, QString>> service = {
        {QStringLiteral("BRENVIK_SERVICE"), QString::fromStdString(server.BaseUrl())}};
    TempFolder home;
    const ToolRun first = RunTool(Tool("brenvik-scan"), {}, home, service);
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    const QString bin = QStringLiteral("data/Brenvik Drivers/config.bin");
    const QString ini = QStringLiteral("data/Brenvik Drivers/config.ini");
    const QByteArray binBefore = home.Read(bin);
    const QByteArray iniBefore = home.Read(ini);
    ASSERT_FALSE(binBefore.isEmpty());

    const struct
    {
        const char* name;
        int status;
        std::string body;
        const char* says;
    } cases[] = {
        {"serverError", 500, "", "answered the device list with HTTP status 500"},
        {"notFound", 404, "<html>Not Found</html>", "answered the device list with HTTP status 404"},
        {"garbage", 200, "garbage\n", "could not be read: not one complete entry in its 8 bytes"},
        {"firstEntryCut", 200, std::string("\x0a\x40\x0a\x05PCI\\X", 9), "could not be read"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        answer(c.status, c.body);
        const ToolRun run = RunTool(Tool("brenvik-scan"), {}, home, service);
        EXPECT_EQ(run.exitCode, 3) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("brenvik-scan: the driver service could not be asked: "))
            << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
        EXPECT_FALSE(run.out.contains("Current drivers")) << run.out.toStdString();
        EXPECT_EQ(home.Read(bin), binBefore);
        EXPECT_EQ(home.Read(ini), iniBefore);
    }

    // an empty list: no driver has a newer one
    answer(200, "");
    const ToolRun empty = RunTool(Tool("brenvik-scan"), {}, home, service);
    EXPECT_EQ(empty.exitCode, 0) << empty.err.toStdString();
    EXPECT_TRUE(empty.out.contains("Outdated drivers (0)")) << empty.out.toStdString();
    EXPECT_TRUE(empty.out.contains("Current drivers (")) << empty.out.toStdString();
}

// A scan that cannot be saved on a full disk says why, with the system's words and the German reason, and
// exits with 4; the last saved scan stays.
TEST(ScanTool, AScanOnAFullDiskSaysWhyAndKeepsTheLastScan)
{
    loophttp::Server server([](const loophttp::Request&) { return loophttp::Response(200, ""); });
    ASSERT_TRUE(server.Ok());
    const QList<std::pair<QString, QString>> service = {
        {QStringLiteral("BRENVIK_SERVICE"), QString::fromStdString(server.BaseUrl())}};
    TempFolder home;
    ASSERT_EQ(RunTool(Tool("brenvik-scan"), {}, home, service).exitCode, 0);
    const QString bin = QStringLiteral("data/Brenvik Drivers/config.bin");
    const QByteArray binBefore = home.Read(bin);
    ASSERT_GT(binBefore.size(), 8192);

    // a file-size limit, which the scan's process inherits, makes its writes fail as on a full disk
    const ToolRun run = [&]
    {
        const FileSizeLimit full(8192);
        return RunTool(Tool("brenvik-scan"), {}, home, service);
    }();

    EXPECT_EQ(run.exitCode, 4) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(
        ("the scan could not be saved: " + home.FilePath(bin) + ": File too large").toUtf8()))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("konnte nicht gespeichert werden: Auf dem Laufwerk ist kein Platz mehr.\n"))
        << run.err.toStdString();
    EXPECT_EQ(home.Read(bin), binBefore);
}

TEST(ScanTool, AnsweredScanExitsWithZeroAndKeepsItsColumnsWithNonAsciiAndLongNames)
{
    TempFolder temp;
    MachineFixture machine;
    machine.AddClass(fixture_guids::kDisplay, QStringLiteral("Display"));
    const QString names[] = {
        QStringLiteral("Plain adapter"),
        QStringLiteral("Grafikkarte für Büro"),        // umlauts: two bytes each in UTF-8
        QStringLiteral("Видеоадаптер"),                // Cyrillic
        QStringLiteral("A very long device name that does not fit into the column at all"),
    };
    int n = 0;
    for (const QString& name : names)
    {
        QJsonObject& device =
            machine.AddDevice(fixture_guids::kDisplay, name, {QStringLiteral("PCI\\VEN_1234&DEV_%1").arg(++n)});
        DriverSpec driver;
        driver.description = name;
        MachineFixture::SetInstalledDriver(device, driver);
    }
    const QString image = machine.Write(temp);

    driverservice::DriverService service(driverservice::Catalog(), temp.Path());
    ASSERT_NE(service.Start(), 0) << service.Error();
    const ToolRun run = RunTool(Tool("brenvik-scan"), {}, temp,
                            {{QStringLiteral("BRENVIK_SERVICE"), QString::fromStdString(service.BaseUrl())},
                             {QStringLiteral("BRENVIK_MACHINE"), image}});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

    // Every device line puts its version ("1.2.3.4") at the same character position.
    int column = -1;
    int lines = 0;
    for (const QString& line : QString::fromUtf8(run.out).split(QLatin1Char('\n')))
    {
        const qsizetype at = line.indexOf(QStringLiteral(" 1.2.3.4 "));
        if (!line.startsWith(QStringLiteral("  ")) || at < 0)
            continue;
        ++lines;
        const int position = static_cast<int>(line.left(at).toUcs4().size());
        if (column < 0)
            column = position;
        EXPECT_EQ(position, column) << line.toStdString();
    }
    EXPECT_EQ(lines, 4) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("  Видеоадаптер ").toUtf8()));
    // the cut name ends with the mark, the whole column wide
    EXPECT_TRUE(run.out.contains(QStringLiteral("  A very long device name that does not fit into \u2026 ").toUtf8()))
        << run.out.toStdString();
}

// A service whose answer is cut or damaged after whole entries reached only the drivers of its offers:
// brenvik-scan lists those as outdated and every other one under a heading of its own as not checked, never
// as current; it says how many, saves the scan with the mark beside it and exits with 5. An answer damaged
// only after an offer for every driver reached them all: it is whole, lists no driver as not checked and
// takes the mark away (exit 0), as does the next run whose answer is whole, which lists them as current. A
// mark it may not take away (a folder at its name, which is left as it is) is said, and the run exits with 4.
TEST(ScanTool, AnAnswerInPartListsTheDriversItDidNotReachAsNotCheckedAndExitsWithFive)
{
    TempFolder temp;
    MachineFixture machine;
    machine.AddClass(fixture_guids::kDisplay, QStringLiteral("Display"));
    for (int n = 1; n <= 3; ++n)
    {
        QJsonObject& device = machine.AddDevice(fixture_guids::kDisplay, QStringLiteral("Card %1").arg(n),
                                                {QStringLiteral("PCI\\VEN_1234&DEV_%1").arg(n)});
        MachineFixture::SetInstalledDriver(device, DriverSpec());
    }
    const QString image = machine.Write(temp);
    const auto offersFor = [](int count)
    {
        halvane::Drivers offers;
        for (int n = 1; n <= count; ++n)
        {
            halvane::DeviceDriver* offer = offers.add_driver();
            offer->set_hardware_id("PCI\\VEN_1234&DEV_" + std::to_string(n));
            offer->set_driver_version("9.9.9.9");
            offer->set_driver_date("2024-02-02");
            offer->set_download_url("http://127.0.0.1:9/" + std::to_string(n) + ".exe");
            offer->set_driver_id(std::to_string(n));
        }
        return offers.SerializeAsString();
    };
    enum class Answer
    {
        OneOfferThenDamage,
        EveryOfferThenDamage,
        OneOfferWhole,
    };
    std::atomic<Answer> answer{Answer::OneOfferThenDamage};
    loophttp::Server server(
        [&](const loophttp::Request&)
        {
            switch (answer.load())
            {
            case Answer::OneOfferThenDamage:
                return loophttp::Response(200, offersFor(1) + "\xff");
            case Answer::EveryOfferThenDamage:
                return loophttp::Response(200, offersFor(3) + "\xff");
            case Answer::OneOfferWhole:
                break;
            }
            return loophttp::Response(200, offersFor(1));
        });
    ASSERT_TRUE(server.Ok());
    const QList<std::pair<QString, QString>> environment = {
        {QStringLiteral("BRENVIK_SERVICE"), QString::fromStdString(server.BaseUrl())},
        {QStringLiteral("BRENVIK_MACHINE"), image}};
    const QString mark = QStringLiteral("data/Brenvik Drivers/config.bin.unchecked");

    const ToolRun run = RunTool(Tool("brenvik-scan"), {}, temp, environment);
    EXPECT_EQ(run.exitCode, 5) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("Outdated drivers (1)\n  Card 1 ")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("Not checked (the driver service's answer was incomplete) (2)\n  Card 2 "))
        << run.out.toStdString();
    EXPECT_FALSE(run.out.contains("Current drivers")) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains("brenvik-scan: the driver service's answer was incomplete: 2 drivers were not "
                                 "checked"))
        << run.err.toStdString();
    // the window's message, as the console shows it
    EXPECT_TRUE(run.err.contains("Nicht geprüft: 2 Treiber.")) << run.err.toStdString();
    EXPECT_TRUE(QFileInfo(temp.FilePath(QStringLiteral("data/Brenvik Drivers/config.bin"))).isFile());
    EXPECT_TRUE(QFileInfo(temp.FilePath(mark)).isFile());

    answer = Answer::EveryOfferThenDamage;
    const ToolRun reachedAll = RunTool(Tool("brenvik-scan"), {}, temp, environment);
    EXPECT_EQ(reachedAll.exitCode, 0) << reachedAll.err.toStdString();
    EXPECT_TRUE(reachedAll.out.contains("Outdated drivers (3)\n  Card 1 ")) << reachedAll.out.toStdString();
    EXPECT_TRUE(reachedAll.out.contains("Current drivers (0)")) << reachedAll.out.toStdString();
    EXPECT_FALSE(reachedAll.out.contains("Not checked")) << reachedAll.out.toStdString();
    EXPECT_FALSE(reachedAll.err.contains("Nicht geprüft")) << reachedAll.err.toStdString();
    EXPECT_FALSE(reachedAll.err.contains("incomplete")) << reachedAll.err.toStdString();
    EXPECT_TRUE(reachedAll.err.contains("was damaged after 3 complete offers"))
        << reachedAll.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(temp.FilePath(mark)));

    answer = Answer::OneOfferThenDamage;
    ASSERT_EQ(RunTool(Tool("brenvik-scan"), {}, temp, environment).exitCode, 5);
    ASSERT_TRUE(QFileInfo(temp.FilePath(mark)).isFile());
    answer = Answer::OneOfferWhole;
    const ToolRun again = RunTool(Tool("brenvik-scan"), {}, temp, environment);
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_TRUE(again.out.contains("Current drivers (2)")) << again.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(temp.FilePath(mark)));

    temp.Write(mark + QStringLiteral("/one"), "1");
    temp.Write(mark + QStringLiteral("/two"), "2");
    const ToolRun left = RunTool(Tool("brenvik-scan"), {}, temp, environment);
    EXPECT_EQ(left.exitCode, 4) << left.err.toStdString();
    EXPECT_TRUE(left.out.contains("Current drivers (2)")) << left.out.toStdString();
    EXPECT_TRUE(left.err.contains((temp.FilePath(mark) + " could not be removed: it is a folder").toUtf8()))
        << left.err.toStdString();
    EXPECT_TRUE(left.err.contains(
        ("brenvik-scan: the mark of an answer in part " + temp.FilePath(mark) + " could not be removed")
            .toUtf8()))
        << left.err.toStdString();
    EXPECT_EQ(QDir(temp.FilePath(mark)).entryList(QDir::Files, QDir::Name), QStringList({"one", "two"}));

    const ToolRun help = RunTool(Tool("brenvik-scan"), {QStringLiteral("--help")}, temp);
    EXPECT_TRUE(help.out.contains("5 the service's answer was incomplete")) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains("the mark of an earlier incomplete answer not removed"))
        << help.out.toStdString();
}

// What the machine image and the service say is printed as text, never as terminal commands: control
// characters (an escape that recolours or retitles the terminal, a line break that fakes a device line) show
// as U+FFFD, and an offered version or date is cut like a name.
TEST(ScanTool, OutsideTextsArePrintedOneLineEachWithoutControlCharacters)
{
    TempFolder temp;
    MachineFixture machine;
    machine.AddClass(fixture_guids::kDisplay, QStringLiteral("Dis\x1b[2Jplay"));
    QJsonObject& device =
        machine.AddDevice(fixture_guids::kDisplay, QStringLiteral("Adapter\r\n  Fake  1.0  x"),
                          {QStringLiteral("PCI\\VEN_1234")});
    MachineFixture::SetInstalledDriver(device, DriverSpec());
    const QString image = machine.Write(temp);

    driverservice::Catalog catalog;
    driverservice::CatalogEntry offer;
    offer.driverId = "77";
    offer.version = "9.0\x1b]0;TITLE\x07\x1b[31m" + std::string(300, '9');
    offer.date = "2031-01-02)\r\n  Fake Device Line   1.0  System  -> 9.9 (x";
    offer.package = "77_setup.exe";
    catalog.drivers["PCI\\VEN_1234"] = offer;
    temp.Write(QStringLiteral("77_setup.exe"), "MZ");
    driverservice::DriverService service(catalog, temp.Path());
    ASSERT_NE(service.Start(), 0) << service.Error();
    const ToolRun run =
        RunTool(Tool("brenvik-scan"), {}, temp,
                {{QStringLiteral("BRENVIK_SERVICE"), QString::fromStdString(service.BaseUrl())},
                 {QStringLiteral("BRENVIK_MACHINE"), image}});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    for (const char control : {'\x1b', '\x07', '\r'})
        EXPECT_FALSE(run.out.contains(control)) << int(control) << run.out.toStdString();
    QStringList deviceLines;
    for (const QString& line : QString::fromUtf8(run.out).split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("  ")))
            deviceLines << line;
    ASSERT_EQ(deviceLines.size(), 1) << run.out.toStdString();
    EXPECT_TRUE(deviceLines[0].startsWith(QStringLiteral("  Adapter\uFFFD\uFFFD  Fake  1.0  x")))
        << run.out.toStdString();
    EXPECT_TRUE(deviceLines[0].contains(QStringLiteral("Dis\uFFFD[2Jplay"))) << run.out.toStdString();
    EXPECT_TRUE(deviceLines[0].contains(QStringLiteral("-> 9.0\uFFFD]0;TITLE\uFFFD\uFFFD[31m999")))
        << run.out.toStdString();
    EXPECT_FALSE(deviceLines[0].contains(QString(100, QLatin1Char('9')))) << run.out.toStdString();
    EXPECT_TRUE(deviceLines[0].contains(QStringLiteral("(2031-01-02)\uFFFD\uFFFD  Fake Device Line")))
        << run.out.toStdString();
}

namespace
{
// The scan's save registers start at logon when the settings ask for it: the window program beside the tool
// (the tool itself would scan and end at every logon), started with the machine image and service of this
// run, the image's path made absolute. The registration runs on a worker of its own; the tool waits for it
// before it ends, so the entry is there whenever it has ended (an exit that dropped the queue left it out in
// most runs, so a few runs show it).
TEST(ScanTool, TheStartAtLogonItsSaveAskedForIsRegisteredBeforeItEnds)
{
    driverservice::DriverService service(driverservice::Catalog(), QDir::tempPath());
    ASSERT_NE(service.Start(), 0) << service.Error();
    for (int run = 0; run < 5; ++run)
    {
        SCOPED_TRACE(run);
        TempFolder home;
        const QString data = home.FilePath(QStringLiteral("data/Brenvik Drivers"));
        ASSERT_TRUE(QDir().mkpath(data));
        QFile ini(data + QStringLiteral("/config.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[General Configuration]\r\nStartup Launch=TRUE\r\n");
        ini.close();
        // the sample machine in a folder of the home, named relative to it (the tool runs there)
        ASSERT_TRUE(
            CopyFolder(QStringLiteral(BRENVIK_SOURCE_DIR "/resources/machine"), home.FilePath(QStringLiteral("my image"))));

        const QString address = QString::fromStdString(service.BaseUrl());
        const ToolRun scan = RunTool(Tool("brenvik-scan"), {}, home,
                                     {{QStringLiteral("BRENVIK_SERVICE"), address},
                                      {QStringLiteral("BRENVIK_MACHINE"), QStringLiteral("my image")}});
        ASSERT_EQ(scan.exitCode, 0) << scan.err.toStdString();
        QFile entry(home.FilePath(QStringLiteral("config/autostart/drivers.desktop")));
        ASSERT_TRUE(entry.open(QIODevice::ReadOnly)) << "no logon task after the tool ended\n" << scan.err.toStdString();
        const QByteArray text = entry.readAll();
        EXPECT_EQ(DecodeExec(ExecLine(text)),
                  (QStringList{QStringLiteral("env"),
                               QStringLiteral("BRENVIK_MACHINE=") +
                                   QFileInfo(home.Path()).canonicalFilePath() + QStringLiteral("/my image"),
                               QStringLiteral("BRENVIK_SERVICE=") + address, Tool("brenvik-drivers"),
                               QStringLiteral("/Y:10")}))
            << text.toStdString();
        EXPECT_FALSE(text.contains("Hidden=true")) << text.toStdString();
    }
}

// A scan whose file cannot be written is not reported as saved; one saved while the settings file written
// with it fails is saved, and standard error says that the settings were not. Both exit with 4.
TEST(ScanTool, AScanThatCannotBeSavedIsNotReportedAsSaved)
{
    const struct
    {
        const char* blocked; // a folder at this name: its write fails for any user
        bool scanSaved;
        const char* said;
    } cases[] = {
        {"config.bin", false, "the scan could not be saved"},
        {"config.ini", true, "brenvik-scan: the settings could not be saved in "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.blocked);
        TempFolder temp;
        MachineFixture machine;
        machine.AddClass(fixture_guids::kDisplay, QStringLiteral("Display"));
        QJsonObject& device = machine.AddDevice(fixture_guids::kDisplay, QStringLiteral("Adapter"),
                                                {QStringLiteral("PCI\\VEN_1234")});
        MachineFixture::SetInstalledDriver(device, DriverSpec());
        const QString image = machine.Write(temp);
        ASSERT_TRUE(
            QDir().mkpath(temp.FilePath(QStringLiteral("data/Brenvik Drivers/") + QLatin1String(c.blocked))));

        driverservice::DriverService service(driverservice::Catalog(), temp.Path());
        ASSERT_NE(service.Start(), 0) << service.Error();
        const ToolRun run =
            RunTool(Tool("brenvik-scan"), {}, temp,
                    {{QStringLiteral("BRENVIK_SERVICE"), QString::fromStdString(service.BaseUrl())},
                     {QStringLiteral("BRENVIK_MACHINE"), image}});
        EXPECT_EQ(run.exitCode, 4) << run.err.toStdString();
        EXPECT_EQ(run.out.contains("saved in"), c.scanSaved) << run.out.toStdString();
        EXPECT_EQ(QFileInfo(temp.FilePath(QStringLiteral("data/Brenvik Drivers/config.bin"))).isFile(),
                  c.scanSaved);
        EXPECT_TRUE(run.err.contains(c.said)) << run.err.toStdString();
        EXPECT_EQ(run.err.contains("the scan could not be saved"), !c.scanSaved) << run.err.toStdString();
    }
}
} // namespace

namespace
{
// A machine whose device list cannot be had (the system refuses it every time) is not scanned: brenvik-scan
// says so, lists nothing, exits with 1 and keeps the last scan; a list that fails now and then is scanned,
// and the places it could not read are said.
TEST(ScanTool, ADeviceListThatCannotBeHadScansNothingAndOneThatFailsAtTimesIsSaid)
{
    TempFolder temp;
    driverservice::DriverService service(driverservice::Catalog(), temp.Path());
    ASSERT_NE(service.Start(), 0) << service.Error();
    const struct
    {
        const char* name;
        QJsonValue failures;
        int exitCode;
        const char* said;
    } cases[] = {
        {"always", QJsonValue(true), 1, "brenvik-scan: the machine's devices could not be listed"},
        {"at times", QJsonArray{0, 2}, 0,
         "the machine's device list could not be had 2 times during the scan"},
    };
    const QByteArray saved = SavedScanOfOneDevice();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder home;
        const QString configBin = home.Write(QStringLiteral("data/Brenvik Drivers/config.bin"), saved);
        MachineFixture machine;
        machine.AddClass(fixture_guids::kDisplay, QStringLiteral("Display"));
        for (int i = 0; i < 3; ++i)
        {
            QJsonObject& device =
                machine.AddDevice(fixture_guids::kDisplay, QStringLiteral("Adapter %1").arg(i),
                                  {QStringLiteral("PCI\\VEN_1234&DEV_%1").arg(i)});
            MachineFixture::SetInstalledDriver(device, DriverSpec());
        }
        machine.Failures().insert(QStringLiteral("deviceList"), c.failures);
        const QString image = machine.Write(home);
        const ToolRun run =
            RunTool(Tool("brenvik-scan"), {}, home,
                    {{QStringLiteral("BRENVIK_SERVICE"), QString::fromStdString(service.BaseUrl())},
                     {QStringLiteral("BRENVIK_MACHINE"), image}});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.said)) << run.err.toStdString();
        if (c.exitCode == 1)
        {
            EXPECT_FALSE(run.out.contains("Current drivers")) << run.out.toStdString();
            EXPECT_TRUE(run.err.contains(
                ("nothing was scanned; the last scan in " + configBin + " is kept").toUtf8()))
                << run.err.toStdString();
            EXPECT_EQ(home.Read(QStringLiteral("data/Brenvik Drivers/config.bin")), saved);
        }
        else
        {
            EXPECT_TRUE(run.out.contains("Current drivers (1)")) << run.out.toStdString();
        }
    }
}
} // namespace

namespace
{
// A machine image whose member saying which devices the machine has (or which drivers they have) cannot be
// read is not scanned with that member's default: brenvik-scan names the file and the member, says that the
// devices could not be listed, exits with 1, and config.bin stays byte for byte. A member whose default costs
// the scan no device (a device's status) is said and the machine is scanned.
TEST(ScanTool, ADamagedDeviceListMemberScansNothingAndKeepsTheLastScan)
{
    TempFolder temp;
    driverservice::DriverService service(driverservice::Catalog(), temp.Path());
    ASSERT_NE(service.Start(), 0) << service.Error();
    const QByteArray sound =
        R"({"classes": [{"guid": "{4d36e968-e325-11ce-bfc1-08002be10318}", "name": "Display"}],
        "devices": [{"instanceId": "PCI\\VEN_1234\\0", "classGuid": "{4d36e968-e325-11ce-bfc1-08002be10318}",
                     "properties": {"DeviceDesc": "Adapter", "HardwareID": ["PCI\\VEN_1234"]},
                     "classDrivers": [{"version": "1.0.0.0"}]}]})";
    const struct
    {
        const char* name;
        const char* from;
        const char* to;
        const char* said; // after "<image>/machine.json: "
        int exitCode;
    } cases[] = {
        {"devices not a list", R"("devices": [{)", R"("devices": {"oops": 1}, "x": [{)",
         "devices: expected a list", 1},
        {"a driver key not an object", R"("classDrivers": [{"version": "1.0.0.0"}])", R"("driverKey": 5)",
         "devices[0].driverKey: expected an object of value names and values, or null", 1},
        {"infs not an object", R"(]})", R"(], "infs": []})", "infs: expected an object of INF file names", 1},
        {"a status that cannot be read", R"("classDrivers")", R"("status": "gone", "classDrivers")",
         "devices[0].status: expected a whole number", 0},
    };
    const QByteArray saved = SavedScanOfOneDevice();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder home;
        const QString configBin = home.Write(QStringLiteral("data/Brenvik Drivers/config.bin"), saved);
        QByteArray json = sound;
        ASSERT_TRUE(json.contains(c.from));
        json.replace(c.from, c.to);
        const QString image = home.FilePath(QStringLiteral("image"));
        home.Write(QStringLiteral("image/machine.json"), json);
        const ToolRun run =
            RunTool(Tool("brenvik-scan"), {}, home,
                    {{QStringLiteral("BRENVIK_SERVICE"), QString::fromStdString(service.BaseUrl())},
                     {QStringLiteral("BRENVIK_MACHINE"), image}});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(
            ("Brenvik Drivers: machine image: " + image + "/machine.json: " + c.said).toUtf8()))
            << run.err.toStdString();
        if (c.exitCode == 1)
        {
            EXPECT_TRUE(run.err.contains("brenvik-scan: the machine's devices could not be listed"))
                << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(
                ("nothing was scanned; the last scan in " + configBin + " is kept").toUtf8()))
                << run.err.toStdString();
            EXPECT_FALSE(run.out.contains("Current drivers")) << run.out.toStdString();
            EXPECT_EQ(home.Read(QStringLiteral("data/Brenvik Drivers/config.bin")), saved);
        }
        else
        {
            EXPECT_TRUE(run.out.contains("Current drivers (1)")) << run.out.toStdString();
            EXPECT_NE(home.Read(QStringLiteral("data/Brenvik Drivers/config.bin")), saved);
        }
    }
}
} // namespace

namespace
{
// A saved scan that cannot be read is said with its path; the scan goes on, and its result takes the file's
// place.
TEST(ScanTool, ASavedScanThatCannotBeReadIsSaidAndReplacedByTheScan)
{
    TempFolder temp;
    driverservice::DriverService service(driverservice::Catalog(), temp.Path());
    ASSERT_NE(service.Start(), 0) << service.Error();
    const struct
    {
        const char* what;
        QByteArray bytes;
        const char* said;
    } cases[] = {
        {"a record cut short", QByteArray("\x0a\x7f\x0a\x05PCI\\X", 9),
         "cannot be read: its 9 bytes are no saved scan: damaged or cut short"},
        // the program never writes an empty saved scan: it is never taken as one
        {"empty", QByteArray(), "cannot be read: it is empty (0 bytes): a saved scan cut short"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TempFolder home;
        const QString configBin = home.Write(QStringLiteral("data/Brenvik Drivers/config.bin"), c.bytes);
        const ToolRun run =
            RunTool(Tool("brenvik-scan"), {}, home,
                    {{QStringLiteral("BRENVIK_SERVICE"), QString::fromStdString(service.BaseUrl())}});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(
            run.err.contains(("Brenvik Drivers: the saved scan " + configBin + " " + c.said).toUtf8()))
            << run.err.toStdString();
        EXPECT_TRUE(run.out.contains("Current drivers (")) << run.out.toStdString();
        EXPECT_GT(home.Read(QStringLiteral("data/Brenvik Drivers/config.bin")).size(), 1000);
    }
}

// The console tool reads the settings file through the same store as the window: a relative folder and a
// proxy port that is no port are told on standard error, naming the value, and the defaults hold.
TEST(ScanTool, FoldersAndPortsOfTheSettingsFileThatCannotBeUsedAreTold)
{
    TempFolder temp;
    driverservice::DriverService service(driverservice::Catalog(), temp.Path());
    ASSERT_NE(service.Start(), 0) << service.Error();
    TempFolder home;
    const QString ini = home.Write(QStringLiteral("data/Brenvik Drivers/config.ini"),
                                   "[General Configuration]\nDownload Location=Downloads\n"
                                   "[Proxy Configuration]\nProxy Server Port=abc\n");
    const ToolRun run =
        RunTool(Tool("brenvik-scan"), {}, home,
                {{QStringLiteral("BRENVIK_SERVICE"), QString::fromStdString(service.BaseUrl())}});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(
        ("Brenvik Drivers: the folder \"Downloads\" (Download Location) in the settings "
         "file " +
         ini + " is relative, not a whole path; the folder " +
         home.FilePath(QStringLiteral("data/Brenvik Drivers/Download")) + " is used instead\n")
            .toUtf8()))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(("Brenvik Drivers: the proxy port \"abc\" in the settings file " + ini +
                                  " is not a number from 1 to 65535; the port 8080 is used instead\n")
                                     .toUtf8()))
        << run.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(home.FilePath(QStringLiteral("Downloads"))));
}
} // namespace
