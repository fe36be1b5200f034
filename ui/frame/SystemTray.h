#pragma once
// The notification-area icon: the icon's state (shown, hidden, removed, waiting to be added again), its menu
// with the default item, and the mouse handling that turns a double click or a right click into the frame's
// commands. The icon itself sits behind ITrayBackend: QSystemTrayIcon in the program, a fake in tests and
// where no tray exists.
#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>

class QMenu;
class QAction;
class QTimer;
class QWidget;

// Commands of the icon's menu and of a double click.
enum TrayCommand : int
{
    kCmdOpenFromTray = 40004, // "Öffnen"
    kCmdScan = 40005,         // "Nach neuen Treibern suchen"
    kCmdExit = 40002,         // "Beenden"
    kCmdHideToTray = 32779,   // no menu item: the default while the window is shown
};

// Mouse messages of the icon's callback.
constexpr int kTrayLeftDoubleClick = 0x203;
constexpr int kTrayRightButtonUp = 0x205;
constexpr int kTrayIconId = 803;
constexpr int kTrayCallbackMessage = 0x800A; // WM_APP + 10

// Who receives the icon's commands (the main frame).
class ITrayTarget
{
public:
    virtual ~ITrayTarget() = default;
    // A command of the menu or of a double click; posted, so it runs after the menu closed.
    virtual void PostTrayCommand(int command) = 0;
    // Whether the scan item is usable (no scan runs).
    virtual bool IsScanCommandEnabled() const = 0;
    virtual void BringToForeground() = 0;
};

class ITrayBackend
{
public:
    virtual ~ITrayBackend() = default;
    // Whether the desktop has a notification area at all.
    virtual bool IsAvailable() const = 0;
    // Puts the icon into the notification area; false when that failed.
    virtual bool Add(const QIcon& icon, const QString& tip) = 0;
    // Takes it out; false when that failed.
    virtual bool Delete() = 0;
    // The menu that the icon shows on a right click (the backend may show it by itself).
    virtual void SetMenu(QMenu* menu) = 0;
    // Shows the menu at a screen position (a backend whose icon shows the menu itself does nothing).
    virtual void ShowMenu(QMenu* menu, QPoint at) = 0;
    // Mouse input on the icon is reported through this callback: (icon id, mouse message).
    std::function<void(int, int)> onNotify;
};

// The real icon.
std::unique_ptr<ITrayBackend> MakeQtTrayBackend();

class CSystemTray : public QObject
{
    Q_OBJECT
public:
    explicit CSystemTray(std::unique_ptr<ITrayBackend> backend, QObject* parent = nullptr);
    ~CSystemTray() override;

    // Creates the icon with its menu; hidden leaves it out of the notification area. False when there is no
    // notification area or the icon could not be added (it is added again when the area comes back).
    bool Create(ITrayTarget* target, const QString& tip, const QIcon& icon, int iconId, bool hidden);
    bool RemoveIcon();
    bool SetMenuDefaultItem(int item, bool byPosition);
    void GetMenuDefaultItem(int& item, bool& byPosition) const;
    int MenuDefaultItem() const { return m_defaultItem; }

    // The icon's mouse input: wParam the icon id, lParam the mouse message.
    int OnIconNotify(int iconId, int mouseMessage);
    // The notification area came back (the shell restarted): the icon is added again.
    int OnShellRestarted();
    // The work area changed: the icon is added again unless it is hidden.
    void OnSettingChange(int flag);

    // Whether the icon stands in the notification area now (so that it can bring a hidden window back).
    bool IconShown() const { return m_enabled && !m_hidden; }
    // Looks whether a notification area has appeared since the icon could not be added, and adds it then.
    // Runs by itself every kAreaPollMs while an icon waits for an area.
    bool CheckAreaAppeared();
    static constexpr int kAreaPollMs = 1000;

    bool IsEnabled() const { return m_enabled; }
    bool IsHidden() const { return m_hidden; }
    bool IsRemoved() const { return m_removed; }
    bool IsShowPending() const { return m_showPending; }
    QMenu* Menu() const { return m_menu; }
    // The menu as it shows now: default item bold, the scan item greyed while a scan runs.
    void PrepareMenu();
    // The command a double click issues now.
    int DoubleClickCommand() const;

signals:
    // The icon was added to a notification area that appeared after it was created.
    void IconAdded();

private:
    bool AddAgain();
    void WatchForArea();

    std::unique_ptr<ITrayBackend> m_backend;
    ITrayTarget* m_target = nullptr;
    QMenu* m_menu = nullptr;
    QIcon m_icon;
    QString m_tip;
    int m_iconId = 0;
    bool m_enabled = false;
    bool m_hidden = true;
    bool m_requestedHidden = true; // hidden by the creator's wish (or removed), not by a failed add
    bool m_removed = true;
    bool m_showPending = false;
    QTimer* m_areaWatch = nullptr;
    int m_defaultItem = 0;
    bool m_defaultByPosition = true;
};

// Hiding the main window into the notification area and bringing it back (force: animate even when the
// desktop's animations are off; the desktop here draws no caption animation, so it only keeps the call's
// form).
void HideToNotificationArea(QWidget* window, bool force);
void RestoreFromNotificationArea(QWidget* window, bool force);
