#include "ui/views/ScanProgressView.h"

#include "engine/DataStore.h"
#include "platform/StringTable.h"
#include "ui/GuiThread.h"
#include "ui/common/DialogUnits.h"
#include "ui/common/DisplayText.h"
#include "ui/common/DpiScaler.h"
#include "ui/common/PictureIds.h"
#include "ui/common/Pictures.h"
#include "ui/common/PrintfText.h"
#include "ui/common/SharedFonts.h"
#include "ui/controls/ProgressScanCtrl.h"
#include "ui/controls/StaticGradientHeader.h"
#include "ui/controls/TransparentStatic.h"
#include "ui/panels/DownloadAll.h"
#include "ui/panels/NotificationRelay.h"

#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QPainter>

#include <algorithm>
#include <ctime>
#include <limits>
#include <mutex>

using platform::LoadStringRes;

namespace
{
// The page's template is laid out in "Arial" 8 dialog units.
constexpr TemplateFont kTemplateFont = TemplateFont::Arial8;

const QColor kLabelColour(157, 94, 47);

// The devices stored so far: the scan's own map while it builds one, the store's map otherwise.
int MapSize(CDataStore& store)
{
    return store.StoredDeviceCount();
}
} // namespace

// ---- ScanProgressState ------------------------------------------------------------------------------------

void ScanProgressState::SetProgressText(const QString& text, int count)
{
    if (count != scanned)
    {
        // The bar steps once per newly stored device. Devices stored without a notification of their own
        // (the ones without a device class) arrive as one larger count: the bar takes a step for each, so
        // that it stands at the stored share while the service's answer is awaited (when the total
        // already counts them, see ShowSearchingUpdates).
        const int added = count - scanned;
        scanned = count;
        scannedShown = true;
        if (barUpper >= count)
        {
            for (int i = 0; i < std::max(added, 1) && i <= barUpper - barLower; ++i)
            {
                // PBM_STEPIT: past the upper bound the bar starts again at the lower
                int next = barPos + barStep;
                if (next > barUpper)
                    next = barLower + (next - barUpper);
                if (next > barUpper || next < barLower)
                    next = barLower;
                barPos = next;
            }
        }
        else if (added > 1 && count - added < barUpper)
        {
            // a jump past the upper bound: the bar is full, as it would be after one step per device
            barPos = barUpper;
        }
    }
    current = text;
}

void ScanProgressState::ShowSearchingUpdates(const QString& text, int count)
{
    // "Geräte gesamt : 68" beside "Gescannt : 69" would read as a miscount: devices stored without a
    // notification of their own that the total does not hold leave both counters and the bar as they were
    if (count > total)
    {
        current = text;
        return;
    }
    SetProgressText(text, count);
}

void ScanProgressState::SetTotalCount(int count)
{
    if (count < total)
        return;
    total = count;
    totalShown = true;
}

void ScanProgressState::SetProgressRange(int count)
{
    if (fixedRange || total >= count)
        return;
    barLower = 0;
    // a device count near the top of int cannot make the bound wrap
    barUpper = count < std::numeric_limits<int>::max() ? count + 1 : count;
    barStep = 1;
    barPos = std::clamp(barPos, barLower, barUpper);
}

void ScanProgressState::SetFixedRange()
{
    fixedRange = true;
    // PBM_SETRANGE takes 16-bit bounds
    barLower = 0;
    barUpper = 101;
    barStep = 1;
    barPos = std::clamp(barPos, barLower, barUpper);
}

void ScanProgressState::ResetProgress(int expected, int stored, const QString& text, qint64 now)
{
    SetProgressText(text, stored);
    startTime = now;
    timesShown = true;
    ShowElapsedTime(now);
    SetProgressRange(expected);
}

void ScanProgressState::ShowElapsedTime(qint64 now)
{
    elapsed = now - startTime;
}

// ---- the port
// -----------------------------------------------------------------------------------------------

// The page's part that the relay calls on the scan's worker: it reads the store and copies the device's name
// there, changes the state under its lock and asks the page, once per batch, to show it.
class CScanProgressView::Port final : public ICallbackHandler
{
public:
    Port(CScanProgressView* view, CDataStore& store, Clock clock)
        : m_view(view), m_store(store), m_clock(std::move(clock))
    {
    }

    void Detach()
    {
        std::lock_guard lock(m_mutex);
        m_view = nullptr;
    }

    // The latest state; clears the request so that the next change asks again.
    ScanProgressState Take()
    {
        std::lock_guard lock(m_mutex);
        m_requested = false;
        return Detached(m_state);
    }
    ScanProgressState Peek() const
    {
        std::lock_guard lock(m_mutex);
        return Detached(m_state);
    }

