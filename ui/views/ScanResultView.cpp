#include "ui/views/ScanResultView.h"

#include "engine/DataManager.h"
#include "engine/DataStore.h"
#include "engine/EngineHooks.h"
#include "platform/StringTable.h"
#include "platform/SystemErrors.h"
#include "ui/common/DialogUnits.h"
#include "ui/common/DpiScaler.h"
#include "ui/common/FrameCommands.h"
#include "ui/panels/DownloadAll.h"
#include "ui/style/DriverStyle.h"

#include <QFileInfo>
#include <QPainter>

#include <cstdio>
#include <cstring>

namespace
{
constexpr int kPaneWidth = 610;
constexpr int kPaneHeight = 400;

const CScanResultView::TabSpec kTabs[3] = {
    {629, {{798, 448}, {799, 112}}, FilterOutdated, QColor(192, 0, 2), true, 724},
    {630, {{798, 560}, {0, 0}}, FilterIgnored, QColor(255, 128, 0), false, 725},
    {631, {{798, 560}, {0, 0}}, FilterCurrent, QColor(0, 102, 2), false, 726},
};
} // namespace

const CScanResultView::TabSpec& CScanResultView::Tab(int index)
{
    return kTabs[std::clamp(index, 0, 2)];
}

CScanResultView::CScanResultView(QWidget* parent) : CPageView(parent)
{
    resize(DpiScaler::ScaleX(kPaneWidth), DpiScaler::ScaleY(kPaneHeight));
}

CScanResultView::~CScanResultView()
{
    // the style must not ask a bar that is gone
    if (GetResultTabBar() == m_tabBar)
        SetResultTabBar(nullptr);
}

CScanResultGridControl* CScanResultView::Grid(int tab) const
{
    return tab >= 0 && tab < 3 ? m_grids[tab] : nullptr;
}

void CScanResultView::OnInitialUpdate()
{
    if (m_initialised)
        return;
    m_initialised = true;
    const bool wasVisible = isVisible();
    hide();
    CreateResultTabs();
    CreateDownloadPanel();
    if (wasVisible)
        show();
}

void CScanResultView::CreateResultTabs()
{
    // the template's placeholder of the tab bar: 0, 0, 395 x 183 dialog units
    const QRect place = DialogUnitsToPixels(QRect(0, 0, 395, 183));
    m_tabBar = new CScanResultHeaderBar(this, kControlTabBar);
    m_tabBar->setGeometry(place);
    // devices nobody checked are listed on the current tab, which then is not called that of current drivers
    const bool unchecked = CurrentResultGridServices().Store().DriversUnchecked();
    for (int tab = 0; tab < 3; ++tab)
    {
        const int captionId = tab == kTabCurrent && unchecked ? kUncheckedCaptionId : Tab(tab).captionId;
        const QString caption = QStringLiteral("    ") + platform::LoadStringRes(captionId);
        m_grids[tab] = BuildGrid(tab, m_tabBar);
        m_tabBar->AddTab(m_grids[tab], caption);
    }
    const int initial = FrameCommands()->ResultsInitialTab();
    if (initial == kTabOutdated)
        m_tabBar->SetActiveTab(kTabIgnored);
    m_tabBar->SetActiveTab(std::clamp(initial, 0, 2));
    m_tabBar->show();
    SetResultTabBar(m_tabBar);
}

CScanResultGridControl* CScanResultView::BuildGrid(int tab, QWidget* parent)
{
    auto* grid = new CScanResultGridControl(parent, kControlGrid);
    FillGrid(tab, *grid);
    return grid;
}

void CScanResultView::FillGrid(int tab, CScanResultGridControl& grid)
{
    const TabSpec& spec = Tab(tab);
    for (const auto& column : spec.columns)
    {
        if (column[1] > 0)
            grid.InsertColumn(platform::LoadStringRes(column[0]), column[1]);
    }
    DeviceGroups groups;
    grid.GroupDevicesByClass(groups, spec.filter);
    if (groups.empty())
    {
        // while the devices are unchecked, no outdated driver was looked for: the list is not "none"
        const bool unchecked = tab == kTabOutdated && CurrentResultGridServices().Store().DriversUnchecked();
        grid.AddEmptyNotice(platform::LoadStringRes(unchecked ? kUncheckedNoticeId : spec.noticeId));
    }
    else if (tab == kTabCurrent && CurrentResultGridServices().Store().DriversUnchecked())
    {
        // devices nobody checked are not current: under a note that says so, in grey
        grid.AddEmptyNotice(platform::LoadStringRes(kUncheckedNoticeId));
        grid.FillGrid(groups, UncheckedNameColour(), spec.withButtons, 0);
    }
    else
    {
        grid.FillGrid(groups, spec.nameColour, spec.withButtons, 0);
    }
    grid.SetupGrid();
}

void CScanResultView::CreateDownloadPanel()
{
    const QRect client = rect();
    m_panelOrigin =
        QPoint(client.left() + DpiScaler::ScaleX(20), client.top() + client.height() - DpiScaler::ScaleY(75));
    const ResultGridServices& services = CurrentResultGridServices();
    m_downloadPanel = std::make_unique<CDownloadAll>(&services.Store(), &services.Broadcaster());
    m_downloadPanel->Create(this, m_panelOrigin, true);
    // command 1053: the panel's button is the page's to handle
    connect(m_downloadPanel->Button(), &QAbstractButton::clicked, this, &CScanResultView::OnDownloadAll);
}

namespace
{
constexpr int kMarkNotSavedId = 1034;

// The changed ignore mark could not be saved: the window says so with the German reason every page gives
// for the failed call, standard error with the system's words. The mark holds in the window meanwhile.
void TellMarkNotSaved(const CDeviceInfo* device, const CDataStore::SaveProblem& problem)
{
    if (problem.settingsOnly)
    {
        // the mark is saved with the scan; the settings file written with it is not
        CDataStore::SayNotSaved(problem);
        ShowAppMessage(CDataStore::NotSavedMessage(problem), 0);
        return;
    }
    std::fprintf(stderr, "Brenvik Drivers: the ignore mark of %s could not be saved: %s: %s\n",
                 device ? device->m_name.toLocal8Bit().constData() : "a driver",
                 problem.path.toLocal8Bit().constData(), std::strerror(problem.error));
    ShowAppMessage(ReplaceTwoPlaceholders(platform::LoadStringRes(kMarkNotSavedId),
                                          platform::SystemErrorText(problem.error),
                                          QFileInfo(problem.path).path()),
                   0);
}
} // namespace

void CScanResultView::RebuildGrids(CDeviceInfo* changed)
{
    for (int tab : {kTabIgnored, kTabCurrent, kTabOutdated})
    {
        CScanResultGridControl* grid = m_grids[tab];
        if (!grid)
            continue;
        grid->RemoveAllColumns();
        grid->RemoveAllRows();
        FillGrid(tab, *grid);
    }
    // the message comes last: its loop may replace this page
    CDataStore& store = CurrentResultGridServices().Store();
    CDataStore::SaveProblem problem;
    if (!store.SaveScanResults(&problem))
        TellMarkNotSaved(changed, problem);
    // the page is not touched after a message: the store is
    if (const std::optional<CDataStore::ReadProblem> left = store.UncheckedMarkLeft())
        ShowAppMessage(CDataStore::UncheckedMarkLeftMessage(*left), 0);
}

void CScanResultView::OnDownloadAll()
{
    DeviceMap devices;
    CurrentResultGridServices().Store().CollectOutdated(devices);
    FrameCommands()->DownloadDrivers(std::move(devices));
}

void CScanResultView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}
