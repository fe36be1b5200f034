/*
 * Runs the progress dialog of one download or backup. Notification handlers run on the engine's
 * worker: under m_mutex they update m_counters and, while the dialog is open, m_display. Show then
 * hands the display to the user-interface thread, where ApplyNow copies it into the labels and the
 * bar. Open, RequestOpen, WaitUntilShown and CloseFromWorker form the frame's handshake:
 * m_windowReady marks the open dialog, and m_shown, with its own mutex and condition variable,
 * releases waiting workers.
 */
#include "ui/dialogs/DownloadProgressDialog.h"

#include "platform/StringTable.h"
#include "ui/GUIManager.h"
#include "ui/GuiThread.h"
#include "ui/common/DialogUnits.h"
#include "ui/common/DisplayText.h"
#include "ui/common/Drawing.h"
#include "ui/common/PrintfText.h"
#include "ui/common/SharedFonts.h"
#include "ui/controls/ProgressScanCtrl.h"
#include "ui/controls/TransparentButton.h"
#include "ui/controls/TransparentStatic.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <thread>

using platform::LoadStringRes;

namespace
{
// Converts a rectangle of the dialog template, in dialog units, to pixels using the template's
// font.
QRect Template(int x, int y, int w, int h)
{
    return DialogUnitsToPixels(QRect(x, y, w, h), TemplateFont::MsShellDlg8);
}

// Example: 512 and 2048 give "512/2048 KB".
QString CounterText(qint64 received, qint64 range)
{
    return FormatPrintf(QStringLiteral("%d/%d KB"), {received, range});
}

// The loaded text with the running number: a title with 2 and 5 gives "title (2/5)".
QString NumberedTitle(int textId, int number, int total)
{
    return FormatPrintf(QStringLiteral("%s (%d/%d)"), {LoadStringRes(textId), qint64(number), qint64(total)});
}
} // namespace

CDownloadProgressDialog::CDownloadProgressDialog(QWidget* parent, int kind, CGUIManager* manager,
                                                 CDataManager* engine)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog),
      m_manager(manager ? manager : CGUIManager::GetInstance()), m_engine(engine), m_kind(kind)
{
    setObjectName(QStringLiteral("240"));
    setFixedSize(DialogUnitsToPixels(QSize(333, 98)));
    m_bar = new CProgressScanCtrl(this);
    m_bar->setObjectName(QStringLiteral("1091"));
    m_bar->setGeometry(Template(10, 47, 310, 16));
    m_cancel = new CTransparentButton(this);
    m_cancel->setObjectName(QStringLiteral("1223"));
    m_cancel->setGeometry(Template(128, 69, 64, 20));
    m_title = new CTransparentStatic2(this);
    m_title->setObjectName(QStringLiteral("1133"));
    m_title->setGeometry(Template(12, 8, 194, 12));
    m_counter = new CTransparentStatic2(this);
    m_counter->setObjectName(QStringLiteral("1167"));
    m_counter->setGeometry(Template(209, 8, 116, 12));
    m_counter->SetStaticStyle(CTransparentStatic2::SS_RIGHT);
    m_name = new CTransparentStatic2(this);
    m_name->setObjectName(QStringLiteral("1134"));
    m_name->setGeometry(Template(12, 21, 314, 24));
    connect(m_cancel, &QAbstractButton::clicked, this, &CDownloadProgressDialog::OnCancelButton);
    m_pacing = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    m_manager->Register(this, CGUIManager::Delivery::ReportingThread);
}

CDownloadProgressDialog::~CDownloadProgressDialog()
{
    // Unregistering first stops the broadcaster from calling the handlers of an object that is
    // being destroyed.
    m_manager->Unregister(this);
    // a worker's hand-over that is still queued goes with this object (it is the hand-over's context)
    m_windowReady = false;
}

void CDownloadProgressDialog::SetPacing(std::function<void(int)> wait)
{
    m_pacing = std::move(wait);
}

// ---- the handshake ----------------------------------------------------------------------------------------

