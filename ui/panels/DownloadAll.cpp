/*
 * Creates the download panel's controls on a page and keeps its headline and button in step with
 * the store's outdated count. Notifications reach the panel through a shared Port that is
 * registered with the manager's relay. The port reads the count on the reporting thread and runs a
 * closure on the panel: at once on the user-interface thread, or queued against the button from
 * any other thread. Detach on the port, called by the destructor or when the button is destroyed,
 * clears its panel pointer under the mutex, so later notifications are dropped.
 */
#include "ui/panels/DownloadAll.h"

#include "engine/DataStore.h"
#include "platform/StringTable.h"
#include "ui/GUIManager.h"
#include "ui/GuiThread.h"
#include "ui/common/DisplayText.h"
#include "ui/common/DpiScaler.h"
#include "ui/common/PrintfText.h"
#include "ui/common/SharedFonts.h"
#include "ui/controls/StaticGradientHeader.h"
#include "ui/controls/TransparentButton.h"
#include "ui/panels/NotificationRelay.h"

#include <mutex>

using platform::LoadStringRes;

namespace
{
// A 96-DPI rectangle given by its edges, scaled and moved by the origin.
QRect PlacedRect(int left, int top, int right, int bottom, QPoint origin)
{
    // QRect built from two points includes both corners, so right - 1 and bottom - 1 keep the
    // given edges exclusive; (-10, 0, 700, 20) gives 710 by 20 before scaling.
    QRect rect(QPoint(left, top), QPoint(right - 1, bottom - 1));
    // The rectangle is scaled before it is moved, so origin must already be in scaled pixels.
    DpiScaler::ScaleRect(rect);
    return rect.translated(origin);
}
} // namespace

// The panel's part that the relay calls on the reporting thread: it reads the count there and hands the
// change to the panel on the user-interface thread while the panel is attached.
class CDownloadAll::Port final : public ICallbackHandler
{
public:
    Port(CDownloadAll* panel, QObject* context, CDataStore& store)
        : m_panel(panel), m_context(context), m_store(store)
    {
    }

    void Detach()
    {
        std::lock_guard lock(m_mutex);
        m_panel = nullptr;
        m_context = nullptr;
    }

    void OnScanStarted() override
    {
        Post([](CDownloadAll& panel) { panel.OnScanStarted(); });
    }
    void OnScanFinished() override
    {
        // The count is read here on the reporting thread and copied into the closure, so the
        // user-interface side only applies it.
        const int outdated = m_store.CountOutdated();
        Post([outdated](CDownloadAll& panel) { panel.ApplyScanFinished(outdated); });
    }
    void OnStatusChanged() override
    {
        const int outdated = m_store.CountOutdated();
        Post([outdated](CDownloadAll& panel) { panel.ApplyStatusChanged(outdated); });
    }

private:
    template <typename Fn> void Post(Fn fn)
    {
        // A unique_lock because the inline path releases it before running fn.
        std::unique_lock lock(m_mutex);
        if (!m_panel || !m_context)
            return;
        CDownloadAll* const panel = m_panel;
        if (IsGuiThread())
        {
            // the panel is destroyed on this thread only, so it stays while it runs
            lock.unlock();
            // The lock is released first, so a call that ends in the button's destroyed connection
            // can run Detach without locking the non-recursive mutex twice.
            fn(*panel);
            return;
        }
        // the context (the panel's button) goes with the panel, so a late call is dropped with it
        PostToGuiThread(m_context, [panel, fn] { fn(*panel); });
    }

    std::mutex m_mutex;
    CDownloadAll* m_panel;
    QObject* m_context;
    CDataStore& m_store;
};

// A null store falls back to the process-wide instance; manager is passed on to the relay as
// given.
CDownloadAll::CDownloadAll(CDataStore* store, CGUIManager* manager)
    : m_store(store ? *store : CDataStore::GetInstance()), m_manager(manager)
{
}

CDownloadAll::~CDownloadAll()
{
    // m_port is set only by Create, so a panel that was never created has nothing to detach.
    if (m_port)
    {
        // The relay is told first so that no new calls start; the port's Detach then drops any
        // hand-over still in flight. The port itself can outlive the panel through the relay's and
        // the connection's shared copies.
        CNotificationRelay::For(m_manager).Detach(m_port.get());
        m_port->Detach();
    }
    // QPointer::data() is null if the parent already destroyed a control, and deleting null does
    // nothing.
    delete m_button.data();
    delete m_lastScan.data();
    delete m_headline.data();
}

