#include "ui/common/ClassImages.h"

#include <QPainter>
#include <QPainterPath>

namespace ClassImages
{
namespace
{
enum class Glyph
{
    Generic,
    Monitor,
    Network,
    Speaker,
    Disk,
    Chip,
    Keyboard,
    Mouse,
    Question,
    Printer,
    Camera,
    Battery,
    Usb,
    Bluetooth,
    Port,
    Computer,
    Shield,
};

// The setup classes' customary image indexes and what their pictures show.
Glyph GlyphOf(int index)
{
    switch (index)
    {
    case 16: // monitors
    case 23: // display adapters
        return Glyph::Monitor;
    case 15: // modems
    case 18: // network adapters
        return Glyph::Network;
    case 4:  // sound, video and game controllers
    case 47: // audio inputs and outputs
        return Glyph::Speaker;
    case 3:  // DVD/CD-ROM drives
    case 7:  // disk drives
    case 8:  // floppy drives
    case 36: // storage volumes
        return Glyph::Disk;
    case 9:  // IDE ATA/ATAPI controllers
    case 25: // system devices
    case 27: // storage controllers
    case 28: // processors
    case 52: // firmware
        return Glyph::Chip;
    case 11:
        return Glyph::Keyboard;
    case 13:
    case 14: // human interface devices
        return Glyph::Mouse;
    case 17: // other devices
        return Glyph::Question;
    case 21:
    case 39:
        return Glyph::Printer;
    case 51:
        return Glyph::Camera;
    case 29:
        return Glyph::Battery;
    case 32:
        return Glyph::Usb;
    case 44:
        return Glyph::Bluetooth;
    case 20: // ports (COM & LPT)
    case 31: // smart-card readers
        return Glyph::Port;
    case 5: // computer
        return Glyph::Computer;
    case 53: // security devices
        return Glyph::Shield;
    default:
        return Glyph::Generic;
    }
}

void DrawMonitor(QPainter& p, const QColor& screen)
{
    p.setPen(QColor(60, 60, 60));
    p.setBrush(screen);
    p.drawRect(1, 2, 13, 9);
    p.fillRect(6, 12, 4, 2, QColor(90, 90, 90));
    p.fillRect(4, 14, 8, 1, QColor(60, 60, 60));
}

QImage DrawGlyph(Glyph glyph)
{
    QImage image(kImageSize, kImageSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor dark(60, 60, 60);
    switch (glyph)
    {
    case Glyph::Monitor:
        DrawMonitor(p, QColor(70, 130, 200));
        break;
    case Glyph::Computer:
        p.setPen(dark);
        p.setBrush(QColor(200, 200, 205));
        p.drawRect(10, 2, 5, 12); // tower
        DrawMonitor(p, QColor(80, 160, 220));
        p.fillRect(11, 4, 3, 1, dark);
        break;
    case Glyph::Network:
        p.setPen(dark);
        p.setBrush(QColor(90, 160, 90));
        p.drawRect(1, 5, 13, 7);
        for (int x = 3; x <= 11; x += 2)
            p.fillRect(x, 12, 1, 3, QColor(200, 170, 40));
        p.fillRect(4, 7, 7, 2, QColor(40, 90, 40));
        break;
    case Glyph::Speaker:
    {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(90, 90, 110));
        QPolygon cone;
        cone << QPoint(2, 6) << QPoint(5, 6) << QPoint(9, 2) << QPoint(9, 14) << QPoint(5, 10)
             << QPoint(2, 10);
        p.drawPolygon(cone);
        p.setPen(QColor(60, 120, 200));
        p.drawArc(8, 5, 5, 6, -60 * 16, 120 * 16);
        p.drawArc(8, 3, 7, 10, -60 * 16, 120 * 16);
        break;
    }
    case Glyph::Disk:
        p.setPen(dark);
        p.setBrush(QColor(170, 170, 180));
        p.drawRect(1, 4, 13, 8);
        p.fillRect(3, 6, 6, 1, QColor(110, 110, 120));
        p.fillRect(11, 9, 2, 2, QColor(60, 200, 60));
        break;
    case Glyph::Chip:
        p.setPen(dark);
        p.setBrush(QColor(70, 80, 90));
        p.drawRect(3, 3, 9, 9);
        for (int i = 4; i <= 11; i += 3)
        {
            p.fillRect(i, 1, 1, 2, QColor(180, 150, 60));
            p.fillRect(i, 13, 1, 2, QColor(180, 150, 60));
            p.fillRect(1, i, 2, 1, QColor(180, 150, 60));
            p.fillRect(13, i, 2, 1, QColor(180, 150, 60));
        }
        break;
    case Glyph::Keyboard:
        p.setPen(dark);
        p.setBrush(QColor(220, 220, 225));
        p.drawRect(0, 4, 15, 8);
        for (int y = 6; y <= 8; y += 2)
            for (int x = 2; x <= 12; x += 2)
                p.fillRect(x, y, 1, 1, dark);
        p.fillRect(4, 10, 7, 1, dark);
        break;
    case Glyph::Mouse:
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(dark);
        p.setBrush(QColor(225, 225, 230));
        p.drawRoundedRect(QRectF(4.5, 2.5, 7, 11), 3, 3);
        p.drawLine(QPointF(8, 3), QPointF(8, 7));
        break;
    case Glyph::Question:
    {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(230, 170, 30));
        p.drawEllipse(QRectF(1, 1, 14, 14));
        QFont font;
        font.setPixelSize(12);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    case Glyph::Printer:
        p.setPen(dark);
        p.setBrush(Qt::white);
        p.drawRect(4, 1, 7, 5);
        p.setBrush(QColor(150, 150, 160));
        p.drawRect(1, 6, 13, 6);
        p.setBrush(Qt::white);
        p.drawRect(4, 10, 7, 4);
        break;
    case Glyph::Camera:
        p.setPen(dark);
        p.setBrush(QColor(80, 80, 90));
        p.drawRect(1, 4, 13, 9);
        p.fillRect(5, 2, 5, 2, QColor(80, 80, 90));
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setBrush(QColor(90, 170, 230));
        p.drawEllipse(QRectF(5, 6, 5, 5));
        break;
    case Glyph::Battery:
        p.setPen(dark);
        p.setBrush(Qt::white);
        p.drawRect(1, 4, 12, 8);
        p.fillRect(14, 6, 1, 4, dark);
        p.fillRect(3, 6, 7, 5, QColor(70, 180, 70));
        break;
    case Glyph::Usb:
    {
        p.setRenderHint(QPainter::Antialiasing, true);
        QPen pen(QColor(40, 90, 160), 1.6);
        p.setPen(pen);
        p.drawLine(QPointF(8, 2), QPointF(8, 13));
        p.drawLine(QPointF(8, 9), QPointF(4, 6));
        p.drawLine(QPointF(8, 7), QPointF(12, 5));
        p.setBrush(QColor(40, 90, 160));
        p.drawEllipse(QRectF(6, 12, 4, 3));
        p.drawRect(QRectF(11, 3.5, 2, 2));
        break;
    }
    case Glyph::Bluetooth:
    {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(30, 100, 200));
        p.drawEllipse(QRectF(2, 0.5, 12, 15));
        QPen pen(Qt::white, 1.3);
        p.setPen(pen);
        QPolygonF rune;
        rune << QPointF(5, 5) << QPointF(11, 10) << QPointF(8, 13) << QPointF(8, 3) << QPointF(11, 6)
             << QPointF(5, 11);
        p.drawPolyline(rune);
        break;
    }
    case Glyph::Port:
        p.setPen(dark);
        p.setBrush(QColor(150, 160, 175));
        p.drawRect(1, 4, 13, 7);
        for (int x = 3; x <= 12; x += 3)
            p.fillRect(x, 7, 1, 1, dark);
        break;
    case Glyph::Shield:
    {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(dark);
        p.setBrush(QColor(70, 150, 90));
        QPolygonF shield;
        shield << QPointF(8, 1) << QPointF(14, 3.5) << QPointF(13, 10) << QPointF(8, 15) << QPointF(3, 10)
               << QPointF(2, 3.5);
        p.drawPolygon(shield);
        break;
    }
    case Glyph::Generic:
        p.setPen(dark);
        p.setBrush(QColor(190, 195, 205));
        p.drawRect(2, 3, 11, 10);
        p.fillRect(4, 5, 7, 2, QColor(120, 130, 150));
        p.fillRect(4, 9, 4, 2, QColor(120, 130, 150));
        break;
    }
    return image;
}
} // namespace

const KitImageList& List()
{
    static const KitImageList list = []
    {
        KitImageList images;
        images.SetImageSize(QSize(kImageSize, kImageSize));
        for (int i = 0; i < kClassImageCount; ++i)
            images.AddImage(DrawGlyph(GlyphOf(i)));
        images.AddImage(DrawGlyph(Glyph::Computer));
        return images;
    }();
    return list;
}

int ComputerImage()
{
    return List().Count() - 1;
}

QImage ImageFor(int classImage)
{
    const KitImageList& list = List();
    if (classImage < 0 || classImage >= list.Count())
        classImage = 0;
    return list.Image(classImage);
}
} // namespace ClassImages
