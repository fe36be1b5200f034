/*
 * Runs end-to-end tests against a private X virtual framebuffer. XvfbDisplay starts the server,
 * hands out its display only after a client has been served on it, and drives the screen by
 * running command-line X tools (xdotool, xwininfo, import) with DISPLAY pointed at it.
 * ReferenceService launches the sample driver service and reads its listening address from its
 * standard output. ProgramUnderTest launches the program in a throwaway home with redirected XDG
 * folders, that display, the service address and a trace file. It then finds the program's windows
 * by process id and clicks controls given in 96-DPI coordinates, scaled to the DPI measured from
 * the window. Every wait polls through WaitUntil, which keeps the Qt event loop turning, and
 * ScannedToResults reads the trace to decide whether a scan reached its results.
 */
#include "XvfbHarness.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <string>

#include <signal.h>

// Polls done about every 50 ms and lets Qt process pending events for up to 20 ms each round, so
// process output and signals keep arriving while the caller waits. After timeoutMs it checks done
// one last time, so a condition met during the final sleep still counts as success.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done())
    {
        if (timer.elapsed() > timeoutMs)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(50);
    }
    return true;
}

// ---- display ----

QString XvfbDisplay::Missing()
{
    // Checks each of the four required tools on PATH and joins the absent ones with ", "; an empty
    // string means all are present.
    QStringList missing;
    for (const char* tool : {"Xvfb", "xdotool", "import", "xwininfo"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            missing << QString::fromLatin1(tool);
    return missing.join(QStringLiteral(", "));
}

XvfbDisplay::XvfbDisplay(int width, int height)
{
    // With a tool missing no server is started and m_display stays empty, which every later Run
    // passes on as DISPLAY.
    if (!Missing().isEmpty())
        return;
    // -displayfd 1: Xvfb takes a free display number and writes it to its standard output once it is ready.
    // -noreset: a server that loses its last client resets itself and refuses connections meanwhile; the
    // tools' short connections and the program's start in place would otherwise meet it resetting
    m_xvfb.setProcessChannelMode(QProcess::SeparateChannels);
    // SeparateChannels keeps the server's diagnostics on stderr apart from the display number read
    // from stdout.
    m_xvfb.start(QStringLiteral("Xvfb"),
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                  QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(width).arg(height),
                  QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
    // A server that fails to start within 10 s leaves m_display empty.
    if (!m_xvfb.waitForStarted(10000))
        return;
    // The number can arrive in pieces, so output is accumulated until a newline shows up or the
    // server exits, for at most 20 s.
    QByteArray number;
    WaitUntil(
        [&]
        {
            // Blocks up to 50 ms for new output, so each poll round takes about 100 ms together
            // with WaitUntil's sleep.
            m_xvfb.waitForReadyRead(50);
            number += m_xvfb.readAllStandardOutput();
            return number.contains('\n') || m_xvfb.state() != QProcess::Running;
        },
        20000);
    // Example: stdout "99\n" trims to "99" and the display becomes ":99"; an exited server or no
    // output keeps the display empty.
    number = number.trimmed();
    if (number.isEmpty() || m_xvfb.state() != QProcess::Running)
        return;
    // the display is handed out once a client of its own has been served on it, so that the program's first
    // connection never races the server's start, however loaded the machine is
    m_display = QStringLiteral(":") + QString::fromLatin1(number);
    // xwininfo -root succeeds only once the server accepts connections; each attempt gets 5 s and
    // the whole wait 20 s, after which the display is cleared again.
    const bool serves = WaitUntil(
        [&] { return Run(QStringLiteral("xwininfo"), {QStringLiteral("-root")}, 5000).has_value(); }, 20000);
    if (!serves)
        m_display.clear();
}

XvfbDisplay::~XvfbDisplay()
{
    // The tray host is a client of the server, so it is stopped first; each process gets terminate
    // (SIGTERM on Unix), then kill after 5 s, and a final wait reaps it.
    if (m_trayHost.state() != QProcess::NotRunning)
    {
        m_trayHost.terminate();
        if (!m_trayHost.waitForFinished(5000))
            m_trayHost.kill();
        m_trayHost.waitForFinished(2000);
    }
    if (m_xvfb.state() != QProcess::NotRunning)
    {
        m_xvfb.terminate();
        if (!m_xvfb.waitForFinished(5000))
            m_xvfb.kill();
        m_xvfb.waitForFinished(2000);
    }
}

// Returns the tool's stdout only when it exits normally with status 0 within timeoutMs; a timeout
// kills the process and waits 1 s for it. Stderr is never returned, and a nonzero exit also yields
// nullopt, so callers treat failure and empty output differently.
std::optional<QString> XvfbDisplay::Run(const QString& tool, const QStringList& arguments,
                                        int timeoutMs) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    process.setProcessEnvironment(env);
    process.start(tool, arguments);
    if (!process.waitForFinished(timeoutMs))
    {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

bool XvfbDisplay::StartTrayHost()
{
    // A missing tray program returns false without starting anything, so tray tests can tell an
    // unusable host from a failure.
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
        return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    m_trayHost.setProcessEnvironment(env);
    // Runs a panel on the top-right edge of the screen that hosts tray icons on this display.
    m_trayHost.start(QStringLiteral("trayer"),
                     {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                      QStringLiteral("right"), QStringLiteral("--width"), QStringLiteral("10"),
                      QStringLiteral("--height"), QStringLiteral("24")});
    if (!m_trayHost.waitForStarted(10000))
        return false;
    // ready once its panel window exists
    return WaitUntil(
        [&]
        {
            const std::optional<QString> tree =
                Run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
            // Ready once the window tree lists a window with the panel's quoted name and class
            // pair; the check repeats for up to 10 s.
            return tree && tree->contains(QStringLiteral("(\"panel\" \"trayer\")"));
        },
        10000);
}

// Parses xwininfo -tree: finds the panel's line, remembers its indentation, then scans later lines
// for the named window and returns its centre in root coordinates.
std::optional<QPoint> XvfbDisplay::TrayIconOf(const QString& name) const
{
    const std::optional<QString> tree =
        Run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    if (!tree)
        return std::nullopt;
    // the tray host's panel, then the first window of that name among its descendants (deeper indentation)
    const QStringList lines = tree->split(QLatin1Char('\n'));
    qsizetype panelIndent = -1;
    for (const QString& line : lines)
    {
        // The count of whitespace removed by trimming gives a line's depth in the printed tree.
        const qsizetype indent = line.size() - line.trimmed().size();
        if (panelIndent < 0)
        {
            if (line.contains(QStringLiteral("(\"panel\" \"trayer\")")))
                panelIndent = indent;
            continue;
        }
        // Window lines begin with "0x", so one at the panel's depth or shallower is a sibling or
        // an ancestor's sibling and the panel's subtree has ended; lines such as child counts
        // never stop the scan.
        if (line.trimmed().startsWith(QLatin1Char('0')) && indent <= panelIndent)
            break; // past the panel's children
        // The quotes around name keep "Foo" from matching a window called "Foobar".
        if (!line.contains(QLatin1Char('"') + name + QLatin1Char('"')))
            continue;
        // "... 22x22+0+0  +1001+1": size, then the absolute position
        const QStringList parts = line.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() < 2)
            return std::nullopt;
        // Example: last two fields "22x22+0+0" and "+1001+1" give size 22 x 22 and position (1001,
        // 1), so the centre is (1001 + 11, 1 + 11) = (1012, 12).
        const QStringList size =
            parts[parts.size() - 2].section(QLatin1Char('+'), 0, 0).split(QLatin1Char('x'));
        const QStringList at = parts.last().split(QLatin1Char('+'), Qt::SkipEmptyParts);
        if (size.size() != 2 || at.size() != 2)
            return std::nullopt;
        return QPoint(at[0].toInt() + size[0].toInt() / 2, at[1].toInt() + size[1].toInt() / 2);
    }
    return std::nullopt;
}

// Moves the pointer to an absolute screen point and clicks button count times, 80 ms apart; a
// count of 2 sends two clicks in one xdotool run.
bool XvfbDisplay::ClickOnScreen(QPoint at, int button, int count) const
{
    return Run(QStringLiteral("xdotool"),
               {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(count),
                QStringLiteral("--delay"), QStringLiteral("80"), QString::number(button)})
        .has_value();
}

// Presses button 1 at from, moves in eight steps with 40 ms pauses, then releases. Each step goes
// to from + (to - from) * step / 8, e.g. from (0,0) to (80,40) visits (10,5), (20,10) and so on up
// to (80,40).
bool XvfbDisplay::DragOnScreen(QPoint from, QPoint to) const
{
    const auto move = [&](QPoint at)
    {
        return Run(QStringLiteral("xdotool"),
                   {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())})
            .has_value();
    };
    const auto button = [&](const QString& action) {
        return Run(QStringLiteral("xdotool"), {action, QStringLiteral("1")}).has_value();
    };
    if (!move(from) || !button(QStringLiteral("mousedown")))
        return false;
    // a toolkit starts a selection only once the pointer moved with the button held
    constexpr int kSteps = 8;
    bool moved = true;
    // The loop stops at the first failed move, but the release below is still sent, so the button
    // is not left held on the server.
    for (int step = 1; step <= kSteps && moved; ++step)
    {
        moved = move(from + (to - from) * step / kSteps);
        QThread::msleep(40);
    }
    // Reports success only when both the release and every move succeeded.
    return button(QStringLiteral("mouseup")) && moved;
}

bool ReadPrimarySelection(const char* displayName, std::string& text); // XvfbX11.cpp

std::optional<QString> XvfbDisplay::PrimarySelection() const
{
    std::string text;
    // The temporary byte array from toLocal8Bit lives until the end of this statement, which
    // covers the call.
    if (!ReadPrimarySelection(m_display.toLocal8Bit().constData(), text))
        return std::nullopt;
    return QString::fromStdString(text);
}

QString XvfbDisplay::ScreenshotFolder()
{
    // Screenshots collect in one folder under the temp directory, created on demand; a repeated
    // name overwrites the earlier file.
    const QString folder = QDir::tempPath() + QStringLiteral("/brenvik-e2e-shots");
    QDir().mkpath(folder);
    return folder;
}

QString XvfbDisplay::Screenshot(const QString& name) const
{
    const QString path = ScreenshotFolder() + QLatin1Char('/') + name + QStringLiteral(".png");
    // import -window root captures the whole screen as PNG; a failure or 20 s timeout returns an
    // empty path.
    if (!Run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path}, 20000))
        return QString();
    return path;
}