void CDownloadProgressDialog::Open()
{
    // Only the first Open() sets up and shows the dialog; a repeated call only releases the
    // waiters again.
    if (!m_windowReady.load())
    {
        m_cancel->ApplyButtonType(2, LoadStringRes(641));
        m_cancel->setEnabled(true);
        m_title->SetTextColor(QColor(0, 128, 0));
        m_counter->SetTextColor(QColor(0, 128, 0));
        m_name->SetTextColor(QColor(128, 0, 0));
        for (CTransparentStatic2* label : {m_title, m_counter, m_name})
            label->SetTextFont(SharedFonts::SegoeUI_18_900());
        m_title->SetText(LoadStringRes(642));
        {
            std::lock_guard lock(m_mutex);
            // The same title also goes into m_display, so a later ApplyNow, which copies the
            // display, does not put back an older title.
            m_display.title = LoadStringRes(642);
            m_display.titleSet = true;
        }
        setWindowModality(Qt::ApplicationModal);
        show();
        // Set after show(): from here on Show writes the display and posts it, so no hand-over
        // reaches labels that are not yet set up.
        m_windowReady = true;
    }
    // released also when showing failed, so that the worker goes on
    {
        std::lock_guard lock(m_shownMutex);
        m_shown = true;
    }
    // m_shown is set under its lock, so a waiter cannot miss it between checking and sleeping;
    // notify_all wakes every worker waiting in WaitUntilShown.
    m_shownChanged.notify_all();
}

void CDownloadProgressDialog::RequestOpen()
{
    if (IsGuiThread())
    {
        Open();
        return;
    }
    PostToGuiThread(this, [this] { Open(); });
}

bool CDownloadProgressDialog::WaitUntilShown(int timeoutMs)
{
    std::unique_lock lock(m_shownMutex);
    // the user-interface thread never waits: Open() could only run after it
    if (IsGuiThread())
        return m_shown;
    // A negative timeout does not wait at all. The predicate returns at once when Open() has
    // already run, and it ignores spurious wake-ups.
    return m_shownChanged.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                                   [this] { return m_shown; });
}

void CDownloadProgressDialog::CloseFromWorker()
{
    RunOnGuiThreadBlocking([this] { CloseDialog(); });
}

void CDownloadProgressDialog::CloseDialog()
{
    // Cleared first, so closeEvent then lets the close through and later handlers stop writing the
    // display. ApplyNow shows what was handed over before the hide.
    m_windowReady = false;
    ApplyNow();
    hide();
    setResult(QDialog::Accepted);
}

