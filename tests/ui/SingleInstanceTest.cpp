// The single-instance gate: a lock file and a local socket in the runtime folder. Two gates in one process
// stand for two starts of the program.
#include "UiTestSupport.h"

#include "support/TempFolder.h"
#include "ui/app/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <gtest/gtest.h>

namespace
{
// The name from which the tests build both paths by hand, the lock file as the folder plus the
// name plus ".lock" and the socket as the folder plus the name; each test has its own temporary
// folder, so no test sees another's lock.
const QString kName = QStringLiteral("{6BDD1FC6-Brenvik}");

TEST(SingleInstance, TheSecondStartTellsTheFirstAndEnds)
{
    TempFolder folder;
    CSingleInstance first(kName, folder.Path());
    QStringList received;
    // Collects each message that later starts send to this gate; the list is only read after
    // SpinUntil has let the event loop deliver them.
    first.onInstanceSignal = [&](const QString& message) { received << message; };
    // True means this gate won the lock and goes on as the running program; the later gates below
    // get false because the lock is already held.
    ASSERT_TRUE(first.EnterSingleInstance());
    EXPECT_TRUE(first.IsListening());
    EXPECT_TRUE(QFile::exists(first.LockPath()));

    CSingleInstance second(kName, folder.Path());
    EXPECT_FALSE(second.EnterSingleInstance());
    // The message crosses the local socket, so it arrives only while events are processed;
    // SpinUntil keeps them running until the count reaches one or it gives up.
    ASSERT_TRUE(SpinUntil([&] { return received.size() == 1; }));
    // A start without an argument passes on an empty string.
    EXPECT_EQ(received[0], QString());

    CSingleInstance third(kName, folder.Path());
    // A start with an argument passes that text on unchanged.
    EXPECT_FALSE(third.EnterSingleInstance(QStringLiteral("/home/user/file.txt")));
    ASSERT_TRUE(SpinUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received[1], QStringLiteral("/home/user/file.txt"));
}

TEST(SingleInstance, ANameLongerThan255CharactersIsNotPassedOn)
{
    TempFolder folder;
    CSingleInstance first(kName, folder.Path());
    QStringList received;
    first.onInstanceSignal = [&](const QString& message) { received << message; };
    ASSERT_TRUE(first.EnterSingleInstance());
    CSingleInstance second(kName, folder.Path());
    // 256 characters is one past the limit; the first gate still hears of the start, but the text
    // it receives is empty.
    EXPECT_FALSE(second.EnterSingleInstance(QString(256, QLatin1Char('a'))));
    ASSERT_TRUE(SpinUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0], QString()); // only to the front
}

TEST(SingleInstance, AfterTheFirstEndsTheNextStartIsFirst)
{
    TempFolder folder;
    {
        // The inner block ends the first gate's life, so its destructor has to release the lock
        // before the next gate tries.
        CSingleInstance first(kName, folder.Path());
        ASSERT_TRUE(first.EnterSingleInstance());
    }
    CSingleInstance next(kName, folder.Path());
    EXPECT_TRUE(next.EnterSingleInstance());
}

TEST(SingleInstance, ALockOfAProcessThatIsGoneIsTakenOver)
{
    TempFolder folder;
    // a process that ended: its number is free again
    QProcess gone;
    gone.start(QStringLiteral("true"), {});
    ASSERT_TRUE(gone.waitForFinished());
    // The number of a child that has already finished; if Qt reports none, 999999 is used.
    const qint64 pid = gone.processId() > 0 ? gone.processId() : 999999;
    QFile lock(folder.Path() + QLatin1Char('/') + kName + QStringLiteral(".lock"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    // Writes the lock as the test lays it out: a process number, a program tag and this machine's
    // host name, one per line, with the number naming a process that has ended.
    lock.write(QByteArray::number(pid == 0 ? 999999 : pid) + "\nbrenvik-drivers\n" +
               QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();
    // and a socket file left behind
    QFile socket(folder.Path() + QLatin1Char('/') + kName);
    // An empty regular file sitting on the socket path, which the next gate has to get past to
    // listen.
    ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
    socket.close();

    CSingleInstance next(kName, folder.Path());
    EXPECT_TRUE(next.EnterSingleInstance());
    EXPECT_TRUE(next.IsListening());
}

TEST(SingleInstance, ALockFileThatNamesNoProcessIsTakenOver)
{
    TempFolder folder;
    QFile lock(folder.Path() + QLatin1Char('/') + kName + QStringLiteral(".lock"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    // Content that cannot be read as a lock is treated as if there were no lock.
    lock.write("not a lock file at all");
    lock.close();
    CSingleInstance next(kName, folder.Path());
    EXPECT_TRUE(next.EnterSingleInstance());
}

TEST(SingleInstance, ASocketNameTakenByAFolderStillStartsAlone)
{
    TempFolder folder;
    // A folder with something inside it sits on the socket path, so listening there cannot
    // succeed.
    ASSERT_TRUE(QDir().mkpath(folder.Path() + QLatin1Char('/') + kName + QStringLiteral("/inside")));
    CSingleInstance first(kName, folder.Path());
    EXPECT_TRUE(first.EnterSingleInstance()); // the lock decides
    EXPECT_FALSE(first.IsListening());
    CSingleInstance second(kName, folder.Path());
    EXPECT_FALSE(second.EnterSingleInstance()); // still turned away, though it cannot tell the first
}

TEST(SingleInstance, ASocketNameHeldByAnotherProgramIsReplacedOnlyWhenWeHoldTheLock)
{
    TempFolder folder;
    QLocalServer other; // another program listening under the name
    // Another listener takes the socket path before the gate runs.
    ASSERT_TRUE(other.listen(folder.Path() + QLatin1Char('/') + kName));
    CSingleInstance first(kName, folder.Path());
    EXPECT_TRUE(first.EnterSingleInstance());
    // Holding the lock lets the gate replace the other listener and listen under the name itself.
    EXPECT_TRUE(first.IsListening());
}

// A start that cannot make the lock goes on alone, and standard error says why and what it means.
TEST(SingleInstance, AFolderWhereNoLockCanBeMadeStartsAloneAndSaysWhy)
{
    TempFolder folder;
    // A regular file, used below as a folder path that is not a folder.
    folder.Write(QStringLiteral("file"), "no folder");
    // Each case gives a folder where no lock can be created and the system's own error words
    // expected in the message.
    const struct
    {
        QString folder;
        const char* reason;
    } cases[] = {
        {QStringLiteral("/nonexistent-folder-for-brenvik"), "No such file or directory"},
        {folder.FilePath(QStringLiteral("file")), "Not a directory"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.reason);
        CSingleInstance first(kName, c.folder);
        // Capture wraps only the one call, so the captured text holds just its output.
        testing::internal::CaptureStderr();
        EXPECT_TRUE(first.EnterSingleInstance());
        const QString errors = QString::fromStdString(testing::internal::GetCapturedStderr());
        // A contains check, so other lines written during the call do not fail the test.
        EXPECT_TRUE(
            errors.contains(QStringLiteral("Brenvik Drivers: the instance lock %1 cannot be made: %2; "
                                           "starting anyway, and a later start will not find this one "
                                           "and start another\n")
                                .arg(first.LockPath(), QString::fromLatin1(c.reason))))
            << errors.toStdString();
    }
}
} // namespace
