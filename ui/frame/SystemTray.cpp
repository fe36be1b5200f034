/*
 * Keeps one notification-area icon and its menu behind ITrayBackend, with QtTrayBackend on
 * QSystemTrayIcon as the real backend. The backend reports mouse input through onNotify, which the
 * constructor routes into OnIconNotify. A right click prepares the menu, raises the target and
 * then shows the menu; a double click turns the default item into a command for the target. Four
 * flags (hidden, requested hidden, removed, show pending) record whether the icon stands in the
 * area and whether it should be retried. A failed add starts a timer that keeps calling
 * CheckAreaAppeared until the icon is added or no longer wanted.
 */
#include "ui/frame/SystemTray.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

namespace
{
// One menu entry: a null text makes a separator; the command becomes the action's data and object
// name, which PrepareMenu and DoubleClickCommand match on.
struct MenuItem
{
    const char* text;
    int command; // 0: separator
};
// The order fixes the positions used when the default item is chosen by position: 0 opens, 1
// scans, 2 is the separator and 3 exits.
constexpr MenuItem kMenuItems[] = {
    {"Öffnen", kCmdOpenFromTray},
    {"Nach neuen Treibern suchen", kCmdScan},
    {nullptr, 0},
    {"Beenden", kCmdExit},
};

class QtTrayBackend final : public ITrayBackend
{
public:
    QtTrayBackend()
    {
        // Reasons other than a double click or a context request are dropped; both are reported
        // with kTrayIconId, so OnIconNotify acts only when Create was given that id.
        QObject::connect(&m_icon, &QSystemTrayIcon::activated,
                         [this](QSystemTrayIcon::ActivationReason reason)
                         {
                             if (!onNotify)
                                 return;
                             if (reason == QSystemTrayIcon::DoubleClick)
                                 onNotify(kTrayIconId, kTrayLeftDoubleClick);
                             else if (reason == QSystemTrayIcon::Context)
                                 onNotify(kTrayIconId, kTrayRightButtonUp);
                         });
    }
    bool IsAvailable() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
    bool Add(const QIcon& icon, const QString& tip) override
    {
        if (!IsAvailable())
            return false;
        m_icon.setIcon(icon);
        m_icon.setToolTip(tip);
        m_icon.show();
        // The result is the icon's visibility after show, so a tray that refuses the icon counts
        // as a failed add.
        return m_icon.isVisible();
    }
    bool Delete() override
    {
        m_icon.hide();
        // Hiding cannot fail here, so removal always reports success.
        return true;
    }
    // The icon is given no menu of its own: it would show it before reporting the click, and the window that
    // the click then brings to the front would cover it. The click's handler raises the window first and
    // then shows the menu (ShowMenu), so the menu opens above it.
    void SetMenu(QMenu*) override {}
    void ShowMenu(QMenu* menu, QPoint at) override
    {
        if (menu)
            menu->popup(at);
    }

private:
    QSystemTrayIcon m_icon;
};
} // namespace

std::unique_ptr<ITrayBackend> MakeQtTrayBackend()
{
    return std::make_unique<QtTrayBackend>();
}

CSystemTray::CSystemTray(std::unique_ptr<ITrayBackend> backend, QObject* parent)
    : QObject(parent), m_backend(std::move(backend))
{
    // The callback captures this; the destructor clears it before the object goes away.
    m_backend->onNotify = [this](int id, int message) { OnIconNotify(id, message); };
}

CSystemTray::~CSystemTray()
{
    // The icon is removed and the callback cleared before the menu is deleted, so no click can
    // reach a menu or object being destroyed; the menu has no parent and is deleted here.
    RemoveIcon();
    m_backend->onNotify = nullptr;
    delete m_menu;
}

bool CSystemTray::Create(ITrayTarget* target, const QString& tip, const QIcon& icon, int iconId, bool hidden)
{
    m_target = target;
    // The tooltip is kept to at most 127 characters.
    m_tip = tip.left(127);
    m_icon = icon;
    m_iconId = iconId;
    m_enabled = true;
    // The menu is built on the first Create only; later calls reuse it and change only target,
    // tip, icon and id.
    if (!m_menu)
    {
        m_menu = new QMenu();
        m_menu->setObjectName(QStringLiteral("803"));
        for (const MenuItem& item : kMenuItems)
        {
            if (!item.text)
            {
                m_menu->addSeparator();
                continue;
            }
            QAction* action = m_menu->addAction(QString::fromUtf8(item.text));
            action->setData(item.command);
            action->setObjectName(QString::number(item.command));
            const int command = item.command;
            // The target is read when the item fires, so a later Create with another target
            // redirects the existing items.
            connect(action, &QAction::triggered, this,
                    [this, command]
                    {
                        if (m_target)
                            m_target->PostTrayCommand(command);
                    });
        }
        // Before each showing the menu is brought up to date: default item and scan item state.
        connect(m_menu, &QMenu::aboutToShow, this, &CSystemTray::PrepareMenu);
        m_backend->SetMenu(m_menu);
    }
    // A hidden icon is never added and Create returns true; m_removed keeps its previous value.
    m_hidden = m_requestedHidden = hidden;
    if (hidden)
        return true;
    const bool added = m_backend->Add(m_icon, m_tip);
    // On failure the icon counts as hidden, removed and still wanted, which is what AddAgain and
    // the area watch require to retry.
    m_hidden = m_removed = m_showPending = !added;
    if (!added)
        WatchForArea();
    return added;
}