bool SendDeleteWindow(const char* displayName, unsigned long window); // XvfbX11.cpp

bool XvfbDisplay::SendCloseRequest(const QString& window) const
{
    bool ok = false;
    // Base 0 accepts the "0x..." hex ids that xwininfo prints; text that does not parse returns
    // false without contacting the server.
    const unsigned long id = window.toULong(&ok, 0);
    return ok && SendDeleteWindow(m_display.toLocal8Bit().constData(), id);
}

// Lists the root's children, keeps lines whose first field starts with "0x", and asks xwininfo
// about each id, keeping only viewable ones; this runs one process per child window.
QStringList XvfbDisplay::ViewableTopLevelWindows() const
{
    QStringList windows;
    const std::optional<QString> list =
        Run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    if (!list)
        return windows;
    for (const QString& line : list->split(QLatin1Char('\n')))
    {
        const QString id = line.trimmed().section(QLatin1Char(' '), 0, 0);
        if (!id.startsWith(QStringLiteral("0x")))
            continue;
        const std::optional<QString> info = Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
        if (info && info->contains(QStringLiteral("IsViewable")))
            windows << id;
    }
    return windows;
}

std::optional<QRect> XvfbDisplay::WindowGeometry(const QString& window) const
{
    // Windows that are not viewable count as having no geometry.
    const std::optional<QString> info = Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
    if (!info || !info->contains(QStringLiteral("IsViewable")))
        return std::nullopt;
    // Reads the value after a key up to the end of its line; a missing key yields -1 in that
    // rectangle field.
    const auto number = [&](const QString& key)
    {
        const qsizetype at = info->indexOf(key);
        return at < 0 ? -1 : info->mid(at + key.size()).section(QLatin1Char('\n'), 0, 0).trimmed().toInt();
    };
    return QRect(number(QStringLiteral("Absolute upper-left X:")), number(QStringLiteral("Absolute upper-left Y:")),
                 number(QStringLiteral("Width:")), number(QStringLiteral("Height:")));
}

