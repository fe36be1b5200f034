// brenvik-scan, the console scan, run as a user would run it.
#include "StoreFixture.h"
#include "support/TempFolder.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <sys/resource.h>

// The sanitizers reserve terabytes of address space for their own use: no limit on it can hold there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BRENVIK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define BRENVIK_SANITIZED 1
#endif
#endif

// A machine image that cannot be read is named with what is wrong, nothing is scanned, the last scan stays,
// and the exit status says it failed.
TEST(ScanTool, UnreadableMachineKeepsTheLastScanAndSaysWhy)
{
    const QString program = QStringLiteral(BRENVIK_BINARY_DIR "/bin/brenvik-scan");
    if (!QFileInfo(program).isExecutable())
        GTEST_SKIP() << "brenvik-scan is not built";
    TempFolder home;
    const QByteArray saved = SavedScanOfOneDevice();
    const QString configBin = home.Write(QStringLiteral("data/Brenvik Drivers/config.bin"), saved);
    home.Write(QStringLiteral("broken/machine.json"), "{\"devices\": [{\"instanceId\": \"PCI\\VEN_8086\"}]}");
    const struct
    {
        QString machine;
        QString says;
    } cases[] = {
        {home.FilePath(QStringLiteral("nosuch")), home.FilePath(QStringLiteral("nosuch/machine.json")) + ": cannot be read"},
        {home.FilePath(QStringLiteral("broken")),
         home.FilePath(QStringLiteral("broken/machine.json")) + ": not valid JSON: line 1, column 33: invalid escape"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.machine.toStdString());
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.Path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.FilePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.FilePath(QStringLiteral("config")));
        env.insert(QStringLiteral("BRENVIK_MACHINE"), c.machine);
        env.insert(QStringLiteral("BRENVIK_SERVICE"), QStringLiteral("http://127.0.0.1:9"));
        process.setProcessEnvironment(env);
        process.start(program, {});
        ASSERT_TRUE(process.waitForFinished(30000));
        const QString error = QString::fromUtf8(process.readAllStandardError());
        EXPECT_EQ(process.exitCode(), 1) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("brenvik-scan: the machine could not be read: ") + c.says))
            << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("the last scan in ") + configBin + QStringLiteral(" is kept")))
            << error.toStdString();
        EXPECT_EQ(home.Read(QStringLiteral("data/Brenvik Drivers/config.bin")), saved);
        // no system is named for a machine nothing could be read of
        const QString output = QString::fromUtf8(process.readAllStandardOutput());
        EXPECT_FALSE(output.contains(QStringLiteral("Machine:"))) << output.toStdString();
    }
}

// The machine image is read into memory the size of its file, not the size of the largest file it may be: a scan
// of the sample machine fits into 400 MB of address space.
TEST(ScanTool, ScansTheSampleMachineInALimitedAddressSpace)
{
#ifdef BRENVIK_SANITIZED
    GTEST_SKIP() << "the sanitizers' own reservations exceed any such limit";
#endif
    const QString program = QStringLiteral(BRENVIK_BINARY_DIR "/bin/brenvik-scan");
    if (!QFileInfo(program).isExecutable())
        GTEST_SKIP() << "brenvik-scan is not built";
    TempFolder home;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.Path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.FilePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.FilePath(QStringLiteral("config")));
    env.remove(QStringLiteral("BRENVIK_MACHINE"));
    env.insert(QStringLiteral("BRENVIK_SERVICE"), QStringLiteral("http://127.0.0.1:9"));
    process.setProcessEnvironment(env);
    process.setChildProcessModifier(
        []
        {
            const rlimit limit{400ul * 1000 * 1000, 400ul * 1000 * 1000};
            ::setrlimit(RLIMIT_AS, &limit);
        });
    process.start(program, {});
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    const QString error = QString::fromUtf8(process.readAllStandardError());
    ASSERT_EQ(process.exitStatus(), QProcess::NormalExit) << error.toStdString();
    // every device was read; the service on port 9 does not answer, which ends the scan with status 3
    EXPECT_EQ(process.exitCode(), 3) << error.toStdString();
    EXPECT_FALSE(error.contains(QStringLiteral("machine image"))) << error.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral(" devices read; asking the driver service"))) << output.toStdString();
}