    void SetFixedRange()
    {
        Change([](ScanProgressState& s) { s.SetFixedRange(); });
    }

    void OnScanStarted() override
    {
        const int expected = m_store.GetMaxDeviceCount();
        const int stored = MapSize(m_store);
        const qint64 now = m_clock();
        Change([&](ScanProgressState& s) { s.ResetProgress(expected, stored, QString(), now); });
    }
    void OnScanDeviceProgress(CDeviceInfo* device) override
    {
        const QString name = device ? DisplayText(device->m_name) : QString();
        const int stored = MapSize(m_store);
        Change([&](ScanProgressState& s) { s.SetProgressText(name, stored); });
    }
    void OnScanDeviceFound(CDeviceInfo* device) override
    {
        const QString name = device ? DisplayText(device->m_name) : QString();
        const int stored = MapSize(m_store);
        const int expected = m_store.GetMaxDeviceCount();
        const qint64 now = m_clock();
        Change(
            [&](ScanProgressState& s)
            {
                s.SetProgressText(name, stored);
                s.SetTotalCount(expected);
                s.SetProgressRange(expected);
                s.ShowElapsedTime(now);
            });
    }
    void OnScanSearchingUpdates() override
    {
        const QString text = LoadStringRes(787);
        const int stored = MapSize(m_store);
        Change([&](ScanProgressState& s) { s.ShowSearchingUpdates(text, stored); });
    }

private:
    // A copy whose text shares no data with the state: the worker replaces (and frees) the state's text
    // inside Qt, whose reference counting the sanitizer cannot see, while the page drops its copy.
    static ScanProgressState Detached(const ScanProgressState& state)
    {
        ScanProgressState copy = state;
        copy.current = QString(state.current.constData(), state.current.size());
        return copy;
    }

    template <typename Fn> void Change(const Fn& fn)
    {
        std::unique_lock lock(m_mutex);
        fn(m_state);
        ++m_state.serial;
        if (!m_view)
            return;
        CScanProgressView* const view = m_view;
        if (IsGuiThread())
        {
            // the page is destroyed on this thread only
            lock.unlock();
            view->ApplyNow();
            return;
        }
        if (m_requested)
            return;
        m_requested = true;
        PostToGuiThread(view, [view] { view->ApplyPending(); });
    }

    mutable std::mutex m_mutex;
    CScanProgressView* m_view;
    CDataStore& m_store;
    Clock m_clock;
    ScanProgressState m_state;
    bool m_requested = false;
};

// ---- the page
// -----------------------------------------------------------------------------------------------

CScanProgressView::CScanProgressView(QWidget* parent) : CScanProgressView(nullptr, nullptr, Clock(), parent)
{
}

CScanProgressView::CScanProgressView(CDataStore* store, CGUIManager* manager, Clock clock, QWidget* parent)
    : CPageView(parent), m_store(store ? *store : CDataStore::GetInstance()), m_manager(manager)
{
    if (!clock)
        clock = [] { return static_cast<qint64>(std::time(nullptr)); };
    m_port = std::make_shared<Port>(this, m_store, std::move(clock));
    setObjectName(QStringLiteral("204"));
    resize(DpiScaler::ScaleX(610), DpiScaler::ScaleY(400));
    m_applyTimer.setSingleShot(true);
    connect(&m_applyTimer, &QTimer::timeout, this, &CScanProgressView::ApplyNow);
}

CScanProgressView::~CScanProgressView()
{
    CNotificationRelay::For(m_manager).Detach(m_port.get());
    m_port->Detach();
}

CTransparentStatic2* CScanProgressView::MakeStatic(int id, int x, int y, int w, int h)
{
    auto* label = new CTransparentStatic2(this);
    label->setObjectName(QString::number(id));
    label->setGeometry(DialogUnitsToPixels(QRect(x, y, w, h), kTemplateFont));
    return label;
}