QImage XvfbDisplay::Picture(const QString& name) const
{
    const QString path = Screenshot(name);
    // A failed screenshot gives a null image; otherwise the PNG is converted to RGB32 so pixels
    // compare in one format.
    return path.isEmpty() ? QImage() : QImage(path).convertToFormat(QImage::Format_RGB32);
}

// ---- service ----

ReferenceService::ReferenceService(const QStringList& extraArguments)
{
    // The service binary and its sample catalog come from build-time directory macros.
    const QString program = QStringLiteral(BRENVIK_BINARY_DIR "/bin/driver-service");
    const QString catalog = QStringLiteral(BRENVIK_SOURCE_DIR "/tools/driver-service/sample/catalog.json");
    m_process.start(program, QStringList{QStringLiteral("--catalog"), catalog} + extraArguments);
    if (!m_process.waitForStarted(10000))
        return;
    QByteArray output;
    // Reads stdout until it holds "listening on " and a newline, for at most 20 s.
    WaitUntil(
        [&]
        {
            m_process.waitForReadyRead(50);
            output += m_process.readAllStandardOutput();
            return output.contains("listening on ") && output.contains('\n');
        },
        20000);
    const qsizetype at = output.indexOf("listening on ");
    if (at >= 0)
        m_address = QString::fromUtf8(output.mid(at + 13, output.indexOf('\n', at) - at - 13)).trimmed();
}

