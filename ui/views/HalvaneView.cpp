#include "ui/views/HalvaneView.h"

#include "engine/DataStore.h"
#include "platform/StringTable.h"
#include "ui/GUIManager.h"
#include "ui/common/SharedFonts.h"
#include "ui/panels/DeviceList.h"
#include "ui/panels/DriverStatusDialog.h"
#include "ui/panels/SystemInfo.h"
#include "ui/style/DriverStyle.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

namespace
{
// The visual style that draws the tab strip: the application's, or one of our own where the application
// runs under another style (tests, tools).
const CDriverStyle& TabStyle()
{
    if (const CDriverStyle* style = CDriverStyle::Current())
        return *style;
    static CDriverStyle* const own = []
    {
        auto* style = new CDriverStyle();
        style->setParent(qApp);
        return style;
    }();
    return *own;
}

} // namespace

// ---- COverviewTab ----

COverviewTab::COverviewTab(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("1"));
}

void COverviewTab::AddTab(QWidget* page, const QString& caption, int image, bool detachable)
{
    page->setParent(this);
    m_tabs.push_back(Tab{page, caption, image, detachable, true, {}});
    if (m_active < 0)
        m_active = 0;
    RecalcTabRects();
    PlacePages();
    update();
}

QString COverviewTab::GetTabLabel(int tab) const
{
    return tab >= 0 && tab < GetTabsNum() ? m_tabs[static_cast<size_t>(tab)].caption : QString();
}

QWidget* COverviewTab::GetTabWnd(int tab) const
{
    return tab >= 0 && tab < GetTabsNum() ? m_tabs[static_cast<size_t>(tab)].page : nullptr;
}

bool COverviewTab::IsTabVisible(int tab) const
{
    return tab >= 0 && tab < GetTabsNum() && m_tabs[static_cast<size_t>(tab)].visible;
}

void COverviewTab::ShowTab(int tab, bool show, bool recalcLayout, bool activate)
{
    if (tab < 0 || tab >= GetTabsNum())
        return;
    m_tabs[static_cast<size_t>(tab)].visible = show;
    if (recalcLayout)
        RecalcTabRects();
    if (activate && show)
        SetActiveTab(tab);
    PlacePages();
    update();
}

bool COverviewTab::SetActiveTab(int tab)
{
    if (tab < 0 || tab >= GetTabsNum())
        return false;
    const bool changed = tab != m_active;
    m_active = tab;
    PlacePages();
    update();
    if (changed)
        emit ActiveTabChanged(tab);
    return true;
}

QRect COverviewTab::GetTabRect(int tab) const
{
    return tab >= 0 && tab < GetTabsNum() ? m_tabs[static_cast<size_t>(tab)].rect : QRect();
}

QRect COverviewTab::TabsArea() const
{
    return QRect(0, 0, width(), kTabsHeight);
}

QRect COverviewTab::PageArea() const
{
    return QRect(0, kTabsHeight, width(), std::max(0, height() - kTabsHeight));
}

void COverviewTab::RecalcTabRects()
{
    const QRect area = TabsArea();
    const int top = area.top() + 7;
    const int bottom = area.top() + area.height() + 1; // one below the area's bottom edge
    for (size_t i = 0; i < m_tabs.size(); ++i)
    {
        const int left = area.left() + 5 + 150 * static_cast<int>(i);
        m_tabs[i].rect = QRect(left, top, 145, bottom - top);
    }
}

void COverviewTab::PlacePages()
{
    const QRect pages = PageArea();
    for (size_t i = 0; i < m_tabs.size(); ++i)
    {
        QWidget* page = m_tabs[i].page;
        page->setGeometry(pages);
        page->setVisible(static_cast<int>(i) == m_active && m_tabs[i].visible);
    }
}

void COverviewTab::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const CDriverStyle& style = TabStyle();
    // The whole strip is white; the page area gets no frame.
    style.OnEraseTabsArea(painter, TabsArea());
    painter.fillRect(PageArea(), Qt::white);
    for (int i = 0; i < GetTabsNum(); ++i)
    {
        const Tab& tab = m_tabs[static_cast<size_t>(i)];
        if (tab.visible && i != m_active)
            style.OnDrawTab(painter, tab.rect, i, false, tab.caption);
    }
    if (IsTabVisible(m_active))
    {
        const Tab& tab = m_tabs[static_cast<size_t>(m_active)];
        style.OnDrawTab(painter, tab.rect, m_active, true, tab.caption);
    }
}

void COverviewTab::resizeEvent(QResizeEvent*)
{
    RecalcTabRects();
    PlacePages();
}

void COverviewTab::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    for (int i = 0; i < GetTabsNum(); ++i)
    {
        if (m_tabs[static_cast<size_t>(i)].visible &&
            m_tabs[static_cast<size_t>(i)].rect.contains(event->pos()))
        {
            SetActiveTab(i);
            return;
        }
    }
}

// ---- CHalvaneView ----

CHalvaneView::CHalvaneView(QWidget* parent, CDataStore* store) : CPageView(parent), m_store(store)
{
    setObjectName(QStringLiteral("HalvaneView"));
}

CHalvaneView::~CHalvaneView()
{
    if (m_registered)
        CGUIManager::GetInstance()->Unregister(this);
}

void CHalvaneView::OnInitialUpdate()
{
    CreateTabs();
    OnStatusChanged();
    CGUIManager::GetInstance()->Register(this);
    m_registered = true;
}

void CHalvaneView::CreateTabs()
{
    if (m_tabs)
        return;
    m_tabs = new COverviewTab(this);
    m_tabs->setGeometry(rect());

    // The driver status page is complete when it is made (it reads the store's counts there).
    m_driverStatus = new CDriverDialog(m_tabs, m_store);
    m_driverStatus->setFont(*SharedFonts::SegoeUI_17_900());

    m_deviceTree = new CDeviceTree(m_tabs, m_store);
    m_deviceTree->setFont(*SharedFonts::SegoeUI_17_900());

    m_system = new CSystemInformation(m_tabs, m_store ? m_store->GetSystemDetails() : nullptr);

    // The pages take the tab window's page area before they lay themselves out.
    m_tabs->AddTab(m_system, platform::LoadStringRes(784), TabSystem, false);
    m_tabs->AddTab(m_deviceTree, platform::LoadStringRes(783), TabDeviceList, false);
    m_tabs->AddTab(m_driverStatus, platform::LoadStringRes(782), TabDriverStatus, false);
    m_deviceTree->OnInitDialog();
    m_system->OnInitDialog();
    m_tabs->show();
}

void CHalvaneView::OnStatusChanged()
{
    if (!m_tabs)
        return;
    m_tabs->ShowTab(TabDriverStatus, true, true, false);
    m_tabs->SetActiveTab(TabDriverStatus);
    m_tabs->update();
}

void CHalvaneView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}

void CHalvaneView::resizeEvent(QResizeEvent*)
{
    if (m_tabs)
        m_tabs->setGeometry(rect());
}