void CScanProgressView::OnInitialUpdate()
{
    hide();
    // the template's controls
    m_title = new CStaticGradientHeader(this);
    m_title->setObjectName(QStringLiteral("1068"));
    m_title->setGeometry(DialogUnitsToPixels(QRect(0, 0, 395, 20), kTemplateFont));
    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("1066"));
    m_picture->move(DialogUnitsToPixels(QRect(11, 21, 45, 27), kTemplateFont).topLeft());
    m_picture->setPixmap(QPixmap::fromImage(LoadBitmapResource(PictureId::ScanPicture)));
    m_picture->resize(m_picture->pixmap().size());
    m_intro = new CStaticGradientHeader(this);
    m_intro->setObjectName(QStringLiteral("1067"));
    m_intro->setGeometry(DialogUnitsToPixels(QRect(60, 23, 326, 25), kTemplateFont));
    m_processing = MakeStatic(1065, 14, 60, 60, 11);
    m_current = MakeStatic(1069, 14, 70, 356, 22);
    m_current->SetStaticStyle(CTransparentStatic2::SS_ENDELLIPSIS);
    struct Spec
    {
        int id, x, y, w, h;
    };
    // 1071 to 1079; the value labels (1072 to 1075) are 8 units high in the template, less than their font:
    // they get the font's height so that no descender is cut.
    const Spec specs[9] = {{1071, 15, 91, 155, 12},  {1072, 89, 125, 57, 8},  {1073, 274, 125, 57, 8},
                           {1074, 89, 143, 57, 8},   {1075, 273, 143, 57, 8}, {1076, 18, 125, 77, 15},
                           {1077, 202, 125, 72, 15}, {1078, 19, 143, 70, 16}, {1079, 202, 143, 71, 15}};
    for (int i = 0; i < 9; ++i)
        m_statics[i] = MakeStatic(specs[i].id, specs[i].x, specs[i].y, specs[i].w, specs[i].h);
    for (int i = 1; i <= 4; ++i)
    {
        QRect r = m_statics[i]->geometry();
        r.setHeight(std::max(r.height(), 16));
        m_statics[i]->setGeometry(r);
    }
    m_bar = new CProgressScanCtrl(this);
    m_bar->setObjectName(QStringLiteral("1070"));
    m_bar->setGeometry(DialogUnitsToPixels(QRect(13, 103, 358, 17), kTemplateFont));

    CNotificationRelay::For(m_manager).Attach(m_port);
    {
        auto lock = m_store.LockDevices();
        if (m_store.m_devices.empty())
            m_port->SetFixedRange();
    }
    InitLayout();
    show();

    const QRect client = rect();
    const QPoint origin(client.left() + DpiScaler::ScaleX(20),
                        client.top() + client.height() - DpiScaler::ScaleY(75));
    if (!HasFixedRange())
    {
        m_downloadAll = std::make_unique<CDownloadAll>(&m_store, m_manager);
        m_downloadAll->Create(this, origin, false);
    }
    ApplyNow();
}

void CScanProgressView::Shift(QWidget* control, double factor, bool right)
{
    const int down = static_cast<int>((DpiScaler::DpiY() - 96) * factor);
    const int across = right ? static_cast<int>((DpiScaler::DpiX() - 96) * factor) : 0;
    if (down || across)
        control->move(control->pos() + QPoint(across, down));
}

void CScanProgressView::InitLayout()
{
    using namespace SharedFonts;
    m_title->SetGradient(Qt::white, Qt::white);
    m_title->SetTextFont(SegoeUI_18_900());
    m_title->SetTextColor(QColor(65, 65, 65));
    m_title->SetText(QStringLiteral("    ") + LoadStringRes(673));
    m_intro->SetTextFont(SegoeUI_17_900());
    m_current->SetTextColor(QColor(38, 132, 8));
    m_current->SetTextFont(SegoeUI_18_900());
    m_current->SetGradient(Qt::white, Qt::white);
    m_processing->SetTextFont(SegoeUI_18_900());
    m_processing->SetText(LoadStringRes(674));
    m_processing->SetTextColor(QColor(45, 45, 45));
    CTransparentStatic2* const caption = m_statics[0];
    caption->SetTextColor(kLabelColour);
    caption->SetTextFont(SegoeUI_18_900());
    caption->SetText(LoadStringRes(675));
    for (QWidget* control : {static_cast<QWidget*>(caption), static_cast<QWidget*>(m_processing),
                             static_cast<QWidget*>(m_current), static_cast<QWidget*>(m_bar)})
        Shift(control, 0.4, false);
    for (int i = 5; i < 9; ++i)
    {
        m_statics[i]->SetTextColor(kLabelColour);
        m_statics[i]->SetTextFont(SegoeUI_15_900());
    }
    for (int i = 1; i < 5; ++i)
        m_statics[i]->SetTextFont(SegoeUI_15_900());
    m_intro->SetText(LoadStringRes(786));
    m_intro->SetTextColor(QColor(45, 45, 45));
    m_statics[5]->SetText(LoadStringRes(676));
    m_statics[6]->SetText(LoadStringRes(677));
    m_statics[7]->SetText(LoadStringRes(678));
    m_statics[8]->SetText(LoadStringRes(735));
    for (int i = 1; i < 5; ++i)
        m_statics[i]->SetGradient(Qt::white, Qt::white);
    // 1076, 1072, 1078, 1074 move down; 1077, 1073, 1079, 1075 also right
    for (int i : {5, 1, 7, 3})
        Shift(m_statics[i], 1.25, false);
    for (int i : {6, 2, 8, 4})
        Shift(m_statics[i], 1.25, true);

    // the machine's description
    const CSystemDetails* details = m_store.GetSystemDetails();
    const QString texts[3] = {LoadStringRes(682) + u' ' +
                                  ShownAsIs(DisplayText(details->GetManufacturer(), 200)),
                              LoadStringRes(683) + u' ' + ShownAsIs(DisplayText(details->GetModel(), 200)),
                              LoadStringRes(800) + u' ' + ShownAsIs(DisplayText(details->GetOsName(), 200))};
    const int ids[3] = {1100, 1107, 1108};
    const QRect client = rect();
    for (int i = 0; i < 3; ++i)
    {
        auto* line = new CTransparentStatic2(this);
        line->setObjectName(QString::number(ids[i]));
        line->SetStaticStyle(CTransparentStatic2::SS_WORDELLIPSIS);
        const int left = client.left() + DpiScaler::ScaleX(20);
        const int top = client.top() + DpiScaler::ScaleY(305 + 20 * i);
        const int bottom = client.top() + client.height();
        line->setGeometry(QRect(left, top, DpiScaler::ScaleX(280), std::max(bottom - top, 0)));
        line->SetTextFont(SegoeUI_15_900());
        line->SetText(texts[i]);
        line->SetTextColor(Qt::black);
        Shift(line, 0.8, false);
        line->show();
        m_machineLines[i] = line;
    }
}