bool ReferenceService::ReleaseHeld()
{
    // True only while the service runs and kill() accepted SIGUSR1 for its process id.
    return m_process.state() == QProcess::Running &&
           ::kill(static_cast<pid_t>(m_process.processId()), SIGUSR1) == 0;
}

QString ReferenceService::Log()
{
    // readAllStandardError drains the buffer, so stderr is appended to m_log and each call returns
    // everything read so far.
    m_log += QString::fromUtf8(m_process.readAllStandardError());
    return m_log;
}

ReferenceService::~ReferenceService()
{
    if (m_process.state() != QProcess::NotRunning)
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }
}

// ---- program ----

ProgramUnderTest::ProgramUnderTest(const XvfbDisplay& display, QString service)
    : m_display(display), m_service(std::move(service)), m_home(std::make_shared<TempFolder>())
{
    // m_home is shared, so a copy made by the second constructor uses the same folder.
    m_traceFile = m_home->Path() + QStringLiteral("/trace.txt");
    QDir().mkpath(m_home->Path() + QStringLiteral("/runtime"));
    // the stand-in for xdg-open: one line per opened path in <home>/opened.txt; it ends with the status that
    // <home>/open-exit holds (0 without it)
    const QString opener =
        m_home->Write(QStringLiteral("bin/record-open"),
                      "#!/bin/sh\n[ $# -eq 1 ] || exit 2\nhome=\"$(dirname \"$0\")/..\"\nprintf '%s\\n' "
                      "\"$1\" >> \"$home/opened.txt\"\n"
                      "[ -f \"$home/open-exit\" ] && exit \"$(cat \"$home/open-exit\")\"\nexit 0\n");
    // Owner read, write and execute let the program run the script.
    QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The runtime folder gets owner-only permissions; Qt warns about an XDG_RUNTIME_DIR with
    // looser ones.
    QFile::setPermissions(m_home->Path() + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Builds a second instance against the same display, service, home and machine, but with its own
// trace file so two running instances never mix traces; its process and variables start fresh.
ProgramUnderTest::ProgramUnderTest(const ProgramUnderTest& first)
    : m_display(first.m_display), m_service(first.m_service), m_home(first.m_home),
      m_traceFile(first.m_home->Path() + QStringLiteral("/trace-second.txt")), m_machine(first.m_machine)
{
}

ProgramUnderTest::~ProgramUnderTest()
{
    Kill();
}

void ProgramUnderTest::Kill()
{
    // Kill sends SIGKILL with no chance to shut down and waits up to 5 s for the process to end.
    if (m_process.state() != QProcess::NotRunning)
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool ProgramUnderTest::Start(const QStringList& arguments)
{
    const QString home = m_home->Path();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // HOME and all XDG folders point into the temporary home, so nothing the program writes
    // touches the real user's files.
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("DISPLAY"), m_display.Display());
    // Dropping the Wayland display and forcing the xcb platform makes the program open its windows
    // on the virtual X server.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("BRENVIK_SERVICE"), m_service);
    // An empty machine removes the variable, so a value inherited from the test runner's
    // environment cannot leak in.
    if (m_machine.isEmpty())
        env.remove(QStringLiteral("BRENVIK_MACHINE"));
    else
        env.insert(QStringLiteral("BRENVIK_MACHINE"), m_machine);
    env.insert(QStringLiteral("BRENVIK_TRACE_FILE"), m_traceFile);
    // Test variables apply after the defaults above and can override them, but the opener and
    // sanitizer settings below are set last and win.
    for (const auto& [name, value] : m_variables)
        env.insert(name, value);
    env.insert(QStringLiteral("BRENVIK_OPEN_COMMAND"), home + QStringLiteral("/bin/record-open"));
    // under AddressSanitizer the X platform plugin keeps allocations past the end of the program; the unit
    // tests look for our leaks
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    // Existing options are kept: "halt_on_error=1" becomes "halt_on_error=1:detect_leaks=0".
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               asan.isEmpty() ? QStringLiteral("detect_leaks=0") : asan + QStringLiteral(":detect_leaks=0"));
    m_process.setProcessEnvironment(env);
    // Merged channels let Output() show stdout and stderr in one stream.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(QStringLiteral(BRENVIK_BINARY_DIR "/bin/brenvik-drivers"), arguments);
    return m_process.waitForStarted(10000);
}

bool ProgramUnderTest::Running() const
{
    return m_process.state() == QProcess::Running;
}

int ProgramUnderTest::WaitForExit(int timeoutMs)
{
    // A timeout returns -1 and leaves the process running.
    if (!WaitUntil([&] { return m_process.state() == QProcess::NotRunning; }, timeoutMs))
        return -1;
    m_output += m_process.readAll();
    // A crash also returns -1; otherwise the exit code. Output is drained first so it stays
    // available through Output().
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

QString ProgramUnderTest::Output() const
{
    // Appends whatever is buffered, so repeated calls return the whole output so far; m_output
    // must be mutable for this const method.
    m_output += m_process.readAll();
    return QString::fromUtf8(m_output);
}

bool ProgramUnderTest::WaitForWindow(int timeoutMs)
{
    // The process id is read once; xdotool searches only windows owned by that process.
    const qint64 pid = m_process.processId();
    // once start-up is through (the splash has gone), the program's largest viewable window
    return WaitUntil(
        [&]
        {
            // No window counts until the program's trace reports "shown".
            if (!TraceHas(QStringLiteral("shown")))
                return false;
            const std::optional<QString> found = m_display.Run(
                QStringLiteral("xdotool"),
                {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                 QString::number(pid), QStringLiteral("--name"), QStringLiteral("^Brenvik Drivers$")});
            if (!found)
                return false;
            // Among visible windows with the exact program title, the viewable one with the
            // largest width times height is kept in m_window; a missing size key counts as 0.
            long long largest = 0;
            for (const QString& id : found->split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            {
                const std::optional<QString> info =
                    m_display.Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id.trimmed()});
                if (!info || !info->contains(QStringLiteral("IsViewable")))
                    continue;
                const auto number = [&](const QString& key)
                {
                    const qsizetype at = info->indexOf(key);
                    return at < 0 ? 0
                                  : info->mid(at + key.size())
                                        .section(QLatin1Char('\n'), 0, 0)
                                        .trimmed()
                                        .toLongLong();
                };
                const long long area = number(QStringLiteral("Width:")) * number(QStringLiteral("Height:"));
                if (area > largest)
                {
                    largest = area;
                    m_window = id.trimmed();
                }
            }
            return largest > 0;
        },
        timeoutMs);
}

// The name pattern "." matches any window with a nonempty title, so untitled windows of the
// process are not listed.
QStringList ProgramUnderTest::VisibleWindows() const
{
    const std::optional<QString> found = m_display.Run(
        QStringLiteral("xdotool"),
        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
         QString::number(m_process.processId()), QStringLiteral("--name"), QStringLiteral(".")});
    QStringList windows;
    if (!found)
        return windows;
    for (const QString& id : found->split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    {
        const std::optional<QString> info =
            m_display.Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id.trimmed()});
        if (info && info->contains(QStringLiteral("IsViewable")))
            windows << id.trimmed();
    }
    return windows;
}

