/*
 * Draws the shared panel backgrounds: a vertical gradient laid as 64 solid bands, and rounded
 * boxes that either fill the whole rectangle or paint a grey rounded shape and then the gradient
 * clipped to a rounded inside one pixel smaller. The white boxes pass one colour twice and so
 * reach the plain fill.
 */
#include "ui/common/Drawing.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

void DrawInBands(QPainter& painter, const QRect& area, const std::function<void(QPainter&)>& draw)
{
    // QRect's bottom is top + height - 1: 20 rows from 0 give bands at 0, 8 and 16, the last
    // min(8, 19 - 16 + 1) = 4 rows high; an empty area never calls draw.
    for (int top = area.top(); top <= area.bottom(); top += kDrawBandRows)
    {
        painter.save();
        painter.setClipRect(QRect(area.left(), top, area.width(), std::min(kDrawBandRows, area.bottom() - top + 1)),
                            Qt::IntersectClip);
        draw(painter);
        painter.restore();
    }
}

namespace
{
QPainterPath RoundedRect(const QRect& rect, qreal ellipseWidth, qreal ellipseHeight)
{
    QPainterPath path;
    // addRoundedRect takes radii, so the ellipse sizes are halved; AbsoluteSize makes them pixels
    // rather than percentages.
    path.addRoundedRect(QRectF(rect), ellipseWidth / 2, ellipseHeight / 2, Qt::AbsoluteSize);
    return path;
}
} // namespace

void GradientFillV(QPainter& painter, const QRect& rect, const QColor& first, const QColor& second)
{
    if (rect.isEmpty())
        return;
    if (first.rgb() == second.rgb())
    {
        painter.fillRect(rect, first.rgb());
        return;
    }
    constexpr int kShift = 6;
    constexpr int kSteps = 1 << kShift;
    const int bottom = rect.y() + rect.height();
    const int height = rect.height();
    for (int i = 0; i < kSteps; ++i)
    {
        const auto channel = [i](int a, int b) { return (a * (kSteps - i) + b * i) >> kShift; };
        const QColor colour(channel(first.red(), second.red()), channel(first.green(), second.green()),
                            channel(first.blue(), second.blue()));
        // Edges come from i * height / 64, so the bands tile the rectangle exactly: at height 100,
        // band 0 is the bottom row and band 63 ends at rect.y(); under 64 rows some bands are
        // empty and skipped.
        const int bandBottom = bottom - ((i * height) >> kShift);
        const int bandTop = bottom - (((i + 1) * height) >> kShift);
        if (bandBottom > bandTop)
            painter.fillRect(QRect(rect.x(), bandTop, rect.width(), bandBottom - bandTop), colour);
    }
}

void DrawRoundedGradientBox(QPainter& painter, const QRect& rect, int ellipseWidth, int ellipseHeight,
                            const QColor& first, const QColor& second, bool border)
{
    if (!border)
    {
        GradientFillV(painter, rect, first, second);
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The 2-pixel pen is centred on the outline of the shrunk rectangle: its outer pixel lies on the edge of
    // rect, its inner pixel is covered by the gradient below.
    const QRect inner = rect.adjusted(1, 1, -1, -1);
    painter.fillPath(RoundedRect(rect, ellipseWidth + 2, ellipseHeight + 2), QColor(225, 225, 225));
    painter.setClipPath(RoundedRect(inner, ellipseWidth, ellipseHeight), Qt::IntersectClip);
    GradientFillV(painter, inner, first, second);
    painter.restore();
}

void DrawWhiteRoundedBox(QPainter& painter, const QRect& rect, int ellipseWidth, int ellipseHeight)
{
    DrawRoundedGradientBox(painter, rect, ellipseWidth, ellipseHeight, Qt::white, Qt::white, false);
}

void DrawWhiteRoundedBoxWithBorder(QPainter& painter, const QRect& rect, int ellipseWidth, int ellipseHeight)
{
    DrawRoundedGradientBox(painter, rect, ellipseWidth, ellipseHeight, Qt::white, Qt::white, true);
}