void CScanProgressView::OnScanStarted()
{
    m_port->OnScanStarted();
}

void CScanProgressView::OnScanDeviceProgress(CDeviceInfo* device)
{
    m_port->OnScanDeviceProgress(device);
}

void CScanProgressView::OnScanDeviceFound(CDeviceInfo* device)
{
    m_port->OnScanDeviceFound(device);
}

void CScanProgressView::OnScanSearchingUpdates()
{
    m_port->OnScanSearchingUpdates();
}

QString CScanProgressView::FormatStartTime(qint64 secondsSinceEpoch)
{
    const QDateTime time = QDateTime::fromSecsSinceEpoch(secondsSinceEpoch);
    return QStringLiteral(": ") + QLocale::c().toString(time.time(), QStringLiteral("hh:mm:ss AP"));
}

QString CScanProgressView::FormatElapsed(qint64 seconds)
{
    // a clock set back during the scan shows no negative span
    if (seconds < 0)
        seconds = 0;
    const qint64 hours = (seconds / 3600) % 24;
    const qint64 minutes = (seconds / 60) % 60;
    const qint64 secs = seconds % 60;
    return QStringLiteral(": %1:%2:%3")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(secs, 2, 10, QLatin1Char('0'));
}

ScanProgressState CScanProgressView::State() const
{
    return m_port->Peek();
}

bool CScanProgressView::HasFixedRange() const
{
    return m_port->Peek().fixedRange;
}

void CScanProgressView::ApplyPending()
{
    if (m_sinceApply.isValid() && m_sinceApply.elapsed() < kApplyIntervalMs)
    {
        if (!m_applyTimer.isActive())
            m_applyTimer.start(static_cast<int>(kApplyIntervalMs - m_sinceApply.elapsed()));
        return;
    }
    ApplyNow();
}

void CScanProgressView::ApplyNow()
{
    m_applyTimer.stop();
    m_sinceApply.start();
    const ScanProgressState state = m_port->Take();
    if (state.serial == m_appliedSerial || !m_bar)
        return;
    m_appliedSerial = state.serial;
    ++m_applyCount;
    m_bar->SetRange(state.barLower, state.barUpper);
    m_bar->SetStep(state.barStep);
    m_bar->SetPos(state.barPos);
    auto set = [](CTransparentStatic2* label, const QString& text)
    {
        if (label->Text() != text)
            label->SetText(text);
    };
    set(m_current, ShownAsIs(state.current)); // a name from outside shows every '&'
    if (state.scannedShown)
        set(m_statics[4], FormatPrintf(QStringLiteral(": %d"), {qint64(state.scanned)}));
    if (state.totalShown)
        set(m_statics[2], FormatPrintf(QStringLiteral(": %d"), {qint64(state.total)}));
    if (state.timesShown)
    {
        set(m_statics[1], FormatStartTime(state.startTime));
        set(m_statics[3], FormatElapsed(state.elapsed));
    }
}

void CScanProgressView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (m_bar)
    {
        painter.setPen(QColor(225, 225, 225));
        painter.setBrush(Qt::NoBrush);
        const QRect frame = m_bar->geometry().adjusted(-1, -1, 0, 0);
        painter.drawRect(frame);
    }
}