bool ProgramUnderTest::IsWindowViewable() const
{
    // False until WaitForWindow has picked a main window.
    if (m_window.isEmpty())
        return false;
    const std::optional<QString> info =
        m_display.Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), m_window});
    return info && info->contains(QStringLiteral("IsViewable"));
}

int ProgramUnderTest::Dpi() const
{
    // the frame's client area is 800 x 560 pixels at 96 DPI and scales with the DPI
    constexpr int kFrameWidthAt96 = 800;
    // Without a main window or a usable width the program is assumed to run at 96 DPI.
    const std::optional<QRect> frame = m_window.isEmpty() ? std::nullopt : m_display.WindowGeometry(m_window);
    if (!frame || frame->width() <= 0)
        return 96;
    // Rounds to the nearest DPI: width 1000 gives (96000 + 400) / 800 = 120.
    return (frame->width() * 96 + kFrameWidthAt96 / 2) / kFrameWidthAt96;
}

// Each call measures the window again through Dpi(), which runs xwininfo.
int ProgramUnderTest::Scaled(int at96) const
{
    // as the program's DpiScaler: rounded to the nearest pixel, halves away from zero
    const int product = at96 * Dpi();
    // Example at 120 DPI: 10 gives (1200 + 48) / 96 = 13, and -10 gives -13.
    return (product >= 0 ? product + 48 : product - 48) / 96;
}

