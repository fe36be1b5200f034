#pragma once
// The home page (view 1): one tab window with the pages "System", "Geräteliste" and "Treiberstatus"; the
// driver status page is active when the page opens and again after every status change.
#include "engine/DataManager.h"
#include "ui/views/PageView.h"

#include <QRect>
#include <QString>
#include <QWidget>

#include <vector>

class CDataStore;
class CDeviceTree;
class CDriverDialog;
class CSystemInformation;

// The overview tab window: a white tab strip 33 pixels high along the top, tabs 145 pixels wide placed 150
// pixels apart from 5 pixels in, drawn by the program's visual style (the active one a white box with a grey
// outline open towards its page and a dark-red title, the others grey titles on white), and no frame around
// the page area below. The strip's sizes are fixed pixels, not scaled with the display.
class COverviewTab : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kTabsHeight = 33;
    static constexpr int kBorderSize = 1;

    explicit COverviewTab(QWidget* parent = nullptr);

    // Adds a page under the caption; the image index is kept (the window has no image list, so no icon
    // shows). The page becomes a child of the tab window.
    void AddTab(QWidget* page, const QString& caption, int image, bool detachable);
    int GetTabsNum() const { return static_cast<int>(m_tabs.size()); }
    QString GetTabLabel(int tab) const;
    QWidget* GetTabWnd(int tab) const;
    bool IsTabVisible(int tab) const;
    // Shows or hides a tab; activate makes it the active one.
    void ShowTab(int tab, bool show, bool recalcLayout, bool activate);
    // Makes the tab active and shows its page; false for a tab that does not exist.
    bool SetActiveTab(int tab);
    int GetActiveTab() const { return m_active; }
    // The tab's rectangle in the window (its right and bottom edges excluded), or an empty one.
    QRect GetTabRect(int tab) const;
    // The strip along the top and the page area below it.
    QRect TabsArea() const;
    QRect PageArea() const;

    // Places every tab (hidden ones too) from the left edge of the tab area:
    // left = 5 + 150 * i, 145 wide, from 7 below the area's top to 1 below its bottom.
    void RecalcTabRects();

signals:
    void ActiveTabChanged(int tab);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    struct Tab
    {
        QWidget* page = nullptr;
        QString caption;
        int image = 0;
        bool detachable = false;
        bool visible = true;
        QRect rect;
    };
    void PlacePages();

    std::vector<Tab> m_tabs;
    int m_active = -1;
};

class CHalvaneView : public CPageView, public ICallbackHandler
{
    Q_OBJECT

public:
    // Tab indexes in the order the pages are added.
    enum Tab : int
    {
        TabSystem = 0,
        TabDeviceList = 1,
        TabDriverStatus = 2,
    };

    // store: what the pages show; none is the program's store.
    explicit CHalvaneView(QWidget* parent = nullptr, CDataStore* store = nullptr);
    ~CHalvaneView() override;

    void OnInitialUpdate() override;
    int ViewId() const override { return 1; }

    // Creates the tab window and its pages; nothing when they exist.
    void CreateTabs();

    // ICallbackHandler: the driver status tab becomes the active one again.
    void OnStatusChanged() override;

    COverviewTab* TabWindow() const { return m_tabs; }
    CDriverDialog* DriverStatusPage() const { return m_driverStatus; }
    CDeviceTree* DeviceListPage() const { return m_deviceTree; }
    CSystemInformation* SystemPage() const { return m_system; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CDataStore* m_store;
    COverviewTab* m_tabs = nullptr;
    CDriverDialog* m_driverStatus = nullptr;
    CDeviceTree* m_deviceTree = nullptr;
    CSystemInformation* m_system = nullptr;
    bool m_registered = false;
};