void CSystemTray::WatchForArea()
{
    // A desktop without a notification area at the start may get one later (a panel that starts after the
    // program): the icon is added once it is there.
    if (!m_areaWatch)
    {
        m_areaWatch = new QTimer(this);
        m_areaWatch->setInterval(kAreaPollMs);
        connect(m_areaWatch, &QTimer::timeout, this, &CSystemTray::CheckAreaAppeared);
    }
    m_areaWatch->start();
}

bool CSystemTray::CheckAreaAppeared()
{
    // With nothing waiting, or with the icon hidden by request, the watch stops and nothing is
    // added.
    if (!m_showPending || m_requestedHidden)
    {
        if (m_areaWatch)
            m_areaWatch->stop();
        return false;
    }
    // On a failed retry the timer keeps running and the next timeout tries again.
    if (!m_backend->IsAvailable() || !AddAgain())
        return false;
    if (m_areaWatch)
        m_areaWatch->stop();
    emit IconAdded();
    return true;
}

bool CSystemTray::RemoveIcon()
{
    // Clearing the pending flag first stops a running area watch from adding the icon back.
    m_showPending = false;
    // An icon never created or already removed needs no backend call and counts as removed.
    if (!m_enabled || m_removed)
        return true;
    if (m_backend->Delete())
    {
        m_hidden = m_removed = true;
        m_requestedHidden = true; // removed for good: not added again
    }
    // When Delete fails the flags stay as they were and false is returned.
    return m_removed;
}

bool CSystemTray::AddAgain()
{
    // an icon whose add failed is hidden too, but still meant to be shown
    if (!m_showPending || m_requestedHidden)
        return false;
    const bool added = m_backend->Add(m_icon, m_tip);
    m_hidden = m_showPending = !added;
    if (added)
        m_removed = false;
    else
        WatchForArea();
    return added;
}

int CSystemTray::OnShellRestarted()
{
    // The icon is marked as wanted, but AddAgain still refuses one hidden by request; the result
    // is always 0.
    m_showPending = true;
    AddAgain();
    return 0;
}

void CSystemTray::OnSettingChange(int flag)
{
    if (flag != 47) // the work area changed
        return;
    // An icon hidden by request is not marked as wanted, so AddAgain leaves it out.
    m_showPending = !m_requestedHidden;
    AddAgain();
}

bool CSystemTray::SetMenuDefaultItem(int item, bool byPosition)
{
    // An unchanged setting returns true even before a menu exists.
    if (m_defaultItem == item && m_defaultByPosition == byPosition)
        return true;
    m_defaultItem = item;
    m_defaultByPosition = byPosition;
    if (m_menu)
        PrepareMenu();
    // The values are stored either way; without a menu they are applied by the first PrepareMenu
    // after Create builds it.
    return m_menu != nullptr;
}

void CSystemTray::GetMenuDefaultItem(int& item, bool& byPosition) const
{
    item = m_defaultItem;
    byPosition = m_defaultByPosition;
}

void CSystemTray::PrepareMenu()
{
    if (!m_menu)
        return;
    QAction* defaultAction = nullptr;
    const QList<QAction*> actions = m_menu->actions();
    if (m_defaultByPosition)
    {
        // Separators count as positions: item 2 is the separator, and it or an index outside the
        // menu leaves no default.
        if (m_defaultItem >= 0 && m_defaultItem < actions.size() && !actions[m_defaultItem]->isSeparator())
            defaultAction = actions[m_defaultItem];
    }
    else
    {
        // By command, the last action whose data equals the item wins; no match leaves no default.
        for (QAction* action : actions)
            if (!action->isSeparator() && action->data().toInt() == m_defaultItem)
                defaultAction = action;
    }
    m_menu->setDefaultAction(defaultAction);
    // Without a target the scan item stays enabled.
    for (QAction* action : actions)
        if (action->data().toInt() == kCmdScan)
            action->setEnabled(!m_target || m_target->IsScanCommandEnabled());
}

int CSystemTray::DoubleClickCommand() const
{
    // By command the stored item is returned even when no menu item carries it, such as
    // kCmdHideToTray.
    if (!m_defaultByPosition)
        return m_defaultItem;
    if (!m_menu)
        return 0;
    const QList<QAction*> actions = m_menu->actions();
    if (m_defaultItem < 0 || m_defaultItem >= actions.size())
        return 0;
    // Position 0 gives kCmdOpenFromTray; the separator's position gives 0, because its data was
    // never set.
    return actions[m_defaultItem]->data().toInt();
}

int CSystemTray::OnIconNotify(int iconId, int mouseMessage)
{
    if (iconId != m_iconId)
        return 0;
    // Without a target no input is handled and 0 is returned.
    if (!m_target)
        return 0;
    if (mouseMessage == kTrayRightButtonUp)
    {
        if (!m_menu)
            return 0;
        PrepareMenu();
        m_target->BringToForeground();
        m_backend->ShowMenu(m_menu, QCursor::pos());
        // 1 tells the caller the message was handled.
        return 1;
    }
    if (mouseMessage == kTrayLeftDoubleClick)
    {
        m_target->BringToForeground();
        // A result of 0, meaning no command, posts nothing and returns 0.
        const int command = DoubleClickCommand();
        if (command == 0)
            return 0;
        m_target->PostTrayCommand(command);
        return 1;
    }
    // Other mouse messages are taken as handled without any action.
    return 1;
}

void HideToNotificationArea(QWidget* window, bool /*force*/)
{
    if (window)
        window->hide();
}

void RestoreFromNotificationArea(QWidget* window, bool /*force*/)
{
    if (!window)
        return;
    // showNormal undoes a minimized state before the window is raised and given focus.
    window->showNormal();
    window->raise();
    window->activateWindow();
}