QSize ProgramUnderTest::Scaled(QSize at96) const
{
    return QSize(Scaled(at96.width()), Scaled(at96.height()));
}

QRect ProgramUnderTest::Scaled(const QRect& at96) const
{
    // Scales the edges rather than the size so neighbouring rectangles stay adjacent;
    // (10,10,10,10) at 120 DPI becomes left/top 13 with exclusive right/bottom Scaled(20) = 25,
    // i.e. 12 x 12.
    return QRect(QPoint(Scaled(at96.left()), Scaled(at96.top())),
                 QPoint(Scaled(at96.left() + at96.width()), Scaled(at96.top() + at96.height())) -
                     QPoint(1, 1));
}

std::optional<QPoint> ProgramUnderTest::PointOf(const Control& control, const QString& window) const
{
    // An empty window argument means the main window.
    const QString id = window.isEmpty() ? m_window : window;
    const std::optional<QRect> place = id.isEmpty() ? std::nullopt : m_display.WindowGeometry(id);
    if (!place)
        return std::nullopt;
    const bool right = control.corner == Qt::TopRightCorner || control.corner == Qt::BottomRightCorner;
    const bool bottom = control.corner == Qt::BottomLeftCorner || control.corner == Qt::BottomRightCorner;
    // The offset is measured from the window corner the control names, e.g. TopRightCorner with
    // width 1000 and at96 (-40, 10) at 120 DPI gives (950, 13), before the unscaled inside offset
    // is added.
    const QPoint corner(right ? place->width() : 0, bottom ? place->height() : 0);
    return corner + QPoint(Scaled(control.at96.x()), Scaled(control.at96.y())) + control.inside;
}

bool ProgramUnderTest::Click(const Control& control, const QString& window, int button)
{
    const QString id = window.isEmpty() ? m_window : window;
    const std::optional<QPoint> at = PointOf(control, id);
    if (!at)
        return false;
    // With --window xdotool takes the coordinates relative to that window, matching what PointOf
    // returns.
    return m_display
        .Run(QStringLiteral("xdotool"),
             {QStringLiteral("mousemove"), QStringLiteral("--window"), id, QString::number(at->x()),
              QString::number(at->y()), QStringLiteral("click"), QString::number(button)})
        .has_value();
}

bool ProgramUnderTest::Type(const QString& text)
{
    // Typing needs a found main window, though xdotool types into whatever window has the keyboard
    // focus.
    if (m_window.isEmpty())
        return false;
    return m_display
        .Run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"),
                                         QStringLiteral("30"), QStringLiteral("--"), text})
        .has_value();
}

bool ProgramUnderTest::Key(const QString& keys)
{
    if (m_window.isEmpty())
        return false;
    // Keys use xdotool key names, e.g. "ctrl+a" or "Return".
    return m_display.Run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--"), keys})
        .has_value();
}