void CDownloadAll::Create(QWidget* parent, QPoint origin, bool showHeaders)
{
    // Headers can only be switched off here, never back on.
    if (!showHeaders)
        m_showHeaders = false;
    if (m_showHeaders)
    {
        m_lastScan = new CStaticGradientHeader(parent);
        m_lastScan->setObjectName(QStringLiteral("1054"));
        m_lastScan->setGeometry(PlacedRect(-10, 0, 700, 20, origin));
        m_lastScan->SetTextColor(QColor(45, 45, 45));
        m_lastScan->SetTextFont(SharedFonts::SegoeUI_17_900());
        m_lastScan->SetText(LoadStringRes(645) + ShownAsIs(DisplayText(m_store.GetScanStartTime(), 200)));
        m_lastScan->show();

        m_headline = new CStaticGradientHeader(parent);
        m_headline->setObjectName(QStringLiteral("1104"));
        m_headline->setGeometry(PlacedRect(-10, 30, 340, 50, origin));
        m_headline->SetTextFont(SharedFonts::SegoeUI_18_900());
        m_headline->show();
    }
    m_button = new CTransparentButton(parent);
    m_button->setObjectName(QStringLiteral("1053"));
    m_button->setGeometry(PlacedRect(338, -3, 230, 40, origin));
    m_button->ApplyButtonType(5, LoadStringRes(646));
    m_button->SetStateImages(323, 211, 198, 196);
    m_button->show();

    // The port is made after the button because the button is its context for queued calls.
    m_port = std::make_shared<Port>(this, m_button.data(), m_store);
    // a parent that destroys the button before the panel also ends the hand-overs
    QObject::connect(m_button.data(), &QObject::destroyed, [port = m_port] { port->Detach(); });
    CNotificationRelay::For(m_manager).Attach(m_port);
    // Only this first update sets the button: it is enabled exactly when the count is above zero.
    // The notifications pass false.
    UpdateOutdatedCount(m_store.CountOutdated(), true);
}

void CDownloadAll::UpdateOutdatedCount(int count, bool setButton)
{
    m_outdated = count;
    // m_headline stays null when Create ran without headers.
    if (m_showHeaders && m_headline)
    {
        if (count > 0)
        {
            m_headline->SetTextColor(QColor(153, 74, 74));
            // A count of 1 picks string 647 and any other count picks 648; 3 gives "3 " followed
            // by string 648.
            m_headline->SetText(FormatPrintf(QStringLiteral("%d %s"),
                                             {qint64(count), LoadStringRes(count == 1 ? 647 : 648)}));
        }
        else if (m_store.DriversUnchecked())
        {
            // the devices were never checked: nothing says they are current
            m_headline->SetTextColor(QColor(153, 74, 74));
            // ServiceUnreached picks string 960; every other unchecked state picks 976.
            m_headline->SetText(
                LoadStringRes(m_store.DriversChecked() == CDataStore::DriverCheck::ServiceUnreached ? 960 : 976));
        }
        else
        {
            m_headline->SetTextColor(QColor(102, 149, 71));
            m_headline->SetText(LoadStringRes(649));
        }
    }
    if (setButton && m_button)
        m_button->setEnabled(count > 0);
}

void CDownloadAll::OnScanStarted()
{
    if (m_button)
        m_button->setEnabled(false);
}

void CDownloadAll::OnScanFinished()
{
    ApplyScanFinished(m_store.CountOutdated());
}

void CDownloadAll::OnStatusChanged()
{
    ApplyStatusChanged(m_store.CountOutdated());
}

void CDownloadAll::ApplyScanFinished(int outdated)
{
    // After a scan the button is enabled whatever the count, unlike in Create.
    UpdateOutdatedCount(outdated, false);
    if (m_button)
        m_button->setEnabled(true);
}

void CDownloadAll::ApplyStatusChanged(int outdated)
{
    // The button is left as it is.
    UpdateOutdatedCount(outdated, false);
}
