#pragma once
// Drives the real program from outside: a virtual X display (Xvfb), the reference driver service, and
// brenvik-drivers started with a home of its own, clicked with xdotool at window coordinates and
// photographed with ImageMagick's import. Roads of the program are written as tests over these helpers:
//
//   REQUIRE_XVFB_TOOLS();              // fails the test when XvfbDisplay::Missing() names a missing tool
//   XvfbDisplay display;
//   ReferenceService service;          // the driver service on a free loopback port
//   ProgramUnderTest program(display, service.Address());
//   program.Start();  program.WaitForWindow();  program.Click(controls::kScanButton);
//   WaitUntil([&] { return program.TraceHas("view 2"); });
//   program.Screenshot("after-scan");  program.ReadConfigIni();
#include "support/TempFolder.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

// Where a control of the program is, as its layout places it: a distance from a corner of its window (the
// main window or a dialog), given in pixels at 96 DPI, which the layout scales with the display's DPI, and
// then a point inside the control in pixels that stay as they are (the pictures of buttons, the rows of
// lists, the bottom bar). The roads name controls this way (tests/e2e/Controls.h), so that a click finds its
// control at the DPI the program runs at and in a window of the size it has.
struct Control
{
    QPoint at96;   // from the window's corner, scaled with the DPI
    QPoint inside; // then these pixels, not scaled
    Qt::Corner corner = Qt::TopLeftCorner;

    // The same control, a point further inside it (pixels, not scaled).
    Control Moved(QPoint by) const { return {at96, inside + by, corner}; }
};

// Waits until done() holds, looking every 50 ms, at most timeoutMs; returns done().
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 30000);

// A virtual display of its own (Xvfb picks a free display number).
class XvfbDisplay
{
public:
    XvfbDisplay(int width = 1024, int height = 768);
    ~XvfbDisplay();
    // The tools that are missing (Xvfb, xdotool, import, xwininfo), or an empty text when all are there.
    static QString Missing();
    bool Running() const { return !m_display.isEmpty(); }
    QString Display() const { return m_display; }
    // Runs one X tool on this display; its standard output, or nothing when it failed.
    std::optional<QString> Run(const QString& tool, const QStringList& arguments,
                               int timeoutMs = 10000) const;
    // Saves a picture of the whole screen as <folder>/<name>.png; the path, or empty on failure.
    QString Screenshot(const QString& name) const;
    static QString ScreenshotFolder();
    // Starts a notification area on the display (Debian's trayer); false when trayer is missing or fails.
    bool StartTrayHost();
    // The middle of the notification-area icon of the windows named name, in screen coordinates, once it is
    // embedded in the tray host.
    std::optional<QPoint> TrayIconOf(const QString& name) const;
    // Moves the pointer to a screen point and clicks (button 1 left, 3 right) count times.
    bool ClickOnScreen(QPoint at, int button = 1, int count = 1) const;
    // Drags with the left button from one screen point to another in small steps, as a hand selects text.
    bool DragOnScreen(QPoint from, QPoint to) const;
    // The text of the primary selection (what a program selected last), or nothing when none is held.
    std::optional<QString> PrimarySelection() const;
    // Asks a window to close as a window manager's close box does (WM_DELETE_WINDOW); false when the message
    // could not be sent.
    bool SendCloseRequest(const QString& window) const;
    // The viewable top-level windows of the display (of every program: menus too), by X id.
    QStringList ViewableTopLevelWindows() const;
    // A window's place and size on the screen (its client area), once it is viewable.
    std::optional<QRect> WindowGeometry(const QString& window) const;
    // The whole screen as a picture (empty when it could not be taken); name: the file kept in the folder.
    QImage Picture(const QString& name) const;

private:
    QProcess m_trayHost;
    QProcess m_xvfb;
    QString m_display;
};

// tools/driver-service with its sample catalog on 127.0.0.1.
class ReferenceService
{
public:
    // extraArguments: more options of driver-service ("--delay", "8").
    explicit ReferenceService(const QStringList& extraArguments = {});
    ~ReferenceService();
    QString Address() const { return m_address; }
    // What the service has logged so far (one line per request).
    QString Log();
    // Lets the update answers that the service holds back now (--delay) go at once.
    bool ReleaseHeld();

private:
    QProcess m_process;
    QString m_address;
    QString m_log;
};

// One start of brenvik-drivers on the display, with its own home, data, configuration and runtime folders
// (or those of another start, to be its second instance).
class ProgramUnderTest
{
public:
    ProgramUnderTest(const XvfbDisplay& display, QString service);
    // A second start in the same session (same home and runtime folder).
    ProgramUnderTest(const ProgramUnderTest& first);
    ~ProgramUnderTest();