void ProgramUnderTest::SetOpenerExit(int status)
{
    // From now on the opener script exits with this status after recording its path.
    m_home->Write(QStringLiteral("open-exit"), QByteArray::number(status));
}

void ProgramUnderTest::RemoveOpener()
{
    // Deleting the script leaves the open command pointing at a path that no longer exists.
    QFile::remove(m_home->Path() + QStringLiteral("/bin/record-open"));
}

QStringList ProgramUnderTest::Opened() const
{
    QFile file(m_home->Path() + QStringLiteral("/opened.txt"));
    // No opened.txt means the opener has not been run yet, giving an empty list.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

std::optional<QString> ProgramUnderTest::WaitForDialog(int timeoutMs)
{
    std::optional<QString> dialog;
    WaitUntil(
        [&]
        {
            // Any visible window other than the main one counts; with several, the last listed is
            // returned.
            for (const QString& id : VisibleWindows())
            {
                if (id != m_window)
                    dialog = id;
            }
            return dialog.has_value();
        },
        timeoutMs);
    return dialog;
}

bool ProgramUnderTest::DismissWithReturn(const QString& window, int timeoutMs)
{
    // Presses Return, then gives the window 10 s to vanish, repeating until timeoutMs; the inner
    // wait can carry the total past timeoutMs by up to 10 s.
    return WaitUntil(
        [&]
        {
            Key(QStringLiteral("Return"));
            return WaitUntil([&] { return !VisibleWindows().contains(window); }, 10000);
        },
        timeoutMs);
}

std::optional<QString> ProgramUnderTest::WaitForWindowOfSize(QSize size, int timeoutMs)
{
    std::optional<QString> found;
    WaitUntil(
        [&]
        {
            for (const QString& id : VisibleWindows())
            {
                const std::optional<QString> info =
                    m_display.Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
                // The trailing newline keeps "Width: 40" from matching "Width: 400"; sizes are in
                // screen pixels, not scaled.
                if (info && info->contains(QStringLiteral("Width: %1\n").arg(size.width())) &&
                    info->contains(QStringLiteral("Height: %1\n").arg(size.height())))
                    found = id;
            }
            return found.has_value();
        },
        timeoutMs);
    return found;
}

QString ProgramUnderTest::DataFolder() const
{
    // Follows XDG_DATA_HOME set in Start, with the program's own folder name below it.
    return m_home->Path() + QStringLiteral("/data/Brenvik Drivers");
}

QString ProgramUnderTest::ConfigFolder() const
{
    return m_home->Path() + QStringLiteral("/config");
}

QByteArray ProgramUnderTest::ReadConfigIni() const
{
    // config.ini is read from the data folder, not ConfigFolder; a missing file gives an empty
    // array.
    QFile file(DataFolder() + QStringLiteral("/config.ini"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QStringList ProgramUnderTest::Trace() const
{
    QFile file(m_traceFile);
    // Before the program writes its trace the file is absent and the list is empty; blank lines
    // are dropped.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Counts each "view 0" later followed by "view 2" as one completed scan and requires an "idle"
// after the last counted one. With times 1, "view 0", "view 2", "idle" is true, but "view 0",
// "idle", "view 2" is false because the idle came before the results.
bool ScannedToResults(const QStringList& trace, int times)
{
    int seen = 0;
    bool progress = false;
    bool idle = false;
    for (const QString& line : trace)
    {
        if (line == QStringLiteral("view 0"))
            progress = true;
        else if (line == QStringLiteral("view 2") && progress)
        {
            ++seen;
            progress = false;
            idle = false;
        }
        else if (line == QStringLiteral("idle"))
            idle = true;
    }
    return seen >= times && idle;
}

QString StartAndScanToResults(ProgramUnderTest& program)
{
    // Returns an empty string on success, or a message carrying the program's output or its trace
    // joined with '|' to explain which stage failed; the scan may take up to 120 s.
    if (!program.Start())
        return QStringLiteral("the program did not start");
    if (!program.WaitForWindow())
        return QStringLiteral("no window: ") + program.Output();
    if (!WaitUntil([&] { return ScannedToResults(program.Trace()); }, 120000))
        return QStringLiteral("no results page: ") + program.Trace().join(QLatin1Char('|'));
    return QString();
}
