/*
 * Keeps the bar's range, step and position and paints it. Each setter clamps its value and asks
 * for a repaint only when something changed. The paint fills the track, then fills a share of the
 * area 2 pixels inside the edges that matches the position's place in the range.
 */
#include "ui/controls/ProgressScanCtrl.h"

#include <QPainter>

#include <algorithm>

CProgressScanCtrl::CProgressScanCtrl(QWidget* parent) : QWidget(parent)
{
    // The paint fills every pixel with the track colour first, so Qt need not clear the
    // background.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QColor CProgressScanCtrl::FillColour()
{
    return QColor(92, 170, 62);
}

QColor CProgressScanCtrl::TrackColour()
{
    return QColor(255, 255, 255);
}

void CProgressScanCtrl::SetRange(int lower, int upper)
{
    if (upper < lower)
        std::swap(lower, upper);
    if (lower == m_lower && upper == m_upper)
        return;
    m_lower = lower;
    m_upper = upper;
    m_pos = std::clamp(m_pos, m_lower, m_upper);
    update();
}

void CProgressScanCtrl::StepIt()
{
    int next = m_pos + m_step;
    // Wraps past the upper bound by the overflow: in range 0..100 at position 95 with step 10,
    // next is 105, so 0 + 5 = 5. A step wider than the range, or a negative one that falls below
    // the lower bound, resets to the lower bound.
    if (next > m_upper)
        next = m_lower + (next - m_upper);
    if (next > m_upper || next < m_lower)
        next = m_lower;
    SetPos(next);
}

void CProgressScanCtrl::SetPos(int position)
{
    position = std::clamp(position, m_lower, m_upper);
    if (position == m_pos)
        return;
    m_pos = position;
    update();
}

void CProgressScanCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect all = rect();
    painter.fillRect(all, TrackColour());
    const QRect inner = all.adjusted(2, 2, -2, -2);
    // 64-bit arithmetic keeps wide ranges from overflowing. An empty range draws only the track.
    // Example: a 100-pixel widget has a 96-pixel inner width, so position 50 of 0..100 fills 48
    // pixels.
    const qint64 span = qint64(m_upper) - m_lower;
    if (span <= 0 || inner.width() <= 0)
        return;
    const int filled = int(qint64(inner.width()) * (qint64(m_pos) - m_lower) / span);
    if (filled > 0)
        painter.fillRect(QRect(inner.left(), inner.top(), filled, inner.height()), FillColour());
}
