// Test main: every test process runs with its own temporary home, data and configuration folders, so no test
// ever reads or writes the real user's files.
#ifdef BRENVIK_TEST_GUI
#include <QApplication>
#else
#include <QCoreApplication>
#endif
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/TimeZone.h"

#include <cstdlib>

#if defined(__SANITIZE_THREAD__)
// Under ThreadSanitizer in CI (.ci/run), the reports go to files and are judged apart by .ci/tsan-check, which
// fails the run on every report with a frame of ours: the exit status of a test process stays the test's own
// verdict. A process that the sanitizer stops (a crash, a thread after a multi-threaded fork) ends with the
// sanitizer's status all the same: such a stop never comes here. Elsewhere a report fails the process.
extern "C" int __tsan_on_finalize(int failed)
{
    return std::getenv("BRENVIK_TSAN_REPORTS_CHECKED_APART") != nullptr ? 0 : failed;
}
#endif

int main(int argc, char** argv)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/brenvik-test-XXXXXX"));
    if (!home.isValid())
        return 2;
    const QByteArray root = home.path().toUtf8();
    setenv("HOME", root.constData(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").constData(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);
    setenv("XDG_CACHE_HOME", (root + "/cache").constData(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/runtime").constData(), 1);
    QDir().mkpath(home.path() + QStringLiteral("/runtime"));
    QFile::setPermissions(home.path() + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    unsetenv("BRENVIK_MACHINE");
    // no test may reach the built-in service host: by default requests go to a closed loopback port
    setenv("BRENVIK_SERVICE", "http://127.0.0.1:9", 1);
    unsetenv("BRENVIK_CA_FILE");
    // nothing a test opens reaches the desktop: the opener accepts everything and opens nothing (tests that
    // look at what is opened name their own)
    setenv("BRENVIK_OPEN_COMMAND", "/bin/true", 1);
    setenv("LC_ALL", "C.UTF-8", 0);
    // the time zone is read once here, before any other thread
    platform::ReadTimeZoneOnce();

#ifdef BRENVIK_TEST_GUI
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