void CDownloadProgressDialog::keyPressEvent(QKeyEvent* event)
{
    // Esc does not close the dialog: only the end of the operation does
    if (event->key() == Qt::Key_Escape)
    {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CDownloadProgressDialog::closeEvent(QCloseEvent* event)
{
    // the window system's close request: the operation goes on, so does the dialog
    if (m_windowReady.load())
    {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// ---- counters
// -----------------------------------------------------------------------------------------------

qint64 CDownloadProgressDialog::ParseSize(const QString& text)
{
    // Leading blanks and a sign are skipped. Digits accumulate with each step capped at kLimit, so
    // a very long number yields kLimit instead of overflowing.
    qsizetype i = 0;
    auto blank = [&text](qsizetype at)
    {
        return at < text.size() && (text.at(at) == u' ' || text.at(at) == u'\t' || text.at(at) == u'\n' ||
                                    text.at(at) == u'\r' || text.at(at) == u'\v' || text.at(at) == u'\f');
    };
    auto digit = [&text](qsizetype at) { return at < text.size() && text.at(at) >= u'0' && text.at(at) <= u'9'; };
    while (blank(i))
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-'))
    {
        negative = text.at(i) == u'-';
        ++i;
    }
    qint64 value = 0;
    constexpr qint64 kMax = std::numeric_limits<qint64>::max() / 100; // room for the percentage
    constexpr qint64 kLimit = kMax / 10;
    for (; digit(i); ++i)
        value = std::min(value * 10 + (text.at(i).unicode() - u'0'), kLimit);
    // The digits are consumed even after a minus, so "-5 MB" gives 0.
    if (negative)
        return 0;
    // A unit after the number ("412.0 MB", "1,5 GB") is read with that unit; a plain number is kilobytes.
    qsizetype at = i;
    qint64 fraction = 0, scale = 1;
    // The fraction is read only when a digit follows the point or comma. Only its first 6 digits
    // count, so scale stays at most 1000000.
    if (at < text.size() && (text.at(at) == u'.' || text.at(at) == u',') && digit(at + 1))
    {
        for (++at; digit(at); ++at)
        {
            if (scale < 1000000)
            {
                fraction = fraction * 10 + (text.at(at).unicode() - u'0');
                scale *= 10;
            }
        }
    }
    while (blank(at))
        ++at;
    qsizetype unitEnd = at;
    while (unitEnd < text.size() && text.at(unitEnd).isLetter())
        ++unitEnd;
    const QString unit = text.mid(at, unitEnd - at);
    qint64 kilobytesPer = 0;
    if (unit.compare(QLatin1String("KB"), Qt::CaseInsensitive) == 0)
        kilobytesPer = 1;
    else if (unit.compare(QLatin1String("MB"), Qt::CaseInsensitive) == 0)
        kilobytesPer = 1024;
    else if (unit.compare(QLatin1String("GB"), Qt::CaseInsensitive) == 0)
        kilobytesPer = 1024 * 1024;
    // Without a known unit the fraction is dropped: "12.7" gives 12 kilobytes.
    if (kilobytesPer == 0)
        return value;
    // Checked before multiplying, so value * kilobytesPer cannot overflow.
    if (value > kLimit / kilobytesPer)
        return kLimit;
    // Example: "1,5 GB" gives value 1, fraction 5 and scale 10, so 1048576 + 5 * 1048576 / 10 =
    // 1572864. "412.0 MB" gives 412 * 1024 = 421888.
    return value * kilobytesPer + fraction * kilobytesPer / scale;
}

CDownloadProgressDialog::Counters CDownloadProgressDialog::GetCounters() const
{
    std::lock_guard lock(m_mutex);
    Counters counters = m_counters;
    counters.kind = m_kind;
    return counters;
}

void CDownloadProgressDialog::SetBarPosLocked(int position)
{
    // The caller holds m_mutex. A dialog that is closed or not yet open ignores bar moves,
    // although its counters still change.
    if (!m_windowReady.load())
        return;
    m_display.barPos = std::clamp(position, 0, 100);
    m_display.barSet = true;
}

// fn always runs under m_mutex, so the counters change even while the dialog is closed; only an
// open dialog shows the result.
template <typename Fn> void CDownloadProgressDialog::Show(const Fn& fn)
{
    std::unique_lock lock(m_mutex);
    fn();
    if (!m_windowReady.load())
        return;
    if (IsGuiThread())
    {
        // Unlocked first, because ApplyNow takes m_mutex, which is not recursive.
        lock.unlock();
        ApplyNow();
        return;
    }
    // Only one hand-over is pending at a time. ApplyNow clears m_requested under the lock when it
    // copies the display. A burst of changes is therefore shown once, in its latest state, and any
    // change after the copy posts again.
    if (m_requested)
        return;
    m_requested = true;
    PostToGuiThread(this, [this] { ApplyNow(); });
}

void CDownloadProgressDialog::SetTotal(qint64 range)
{
    Show(
        [&]
        {
            m_counters.range = std::max<qint64>(range, 0);
            m_counters.received = 0;
            // A download's bar restarts at 1 percent rather than empty; a backup's restarts at 0.
            SetBarPosLocked(m_kind == kDownload ? 1 : 0);
        });
}

void CDownloadProgressDialog::AddProgress(qint64 amount)
{
    Show(
        [&]
        {
            m_counters.received += std::max<qint64>(amount, 0);
            // With no known range, the received amount becomes the range, so the bar goes to 100
            // percent.
            if (m_counters.range == 0)
                m_counters.range = m_counters.received;
            if (m_counters.range == 0)
                return;
            // Example: 512 of 2048 KB gives 25. A percentage of 0 leaves the bar where SetTotal
            // put it, and anything over 100 is cut to 100.
            const qint64 percent = m_counters.received * 100 / m_counters.range;
            if (percent != 0)
                SetBarPosLocked(static_cast<int>(std::min<qint64>(percent, 100)));
        });
}

void CDownloadProgressDialog::Pace()
{
    if (m_pacing)
        m_pacing(kPacingMs);
}

void CDownloadProgressDialog::ApplyNow()
{
    Display display;
    {
        std::lock_guard lock(m_mutex);
        m_requested = false;
        display = m_display;
    }
    // A label is set only when a text was handed over at some point and differs from what it
    // shows, which spares repaints for unchanged text.
    if (display.titleSet && m_title->Text() != display.title)
        m_title->SetText(display.title);
    if (display.nameSet && m_name->Text() != display.name)
        m_name->SetText(display.name);
    if (display.counterSet && m_counter->Text() != display.counter)
        m_counter->SetText(display.counter);
    if (display.barSet)
        m_bar->SetPos(display.barPos);
}

// ---- cancel
// -------------------------------------------------------------------------------------------------

void CDownloadProgressDialog::OnCancelButton()
{
    const QString title = LoadStringRes(643);
    // Set at once and also in m_display, so a pending ApplyNow does not bring back the earlier
    // title.
    m_title->SetText(title);
    {
        std::lock_guard lock(m_mutex);
        m_display.title = title;
        m_display.titleSet = true;
    }
    m_cancel->setEnabled(false);
    CDataManager* engine = m_engine ? m_engine : CDataManager::GetInstance();
    engine->Cancel();
}

// ---- notifications
// --------------------------------------------------------------------------------------------

void CDownloadProgressDialog::OnDownloadStarted(int count)
{
    std::lock_guard lock(m_mutex);
    m_counters.number = 0;
    m_counters.total = count;
}

void CDownloadProgressDialog::OnDownloadItemStarted(CDeviceInfo* device)
{
    const QString name = device ? ShownAsIs(DisplayText(device->m_name)) : QString();
    // A missing record gives a range of 0, so later bytes set the range as they arrive.
    SetTotal(device ? ParseSize(device->m_driverSize) : 0);
    Pace();
    Show(
        [&]
        {
            // Needed because Show runs fn even for a dialog that is not open; the texts are
            // dropped then.
            if (!m_windowReady.load())
                return;
            m_display.name = name;
            m_display.nameSet = true;
            // The running number is not advanced here; only OnBackupItemStarted advances it.
            m_display.title = NumberedTitle(642, m_counters.number, m_counters.total);
            m_display.titleSet = true;
            m_display.counter = CounterText(0, m_counters.range);
            m_display.counterSet = true;
        });
}

void CDownloadProgressDialog::OnDownloadItemFinished(CDeviceInfo*)
{
    Pace();
    Show([&] { SetBarPosLocked(100); });
}

void CDownloadProgressDialog::OnDownloadBytes(int bytes)
{
    // Each call counts only the whole kilobytes of its own bytes: 1500 bytes add 1.
    AddProgress(std::max(bytes, 0) / 1024);
    Show(
        [&]
        {
            if (!m_windowReady.load())
                return;
            m_display.counter = CounterText(m_counters.received, m_counters.range);
            m_display.counterSet = true;
        });
}

void CDownloadProgressDialog::OnBackupStarted(int count)
{
    {
        std::lock_guard lock(m_mutex);
        m_counters.number = 0;
        m_counters.total = count;
    }
    SetTotal(count);
    Pace();
    Show(
        [&]
        {
            if (!m_windowReady.load())
                return;
            m_display.title = LoadStringRes(644);
            m_display.titleSet = true;
        });
}

void CDownloadProgressDialog::OnBackupItemStarted(CDeviceInfo* device)
{
    const QString name = device ? ShownAsIs(DisplayText(device->m_name)) : QString();
    {
        std::lock_guard lock(m_mutex);
        ++m_counters.number;
    }
    Pace();
    Show(
        [&]
        {
            // For a download, this step restarts the bar and the received count whether or not the
            // dialog is open.
            if (m_kind == kDownload)
            {
                m_counters.received = 0;
                SetBarPosLocked(0);
            }
            if (!m_windowReady.load())
                return;
            m_display.title = NumberedTitle(644, m_counters.number, m_counters.total);
            m_display.titleSet = true;
            m_display.name = name;
            m_display.nameSet = true;
            if (m_kind == kDownload)
            {
                // the kilobytes of the driver before belong to its download, not to this backup
                m_display.counter.clear();
                m_display.counterSet = true;
            }
        });
}

void CDownloadProgressDialog::OnBackupItemFinished(CDeviceInfo*)
{
    if (m_kind == kDownload)
    {
        // a download's backup step is one driver: its end fills the bar, and the driver counts as no
        // kilobyte of the download that follows
        Show([&] { SetBarPosLocked(100); });
    }
    else
    {
        // A backup counts one driver per item: with 4 drivers, each item's end moves the bar by 25
        // percent.
        AddProgress(1);
    }
    Pace();
}

// ---- painting
// -------------------------------------------------------------------------------------------------

void CDownloadProgressDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    DrawRoundedGradientBox(painter, rect(), 0, 0, Qt::white, Qt::white, true);
    painter.setPen(QColor(225, 225, 225));
    painter.setBrush(Qt::NoBrush);
    // the dialog's frame is 2 pixels wide: the panel drawing leaves its outer pixel, this is the inner one
    painter.drawRect(rect().adjusted(1, 1, -2, -2));
    // Outlines the bar one pixel outside it: drawRect on a rectangle one pixel larger at the top
    // and left also covers one pixel past its right and bottom edges.
    painter.drawRect(m_bar->geometry().adjusted(-1, -1, 0, 0));
}