    // The machine image the program looks after (BRENVIK_MACHINE); the sample machine when never set.
    void SetMachine(const QString& folder) { m_machine = folder; }
    // One more environment variable for the next Start (QT_FONT_DPI, ...).
    void SetVariable(const QString& name, const QString& value) { m_variables.append({name, value}); }
    bool Start(const QStringList& arguments = {});
    bool Running() const;
    // Waits for the process to end; its exit code, or -1 when it did not end in time.
    int WaitForExit(int timeoutMs = 60000);
    // The main window's X id once it is mapped.
    bool WaitForWindow(int timeoutMs = 30000);
    QString WindowId() const { return m_window; }
    bool IsWindowViewable() const;
    // The program's viewable top-level windows (the main window, dialogs, menus), by X id.
    QStringList VisibleWindows() const;
    // The DPI the program draws with, as its main window tells it (800 pixels wide at 96 DPI); 96 while the
    // window is not viewable.
    int Dpi() const;
    // A length, size or area given in pixels at 96 DPI, as the program scales it.
    int Scaled(int at96) const;
    QSize Scaled(QSize at96) const;
    QRect Scaled(const QRect& at96) const;
    // Where a control is in a window of the program (its X id; the main window when empty), in that window's
    // coordinates; nothing while the window is not viewable.
    std::optional<QPoint> PointOf(const Control& control, const QString& window = QString()) const;
    // Clicks a control of a window of the program (the main window when window is empty) with a mouse button
    // (1 left, 3 right).
    bool Click(const Control& control, const QString& window = QString(), int button = 1);
    // Waits for a viewable window of the program other than the main window (a dialog or a message); its id.
    std::optional<QString> WaitForDialog(int timeoutMs = 30000);
    // Waits for a viewable window of the program of this size (a message box is 423 x 138); its id.
    std::optional<QString> WaitForWindowOfSize(QSize size, int timeoutMs = 30000);
    // Presses Return until the window (a message box) is gone; false when it stayed. Return is pressed again
    // only when the box stayed for seconds after a press (a press that came before the box took keys), so
    // that a press never reaches the window that comes next.
    bool DismissWithReturn(const QString& window, int timeoutMs = 60000);
    // Types text into the focused control, or presses keys ("ctrl+a", "Return"), on the program's window.
    bool Type(const QString& text);
    bool Key(const QString& keys);
    // The paths the program opened (BRENVIK_OPEN_COMMAND is a recording stand-in for xdg-open: a start of
    // the program never opens anything on the desktop), in order.
    QStringList Opened() const;
    // From now on the stand-in opener records and then ends with this exit status (xdg-open's: 1 a wrong
    // command line, 2 no such file, 3 no program for it, 4 the opening failed).
    void SetOpenerExit(int status);
    // From now on there is no opener: BRENVIK_OPEN_COMMAND names a program that is not there.
    void RemoveOpener();
    QString Screenshot(const QString& name) const { return m_display.Screenshot(name); }
    // The program's settings file, empty when it does not exist.
    QByteArray ReadConfigIni() const;
    QString DataFolder() const;
    QString Home() const { return m_home->Path(); }
    QString ConfigFolder() const;
    // The lines the program traced (BRENVIK_TRACE_FILE): "shown", "painted", "view <id>", "instance-signal",
    // "exit".
    QStringList Trace() const;
    bool TraceHas(const QString& line) const { return Trace().contains(line); }
    // What the program wrote to standard output and standard error so far.
    QString Output() const;
    void Kill();

private:
    const XvfbDisplay& m_display;
    QString m_service;
    std::shared_ptr<TempFolder> m_home;
    QString m_traceFile;
    QString m_machine;
    QList<std::pair<QString, QString>> m_variables;
    // read from by Output() while the program runs
    mutable QProcess m_process;
    QString m_window;
    mutable QByteArray m_output;
};

// Starts the program, then waits for its window and for its first scan to reach the results page. What went
// wrong (with the program's output or trace), empty when all of it did.
// Whether the trace shows "view 0" followed by "view 2" at least times times, the last of them followed by
// "idle": the scan ended and the window takes commands again.
bool ScannedToResults(const QStringList& trace, int times = 1);
QString StartAndScanToResults(ProgramUnderTest& program);

// Fails the test when a tool the roads need is not installed: scripts/install-deps.sh installs them all, so a
// missing one is a set-up fault, never a reason to pass without the roads.
#define REQUIRE_XVFB_TOOLS()                                                                                  \
    do                                                                                                       \
    {                                                                                                        \
        const QString missing = XvfbDisplay::Missing();                                                      \
        if (!missing.isEmpty())                                                                              \
            GTEST_FAIL() << "not installed: " << missing.toStdString()                                       \
                         << " (scripts/install-deps.sh installs them)";                                      \
    } while (false)
