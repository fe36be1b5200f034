#pragma once
// Pixel checks for rendered widgets: colours with a small tolerance for anti-aliasing and rounding.
#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <gtest/gtest.h>

#include <cstdlib>

inline QString ColourText(const QColor& c)
{
    return QStringLiteral("(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// The pixel at (x, y) has the colour within the tolerance on every channel (alpha included).
inline ::testing::AssertionResult PixelIs(const QImage& image, int x, int y, const QColor& expected,
                                          int tolerance = 2)
{
    if (!image.valid(x, y))
        return ::testing::AssertionFailure() << "(" << x << "," << y << ") lies outside the image";
    const QColor actual = image.pixelColor(x, y);
    const bool same = std::abs(actual.red() - expected.red()) <= tolerance &&
                      std::abs(actual.green() - expected.green()) <= tolerance &&
                      std::abs(actual.blue() - expected.blue()) <= tolerance &&
                      std::abs(actual.alpha() - expected.alpha()) <= tolerance;
    if (same)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel (" << x << "," << y << ") is " << ColourText(actual).toStdString() << ", expected "
           << ColourText(expected).toStdString();
}

// How many pixels of the rectangle are near the colour.
inline int CountPixels(const QImage& image, const QRect& area, const QColor& colour, int tolerance = 40)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
        {
            if (!image.valid(x, y))
                continue;
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= tolerance &&
                std::abs(c.green() - colour.green()) <= tolerance &&
                std::abs(c.blue() - colour.blue()) <= tolerance && c.alpha() > 128)
                ++count;
        }
    return count;
}
