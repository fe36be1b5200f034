#include "ui/grid/ScanResultHeaderBar.h"

#include "ui/common/TextDraw.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

using namespace WinText;

namespace
{
// Where a caption starts: its leading blanks then make room for the marker (3 to 16).
constexpr int kCaptionIndent = 8;

// The style that paints the tabs: the application's when it is the program's style, else one of our own.
const CDriverStyle& TabStyle()
{
    if (const CDriverStyle* style = CDriverStyle::Current())
        return *style;
    static CDriverStyle* own = new CDriverStyle(); // lives as long as the process
    return *own;
}
} // namespace

CScanResultHeaderBar::CScanResultHeaderBar(QWidget* parent, int controlId) : QWidget(parent)
{
    setObjectName(QString::number(controlId));
    setAutoFillBackground(false);
}

int CScanResultHeaderBar::AddTab(QWidget* page, const QString& caption)
{
    page->setParent(this);
    m_tabs.push_back({page, caption});
    const int index = TabCount() - 1;
    if (m_active < 0)
    {
        m_active = index;
        m_activations.push_back(index);
        page->show();
    }
    else
    {
        page->hide();
    }
    Relayout();
    return index;
}

QWidget* CScanResultHeaderBar::Page(int index) const
{
    return index >= 0 && index < TabCount() ? m_tabs[static_cast<size_t>(index)].page : nullptr;
}

QString CScanResultHeaderBar::Caption(int index) const
{
    return index >= 0 && index < TabCount() ? m_tabs[static_cast<size_t>(index)].caption : QString();
}

void CScanResultHeaderBar::SetActiveTab(int index)
{
    if (index < 0 || index >= TabCount() || index == m_active)
        return;
    QWidget* before = Page(m_active);
    m_active = index;
    m_activations.push_back(index);
    Relayout();
    Page(index)->show();
    if (before)
        before->hide();
    update();
    emit currentChanged(index);
}

QRect CScanResultHeaderBar::TabRect(int index) const
{
    if (index < 0 || index >= TabCount())
        return {};
    if (index <= m_active)
        return QRect(0, index * kTabHeight, width(), kTabHeight);
    const int fromBottom = TabCount() - index;
    return QRect(0, height() - fromBottom * kTabHeight, width(), kTabHeight);
}

QRect CScanResultHeaderBar::PageRect() const
{
    const int top = (m_active + 1) * kTabHeight;
    const int bottom = height() - (TabCount() - 1 - m_active) * kTabHeight;
    return QRect(0, top, width(), std::max(0, bottom - top));
}

bool CScanResultHeaderBar::IsActiveTabRect(const QRect& tabRect) const
{
    return m_active >= 0 && tabRect == TabRect(m_active);
}

void CScanResultHeaderBar::Relayout()
{
    if (QWidget* page = Page(m_active))
        page->setGeometry(PageRect());
}

void CScanResultHeaderBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Relayout();
}

void CScanResultHeaderBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const CDriverStyle& style = TabStyle();
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    for (int i = 0; i < TabCount(); ++i)
    {
        const QRect tab = TabRect(i);
        const QColor colour = style.OnFillOutlookTab(painter, tab);
        const QFont before = style.OnDrawOutlookTabBorder(painter, tab, false, false);
        painter.setPen(colour);
        // the caption starts with blanks that leave room for the marker
        Draw(painter, Caption(i), tab.adjusted(kCaptionIndent, 0, -4, 0),
             DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
        painter.setFont(before);
    }
}

void CScanResultHeaderBar::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    for (int i = 0; i < TabCount(); ++i)
    {
        if (TabRect(i).contains(at))
        {
            SetActiveTab(i);
            return;
        }
    }
    QWidget::mousePressEvent(event);
}
