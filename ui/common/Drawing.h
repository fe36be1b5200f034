#pragma once
// The shared panel drawing: the vertical gradient fill that every window uses and the rounded white panels.
#include <QColor>
#include <QRect>

#include <functional>

class QPainter;

// Runs draw once for every band of kDrawBandRows rows of area, the painter clipped to the band (within the
// clip it had). Qt's raster painter hands a fill of many spans to its pool of threads, whose locking the
// thread sanitizer cannot see; a fill clipped to a band stays on the painting thread. The pixels are the same.
inline constexpr int kDrawBandRows = 8;
void DrawInBands(QPainter& painter, const QRect& area, const std::function<void(QPainter&)>& draw);

// Fills rect with a vertical gradient: the first colour at the bottom edge, the second at the top. The
// rectangle is cut into 64 horizontal bands of equal share; band i, counted from the bottom, has each channel
// (first * (64 - i) + second * i) / 64, truncated. Two equal colours give a plain fill.
void GradientFillV(QPainter& painter, const QRect& rect, const QColor& first, const QColor& second);

// Paints a panel: the gradient over rect; with border, a 2-pixel RGB(225, 225, 225) outline of the rectangle
// shrunk by 1 pixel with rounded corners (ellipse ellipseWidth x ellipseHeight), and the gradient clipped to
// the rounded inside of that outline. Without border, the whole rectangle, square corners included.
void DrawRoundedGradientBox(QPainter& painter, const QRect& rect, int ellipseWidth, int ellipseHeight,
                            const QColor& first, const QColor& second, bool border);
void DrawWhiteRoundedBox(QPainter& painter, const QRect& rect, int ellipseWidth, int ellipseHeight);
void DrawWhiteRoundedBoxWithBorder(QPainter& painter, const QRect& rect, int ellipseWidth, int ellipseHeight);
