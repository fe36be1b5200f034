#pragma once
// The scan results page (view 2): three result grids on an Outlook-style tab bar (outdated drivers with a
// download button per row, ignored drivers, current drivers) and the download panel below them, whose button
// downloads every outdated driver. The page opens on the tab the frame recorded with the view switch. Devices
// the driver service never checked are listed on the current tab under a note that says so, never as current.
//
// The page holds no record of its own: the grids read the store when they are built, and are built again
// (RebuildGrids) after the user changed an ignore mark; the tab bar and its active tab stay.
#include "ui/grid/ScanResultGridControl.h"
#include "ui/grid/ScanResultHeaderBar.h"
#include "ui/views/MachineRestart.h"
#include "ui/views/PageView.h"

#include <QColor>
#include <QPointer>

#include <memory>

class CDownloadAll;

class CScanResultView : public CPageView, public IResultGridOwner
{
    Q_OBJECT
public:
    static constexpr int kControlTabPlace = 1084;
    static constexpr int kControlTabBar = 59392;
    static constexpr int kControlGrid = 1085;
    static constexpr int kControlDownload = 1053;

    // What makes one tab.
    struct TabSpec
    {
        int captionId;     // the tab's caption, after four blanks
        int columns[2][2]; // (title string, width in pixels); width 0: no such column
        int filter;        // DeviceFilter
        QColor nameColour; // of the device names
        bool withButtons;  // download buttons
        int noticeId;      // the empty-list notice
    };
    static const TabSpec& Tab(int index);
    // While the store's devices are unchecked, the current tab lists them under this note, in this grey, and
    // an outdated tab without a driver says the same instead of "none".
    static constexpr int kUncheckedNoticeId = 975;
    // the current tab's caption meanwhile: "Nicht geprüfte Treiber"
    static constexpr int kUncheckedCaptionId = 958;
    static QColor UncheckedNameColour() { return QColor(105, 105, 105); }

    explicit CScanResultView(QWidget* parent = nullptr);
    ~CScanResultView() override;

    int ViewId() const override { return 2; }
    void OnInitialUpdate() override;

    // IResultGridOwner: builds the three grids again (ignored, current, outdated) and saves the scan.
    void RebuildGrids(CDeviceInfo* device) override;

    // Command 1053: every outdated device of the store to the frame's download.
    void OnDownloadAll();

    CScanResultHeaderBar* TabBar() const { return m_tabBar; }
    CScanResultGridControl* Grid(int tab) const;
    // The download panel below the tabs and its point of reference.
    CDownloadAll* DownloadPanel() const { return m_downloadPanel.get(); }
    QPoint PanelOrigin() const { return m_panelOrigin; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void CreateResultTabs();
    CScanResultGridControl* BuildGrid(int tab, QWidget* parent);
    void FillGrid(int tab, CScanResultGridControl& grid);
    void CreateDownloadPanel();

    CScanResultHeaderBar* m_tabBar = nullptr;
    CScanResultGridControl* m_grids[3] = {nullptr, nullptr, nullptr};
    QPoint m_panelOrigin;
    std::unique_ptr<CDownloadAll> m_downloadPanel;
    bool m_initialised = false;
};
