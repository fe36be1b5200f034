#include "ui/style/StylePictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace style_pictures
{
namespace
{
QImage Blank(int width, int height, const QColor& fill)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

QImage DrawCaption()
{
    QImage image = Blank(800, 26, QColor(255, 0, 255));
    QPainter painter(&image);
    QLinearGradient shade(0, 0, 0, 26);
    shade.setColorAt(0, QColor(92, 92, 92));
    shade.setColorAt(1, QColor(58, 58, 58));
    painter.fillRect(image.rect(), shade);
    painter.fillRect(QRect(0, 0, 800, 1), QColor(120, 120, 120));
    // Rounded upper corners: the corner pixels stay magenta.
    const QColor key(255, 0, 255);
    for (const QPoint p :
         {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(799, 0), QPoint(798, 0), QPoint(799, 1)})
        image.setPixelColor(p, key);
    return image;
}

QImage DrawFrame()
{
    QImage image = Blank(749, 567, Qt::black);
    QPainter painter(&image);
    const QColor band(66, 66, 66);
    const QColor edge(40, 40, 40);
    painter.fillRect(QRect(0, 0, 10, 567), band);
    painter.fillRect(QRect(739, 0, 10, 567), band);
    painter.fillRect(QRect(0, 557, 749, 10), band);
    painter.fillRect(QRect(0, 0, 10, 10), band);
    painter.fillRect(QRect(739, 0, 10, 10), band);
    painter.setPen(edge);
    painter.drawRect(QRect(0, 0, 748, 566));
    painter.drawLine(9, 0, 9, 557);
    painter.drawLine(739, 0, 739, 557);
    painter.drawLine(9, 557, 739, 557);
    return image;
}

// Three button pictures side by side: normal, hot, pressed.
QImage DrawButtonStrip(int width, int height, bool close)
{
    QImage image = Blank(width * 3, height, Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor backgrounds[] = {Qt::transparent, close ? QColor(199, 80, 80) : QColor(110, 110, 110),
                                  close ? QColor(153, 40, 40) : QColor(40, 40, 40)};
    for (int i = 0; i < 3; ++i)
    {
        const QRectF cell(i * width, 0, width, height);
        painter.fillRect(cell, backgrounds[i]);
        painter.setPen(QPen(QColor(235, 235, 235), 1.6, Qt::SolidLine, Qt::RoundCap));
        const QPointF c = cell.center();
        if (close)
        {
            painter.drawLine(c + QPointF(-4, -4), c + QPointF(4, 4));
            painter.drawLine(c + QPointF(-4, 4), c + QPointF(4, -4));
        }
        else
        {
            painter.drawLine(c + QPointF(-4, 3), c + QPointF(4, 3));
        }
    }
    return image;
}

QImage DrawMarker(bool active)
{
    QImage image = Blank(13, 13, Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath arrow;
    arrow.moveTo(3, 2);
    arrow.lineTo(10, 6.5);
    arrow.lineTo(3, 11);
    arrow.closeSubpath();
    painter.fillPath(arrow, active ? QColor(164, 55, 58) : QColor(190, 190, 190));
    return image;
}
} // namespace

QImage Draw(int id)
{
    switch (id)
    {
    case Caption:
        return DrawCaption();
    case Frame:
        return DrawFrame();
    case CloseButtons:
        return DrawButtonStrip(43, 20, true);
    case MinimiseButtons:
        return DrawButtonStrip(25, 20, false);
    case ActiveTabMarker:
        return DrawMarker(true);
    case TabMarker:
        return DrawMarker(false);
    default:
        return {};
    }
}
} // namespace style_pictures
