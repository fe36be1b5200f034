// Draws every picture of the program in one consistent style: deep blue surfaces, white marks, a green accent
// for the download action. Pictures that the program loads as "PNG" keep an alpha channel; pictures that it
// loads as bitmaps are 24-bit and use the classic transparent colour RGB(192, 192, 192) or white where the
// window that shows them asks for it.
//
//   picturegen <pictures folder> <qrc file>
//
// writes <pictures folder>/png/<id>.png, bmp/<id>.png and icon/<id>-<size>.png, and a resource list that
// names them "png/<id>", "bmp/<id>" and "icon/<id>/<size>" below the prefix "/pictures".
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

namespace
{
// The palette every picture draws from.
const QColor kNavy(17, 45, 85);
const QColor kDeepBlue(23, 55, 94);
const QColor kBlue(31, 95, 168);
const QColor kLightBlue(60, 141, 219);
const QColor kGreen(63, 163, 77);
const QColor kDarkGreen(43, 122, 55);
const QColor kOrange(240, 140, 26);
const QColor kRed(198, 40, 40);
const QColor kMark(250, 250, 250); // the white of marks and arrows; never pure white, so captions stand out
const QColor kKey(192, 192, 192);  // transparent colour of 24-bit pictures

enum class Kind
{
    Png,    // "PNG" resource with alpha
    Png24,  // "PNG" resource, 24-bit, with a transparent colour of its own
    Bitmap, // bitmap resource, 24-bit
};

struct Picture
{
    QString name; // "png/194"
    QString file; // "png/194.png"
    QImage image;
};

std::vector<Picture> g_pictures;

QImage NewArgb(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

QImage NewRgb(int w, int h, const QColor& background)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(background);
    return img;
}

void Add(Kind kind, int id, const QImage& image)
{
    const QString folder = kind == Kind::Bitmap ? QStringLiteral("bmp") : QStringLiteral("png");
    g_pictures.push_back({folder + QLatin1Char('/') + QString::number(id),
                          folder + QLatin1Char('/') + QString::number(id) + QStringLiteral(".png"),
                          kind == Kind::Png ? image.convertToFormat(QImage::Format_ARGB32)
                                            : image.convertToFormat(QImage::Format_RGB888)});
}

void AddIcon(int id, int size, const QImage& image)
{
    g_pictures.push_back({QStringLiteral("icon/%1/%2").arg(id).arg(size),
                          QStringLiteral("icon/%1-%2.png").arg(id).arg(size),
                          image.convertToFormat(QImage::Format_ARGB32)});
}

QFont MarkFont(qreal pixels, bool bold = true)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(std::max(1, qRound(pixels)));
    font.setBold(bold);
    return font;
}

// ---- button skins -----------------------------------------------------------------------------------------

struct SkinColours
{
    QColor top, bottom, border;
};

const SkinColours kSkinNormal{QColor(52, 132, 212), QColor(27, 92, 165), QColor(18, 64, 120)};
const SkinColours kSkinHot{QColor(84, 160, 236), QColor(43, 115, 192), QColor(25, 80, 145)};
const SkinColours kSkinDisabled{QColor(176, 182, 189), QColor(143, 150, 158), QColor(120, 126, 134)};
const SkinColours kSkinPressed{QColor(20, 74, 136), QColor(33, 102, 178), QColor(14, 52, 100)};
const SkinColours kSkinDownload{QColor(84, 178, 92), QColor(46, 130, 56), QColor(30, 95, 40)};

QImage Skin(int w, int h, const SkinColours& c)
{
    QImage img = NewArgb(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal radius = h >= 50 ? 9 : 5;
    QLinearGradient body(0, 0, 0, h);
    body.setColorAt(0, c.top);
    body.setColorAt(1, c.bottom);
    p.setPen(QPen(c.border, 1));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), radius, radius);
    // a soft gloss over the upper half
    QLinearGradient gloss(0, 1, 0, h / 2.0);
    gloss.setColorAt(0, QColor(255, 255, 255, 64));
    gloss.setColorAt(1, QColor(255, 255, 255, 8));
    p.setPen(Qt::NoPen);
    p.setBrush(gloss);
    p.drawRoundedRect(QRectF(1.5, 1.5, w - 3, h / 2.0 - 1), radius - 1, radius - 1);
    return img;
}

// ---- button-end icons: a round badge with a mark ----------------------------------------------------------

enum class Mark
{
    Chevron,
    DownArrow,
};

QImage Badge(int size, const QColor& fill, const QColor& ring, const QColor& mark, Mark kind)
{
    QImage img = NewArgb(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    p.setPen(QPen(ring, std::max(1.0, s / 20)));
    p.setBrush(fill);
    p.drawEllipse(QRectF(0.5, 0.5, s - 1, s - 1));
    QPen pen(mark, std::max(1.4, s / 8), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    if (kind == Mark::Chevron)
    {
        path.moveTo(s * 0.43, s * 0.30);
        path.lineTo(s * 0.62, s * 0.50);
        path.lineTo(s * 0.43, s * 0.70);
    }
    else
    {
        path.moveTo(s * 0.50, s * 0.26);
        path.lineTo(s * 0.50, s * 0.70);
        path.moveTo(s * 0.34, s * 0.54);
        path.lineTo(s * 0.50, s * 0.70);
        path.lineTo(s * 0.66, s * 0.54);
    }
    p.drawPath(path);
    return img;
}

struct BadgeColours
{
    QColor fill, ring;
};

const BadgeColours kBadgeNormal{QColor(19, 70, 130), QColor(120, 180, 235)};
const BadgeColours kBadgeHot{QColor(34, 104, 182), QColor(170, 210, 245)};
const BadgeColours kBadgeDisabled{QColor(118, 124, 132), QColor(196, 200, 205)};
const BadgeColours kBadgePressed{QColor(12, 50, 98), QColor(90, 150, 210)};
const BadgeColours kBadgeDownload{QColor(30, 104, 42), QColor(150, 215, 155)};

void AddButtonSets()
{
    // large skin: normal, hot, disabled, pressed, download normal
    Add(Kind::Png, 194, Skin(266, 60, kSkinNormal));
    Add(Kind::Png, 211, Skin(266, 60, kSkinHot));
    Add(Kind::Png, 198, Skin(266, 60, kSkinDisabled));
    Add(Kind::Png, 196, Skin(266, 60, kSkinPressed));
    Add(Kind::Png, 323, Skin(266, 60, kSkinDownload));
    // small skin
    Add(Kind::Png, 338, Skin(109, 27, kSkinNormal));
    Add(Kind::Png, 339, Skin(109, 27, kSkinHot));
    Add(Kind::Png, 340, Skin(109, 27, kSkinDisabled));
    Add(Kind::Png, 341, Skin(109, 27, kSkinPressed));
    // wide skin
    Add(Kind::Png, 342, Skin(80, 30, kSkinNormal));
    Add(Kind::Png, 345, Skin(80, 30, kSkinHot));
    Add(Kind::Png, 344, Skin(80, 30, kSkinDisabled));
    Add(Kind::Png, 343, Skin(80, 30, kSkinPressed));

    struct IconSet
    {
        int size;
        int normal, hot, disabled, pressed, download;
    };
    const IconSet sets[] = {
        {50, 309, 313, 311, 314, 312}, {23, 317, 316, 315, 318, 0}, {15, 321, 320, 319, 310, 0}};
    for (const IconSet& set : sets)
    {
        Add(Kind::Png, set.normal,
            Badge(set.size, kBadgeNormal.fill, kBadgeNormal.ring, kMark, Mark::Chevron));
        Add(Kind::Png, set.hot, Badge(set.size, kBadgeHot.fill, kBadgeHot.ring, kMark, Mark::Chevron));
        Add(Kind::Png, set.disabled,
            Badge(set.size, kBadgeDisabled.fill, kBadgeDisabled.ring, QColor(225, 228, 232), Mark::Chevron));
        Add(Kind::Png, set.pressed,
            Badge(set.size, kBadgePressed.fill, kBadgePressed.ring, kMark, Mark::Chevron));
        if (set.download != 0)
            Add(Kind::Png, set.download,
                Badge(set.size, kBadgeDownload.fill, kBadgeDownload.ring, kMark, Mark::DownArrow));
    }
}

// ---- result-tab markers -----------------------------------------------------------------------------------

void AddMarkers()
{
    {
        QImage img = NewArgb(13, 13);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(120, 30, 34), 1));
        p.setBrush(QColor(164, 55, 58));
        p.drawEllipse(QRectF(1.5, 1.5, 10, 10));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(245, 215, 215));
        p.drawEllipse(QRectF(4.5, 4.5, 4, 4));
        Add(Kind::Png, 255, img);
    }
    {
        QImage img = NewArgb(13, 13);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(150, 150, 150), 1));
        p.setBrush(QColor(236, 236, 236));
        p.drawEllipse(QRectF(1.5, 1.5, 10, 10));
        Add(Kind::Png, 254, img);
    }
}

// ---- window frame, caption and caption buttons (own caption drawing)
// ---------------------------------------

void AddWindowParts()
{
    {
        // frame: black is transparent; a 10-pixel border band
        QImage img = NewRgb(749, 567, Qt::black);
        QPainter p(&img);
        const QRect all = img.rect();
        for (int i = 0; i < 10; ++i)
        {
            QColor c;
            if (i == 0)
                c = QColor(12, 34, 64);
            else if (i == 9)
                c = QColor(120, 160, 205);
            else
            {
                const double t = (i - 1) / 7.0;
                c = QColor(qRound(kBlue.red() * (1 - t) + kDeepBlue.red() * t),
                           qRound(kBlue.green() * (1 - t) + kDeepBlue.green() * t),
                           qRound(kBlue.blue() * (1 - t) + kDeepBlue.blue() * t));
            }
            p.setPen(c);
            p.setBrush(Qt::NoBrush);
            p.drawRect(all.adjusted(i, i, -i - 1, -i - 1));
        }
        Add(Kind::Png24, 208, img);
    }
    {
        // caption strip: magenta is transparent (the rounded top corners)
        QImage img = NewRgb(800, 26, QColor(255, 0, 255));
        QPainter p(&img);
        QLinearGradient g(0, 0, 0, 26);
        g.setColorAt(0, kLightBlue);
        g.setColorAt(0.5, kBlue);
        g.setColorAt(1, kDeepBlue);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(0, 0, 800, 40), 6, 6);
        p.fillPath(shape, g);
        p.setPen(QColor(120, 175, 230));
        p.drawLine(6, 1, 793, 1);
        Add(Kind::Png24, 132, img);
    }
    {
        // close button: normal, hot, pressed
        QImage img = NewArgb(129, 20);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor fills[] = {QColor(190, 70, 70), QColor(232, 17, 35), QColor(150, 18, 28)};
        for (int i = 0; i < 3; ++i)
        {
            const QRectF cell(i * 43 + 0.5, -6, 42, 25.5);
            p.setPen(QPen(QColor(110, 20, 25), 1));
            p.setBrush(fills[i]);
            p.drawRoundedRect(cell, 4, 4);
            p.setPen(QPen(kMark, 2, Qt::SolidLine, Qt::RoundCap));
            const QPointF c(i * 43 + 21.5, 9.5);
            p.drawLine(c + QPointF(-4, -4), c + QPointF(4, 4));
            p.drawLine(c + QPointF(-4, 4), c + QPointF(4, -4));
        }
        Add(Kind::Png, 206, img);
    }
    {
        // minimise button: normal, hot, pressed
        QImage img = NewArgb(75, 20);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor fills[] = {QColor(0, 0, 0, 0), kLightBlue, kNavy};
        for (int i = 0; i < 3; ++i)
        {
            const QRectF cell(i * 25 + 0.5, -6, 24, 25.5);
            p.setPen(i == 0 ? Qt::NoPen : QPen(QColor(12, 34, 64), 1));
            p.setBrush(fills[i]);
            p.drawRoundedRect(cell, 4, 4);
            p.fillRect(QRectF(i * 25 + 7, 12, 11, 2), kMark);
        }
        Add(Kind::Png, 235, img);
    }
}

// ---- small symbols --------------------------------------------------------------------------------------

// A disc with a glyph, for 24-bit pictures: the disc's outline is drawn without smoothing so that no blended
// pixel touches the transparent colour around it.
void KeyedDisc(QPainter& p, const QRectF& r, const QColor& fill, const QColor& edge)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(edge);
    p.setBrush(fill);
    p.drawEllipse(r);
    p.restore();
}

void Glyph(QPainter& p, const QRectF& r, const QString& text, qreal pixels, const QColor& colour)
{
    p.save();
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(MarkFont(pixels));
    p.setPen(colour);
    p.drawText(r, Qt::AlignCenter, text);
    p.restore();
}

void AddBottomBarStrip()
{
    // four 16 x 16 images: about, support, (unused), help; RGB(192, 192, 192) is transparent
    QImage img = NewRgb(64, 16, kKey);
    QPainter p(&img);
    KeyedDisc(p, QRectF(1, 1, 13, 13), kBlue, kDeepBlue);
    Glyph(p, QRectF(0, 0, 15, 15), QStringLiteral("i"), 11, kMark);

    // support: a globe
    KeyedDisc(p, QRectF(17, 1, 13, 13), QColor(46, 140, 120), QColor(25, 90, 75));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(220, 240, 235), 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(20.5, 1.5, 6, 12));
    p.drawLine(QPointF(23.5, 2), QPointF(23.5, 13));
    p.drawLine(QPointF(18, 7.5), QPointF(29, 7.5));
    p.setRenderHint(QPainter::Antialiasing, false);

    // unused cell: a small grey square
    p.fillRect(QRect(37, 5, 6, 6), QColor(140, 140, 140));

    // help: a question mark on an orange disc
    KeyedDisc(p, QRectF(49, 1, 13, 13), kOrange, QColor(170, 95, 10));
    Glyph(p, QRectF(48, 0, 15, 15), QStringLiteral("?"), 11, kMark);
    Add(Kind::Bitmap, 151, img);
}

void AddStatusDiscs()
{
    // four 38 x 38 images on white: red "!", orange cross, green tick, blue "i"
    QImage img = NewRgb(152, 38, Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fills[] = {kRed, kOrange, kGreen, kLightBlue};
    for (int i = 0; i < 4; ++i)
    {
        const QRectF cell(i * 38, 0, 38, 38);
        QRadialGradient g(cell.center() - QPointF(5, 6), 24);
        g.setColorAt(0, fills[i].lighter(125));
        g.setColorAt(1, fills[i]);
        p.setPen(QPen(fills[i].darker(130), 1));
        p.setBrush(g);
        p.drawEllipse(cell.adjusted(2.5, 2.5, -2.5, -2.5));
        p.setPen(QPen(kMark, 3.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        const QPointF c = cell.center();
        switch (i)
        {
        case 0:
            p.drawLine(c + QPointF(0, -9), c + QPointF(0, 3));
            p.drawPoint(c + QPointF(0, 9));
            break;
        case 1:
            p.drawLine(c + QPointF(-7, -7), c + QPointF(7, 7));
            p.drawLine(c + QPointF(-7, 7), c + QPointF(7, -7));
            break;
        case 2:
        {
            QPainterPath tick;
            tick.moveTo(c + QPointF(-8, 0));
            tick.lineTo(c + QPointF(-2, 7));
            tick.lineTo(c + QPointF(9, -7));
            p.drawPath(tick);
            break;
        }
        default:
            p.drawPoint(c + QPointF(0, -8));
            p.drawLine(c + QPointF(0, -2), c + QPointF(0, 9));
            break;
        }
    }
    Add(Kind::Bitmap, 200, img);
}

void AddWarningTriangle()
{
    // 54 x 54 orange warning triangle with an exclamation mark; RGB(192, 192, 192) is transparent
    QImage img = NewRgb(54, 54, kKey);
    QPainter p(&img);
    QPolygonF outer;
    outer << QPointF(27, 3) << QPointF(52, 49) << QPointF(2, 49);
    p.setPen(QColor(170, 92, 8));
    p.setBrush(kOrange);
    p.drawPolygon(outer); // no smoothing against the transparent colour
    p.setRenderHint(QPainter::Antialiasing);
    QPolygonF inner;
    inner << QPointF(27, 9) << QPointF(47, 46) << QPointF(7, 46);
    QLinearGradient g(0, 9, 0, 46);
    g.setColorAt(0, QColor(255, 196, 90));
    g.setColorAt(1, kOrange);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPolygon(inner);
    p.setPen(QPen(QColor(60, 40, 10), 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(27, 20), QPointF(27, 33));
    p.drawPoint(QPointF(27, 40));
    Add(Kind::Bitmap, 133, img);
}

void AddFolderArrow()
{
    // 19 x 20: a folder with a green arrow pointing into it, on white
    QImage img = NewRgb(19, 20, Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(176, 120, 20), 1));
    p.setBrush(QColor(250, 200, 80));
    QPainterPath folder;
    folder.moveTo(1.5, 8.5);
    folder.lineTo(6.5, 8.5);
    folder.lineTo(8, 10);
    folder.lineTo(17.5, 10);
    folder.lineTo(17.5, 18.5);
    folder.lineTo(1.5, 18.5);
    folder.closeSubpath();
    p.drawPath(folder);
    p.setPen(QPen(kDarkGreen, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(9.5, 1.5), QPointF(9.5, 9));
    p.drawLine(QPointF(6.5, 6), QPointF(9.5, 9));
    p.drawLine(QPointF(12.5, 6), QPointF(9.5, 9));
    Add(Kind::Bitmap, 234, img);
}

// A chip with pins, the product's mark.
void Chip(QPainter& p, const QRectF& r, const QColor& body, const QColor& pins)
{
    const qreal pin = r.width() / 10;
    p.setPen(Qt::NoPen);
    p.setBrush(pins);
    for (int i = 0; i < 4; ++i)
    {
        const qreal offset = r.width() * (0.22 + i * 0.19);
        p.drawRect(QRectF(r.left() + offset - pin / 2, r.top() - pin * 1.4, pin, pin * 1.6));
        p.drawRect(QRectF(r.left() + offset - pin / 2, r.bottom() - pin * 0.2, pin, pin * 1.6));
        p.drawRect(QRectF(r.left() - pin * 1.4, r.top() + offset - pin / 2, pin * 1.6, pin));
        p.drawRect(QRectF(r.right() - pin * 0.2, r.top() + offset - pin / 2, pin * 1.6, pin));
    }
    p.setBrush(body);
    p.drawRoundedRect(r, r.width() / 8, r.width() / 8);
}

// The product mark: a chip with a green refresh arrow.
void ProductMark(QPainter& p, const QRectF& box, const QColor& chipBody, const QColor& pins)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF chip =
        box.adjusted(box.width() * 0.2, box.height() * 0.2, -box.width() * 0.2, -box.height() * 0.2);
    Chip(p, chip, chipBody, pins);
    const qreal w = box.width();
    QPen arrow(kGreen, std::max(1.5, w * 0.09), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(arrow);
    p.setBrush(Qt::NoBrush);
    const QRectF arc =
        chip.adjusted(chip.width() * 0.22, chip.height() * 0.22, -chip.width() * 0.22, -chip.height() * 0.22);
    p.drawArc(arc, 100 * 16, 250 * 16);
    const QPointF tip(arc.center().x() + arc.width() / 2 * std::cos(qDegreesToRadians(100.0)),
                      arc.center().y() - arc.height() / 2 * std::sin(qDegreesToRadians(100.0)));
    const qreal head = w * 0.1;
    p.drawLine(tip, tip + QPointF(head, -head * 0.3));
    p.drawLine(tip, tip + QPointF(head * 0.4, head));
    p.restore();
}

void AddScanPicture()
{
    // 67 x 48: a magnifier over a chip, on white
    QImage img = NewRgb(67, 48, Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    Chip(p, QRectF(8, 10, 30, 30), kBlue, QColor(150, 160, 175));
    p.setPen(QPen(QColor(60, 70, 85), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(50, 32), QPointF(61, 43));
    QRadialGradient lens(QPointF(40, 20), 16);
    lens.setColorAt(0, QColor(220, 240, 255, 200));
    lens.setColorAt(1, QColor(150, 200, 245, 150));
    p.setPen(QPen(QColor(60, 70, 85), 3));
    p.setBrush(lens);
    p.drawEllipse(QPointF(41, 22), 13, 13);
    p.setPen(QPen(QColor(255, 255, 255, 200), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(33, 14, 16, 16), 100 * 16, 70 * 16);
    Add(Kind::Bitmap, 205, img);
}

// ---- backgrounds, header, splash
// ---------------------------------------------------------------------------

void AddNavigationBackground()
{
    QImage img = NewRgb(188, 386, kDeepBlue);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, 386);
    g.setColorAt(0, kDeepBlue);
    g.setColorAt(1, QColor(14, 36, 66));
    p.fillRect(img.rect(), g);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 10), 18));
    for (int i = -8; i < 12; ++i)
        p.drawLine(QPointF(i * 46, 386), QPointF(i * 46 + 240, 0));
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(10, 28, 52));
    p.drawLine(187, 0, 187, 385);
    Add(Kind::Bitmap, 185, img);
}

void AddBottomBackground()
{
    QImage img = NewRgb(739, 49, Qt::white);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, 49);
    g.setColorAt(0, QColor(246, 248, 251));
    g.setColorAt(1, QColor(224, 230, 238));
    p.fillRect(img.rect(), g);
    p.setPen(QColor(200, 208, 218));
    p.drawLine(0, 0, 738, 0);
    Add(Kind::Bitmap, 187, img);
}

void Decorations(QPainter& p, const QRectF& area, qreal k)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const struct
    {
        qreal x, y, r;
        int alpha;
    } circles[] = {{0.62, 0.1, 0.55, 14}, {0.80, 0.9, 0.45, 18}, {0.95, 0.2, 0.3, 22}, {0.45, 1.1, 0.35, 10}};
    for (const auto& c : circles)
    {
        p.setBrush(QColor(255, 255, 255, c.alpha));
        const qreal r = c.r * area.height() * 1.6;
        p.drawEllipse(QPointF(area.left() + c.x * area.width(), area.top() + c.y * area.height()), r, r);
    }
    // circuit traces
    p.setPen(QPen(QColor(150, 200, 245, 60), 1.5 * k));
    p.setBrush(QColor(150, 200, 245, 90));
    for (int i = 0; i < 5; ++i)
    {
        const qreal y = area.top() + area.height() * (0.2 + 0.15 * i);
        const qreal x0 = area.left() + area.width() * (0.42 + 0.03 * i);
        QPainterPath trace;
        trace.moveTo(x0, y);
        trace.lineTo(x0 + 60 * k, y);
        trace.lineTo(x0 + 75 * k, y + 12 * k);
        trace.lineTo(x0 + 140 * k, y + 12 * k);
        p.setBrush(Qt::NoBrush);
        p.drawPath(trace);
        p.setBrush(QColor(150, 200, 245, 110));
        p.drawEllipse(QPointF(x0 + 140 * k, y + 12 * k), 3 * k, 3 * k);
    }
    p.restore();
}

QImage Header(qreal k)
{
    const int w = qRound(791 * k), h = qRound(110 * k);
    QImage img = NewRgb(w, h, kBlue);
    QPainter p(&img);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, kNavy);
    g.setColorAt(0.55, kBlue);
    g.setColorAt(1, QColor(40, 112, 190));
    p.fillRect(img.rect(), g);
    Decorations(p, QRectF(0, 0, w, h), k);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 70), 1.5 * k));
    p.setBrush(QColor(255, 255, 255, 28));
    p.drawRoundedRect(QRectF(22 * k, 20 * k, 70 * k, 70 * k), 14 * k, 14 * k);
    ProductMark(p, QRectF(22 * k, 20 * k, 70 * k, 70 * k), kMark, QColor(200, 225, 250));
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(MarkFont(32 * k));
    p.setPen(kMark);
    p.drawText(QPointF(108 * k, 62 * k), QStringLiteral("Brenvik Drivers"));
    p.fillRect(QRectF(110 * k, 74 * k, 190 * k, 3 * k), kGreen);
    return img;
}

QImage Splash(qreal k)
{
    const int w = qRound(500 * k), h = qRound(250 * k);
    QImage img = NewRgb(w, h, Qt::white);
    QPainter p(&img);
    const qreal band = 165 * k;
    QLinearGradient g(0, 0, w, band);
    g.setColorAt(0, kNavy);
    g.setColorAt(1, kLightBlue);
    p.fillRect(QRectF(0, 0, w, band), g);
    Decorations(p, QRectF(0, 0, w, band), k);
    p.fillRect(QRectF(0, band, w, 4 * k), kGreen);
    QLinearGradient low(0, band, 0, h);
    low.setColorAt(0, QColor(250, 252, 255));
    low.setColorAt(1, QColor(236, 242, 249));
    p.fillRect(QRectF(0, band + 4 * k, w, h - band - 4 * k), low);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 70), 1.5 * k));
    p.setBrush(QColor(255, 255, 255, 28));
    p.drawRoundedRect(QRectF(36 * k, 42 * k, 84 * k, 84 * k), 16 * k, 16 * k);
    ProductMark(p, QRectF(36 * k, 42 * k, 84 * k, 84 * k), kMark, QColor(200, 225, 250));
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(MarkFont(38 * k));
    p.setPen(kMark);
    p.drawText(QPointF(140 * k, 98 * k), QStringLiteral("Brenvik Drivers"));
    p.setFont(MarkFont(15 * k, false));
    p.setPen(QColor(210, 230, 250));
    p.drawText(QPointF(142 * k, 124 * k), QStringLiteral("Treiber aktuell halten"));
    return img;
}

// ---- navigation buttons -----------------------------------------------------------------------------------

enum class NavIcon
{
    Home,
    Results,
    Backup,
    Restore,
    Settings,
};

void DrawNavIcon(QPainter& p, NavIcon icon, const QRectF& r, const QColor& colour)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const qreal x = r.left(), y = r.top(), s = r.width();
    switch (icon)
    {
    case NavIcon::Home:
    {
        QPainterPath roof;
        roof.moveTo(x + 1, y + s * 0.5);
        roof.lineTo(x + s / 2, y + 2);
        roof.lineTo(x + s - 1, y + s * 0.5);
        p.drawPath(roof);
        p.drawRect(QRectF(x + s * 0.2, y + s * 0.45, s * 0.6, s * 0.5));
        p.fillRect(QRectF(x + s * 0.42, y + s * 0.65, s * 0.16, s * 0.3), colour);
        break;
    }
    case NavIcon::Results:
        p.drawRoundedRect(QRectF(x + 2, y + 1, s - 4, s - 2), 2, 2);
        for (int i = 0; i < 3; ++i)
        {
            const qreal ly = y + s * (0.3 + 0.22 * i);
            p.drawPoint(QPointF(x + s * 0.3, ly));
            p.drawLine(QPointF(x + s * 0.45, ly), QPointF(x + s * 0.75, ly));
        }
        break;
    case NavIcon::Backup:
        p.drawRoundedRect(QRectF(x + 1, y + s * 0.55, s - 2, s * 0.4), 2, 2);
        p.drawLine(QPointF(x + s / 2, y + s * 0.45), QPointF(x + s / 2, y + 1));
        p.drawLine(QPointF(x + s / 2, y + 1), QPointF(x + s * 0.3, y + s * 0.22));
        p.drawLine(QPointF(x + s / 2, y + 1), QPointF(x + s * 0.7, y + s * 0.22));
        p.drawPoint(QPointF(x + s * 0.78, y + s * 0.75));
        break;
    case NavIcon::Restore:
    {
        const QRectF arc(x + 2, y + 2, s - 4, s - 4);
        p.drawArc(arc, 30 * 16, 300 * 16);
        const QPointF tip(arc.center().x() + arc.width() / 2 * std::cos(qDegreesToRadians(30.0)),
                          arc.center().y() - arc.height() / 2 * std::sin(qDegreesToRadians(30.0)));
        p.drawLine(tip, tip + QPointF(0, -6));
        p.drawLine(tip, tip + QPointF(-6, 0));
        p.drawLine(arc.center(), arc.center() + QPointF(0, -5));
        p.drawLine(arc.center(), arc.center() + QPointF(4, 2));
        break;
    }
    case NavIcon::Settings:
    {
        const QPointF c = r.center();
        p.setBrush(Qt::NoBrush);
        for (int i = 0; i < 8; ++i)
        {
            const double a = qDegreesToRadians(i * 45.0);
            p.drawLine(c + QPointF(std::cos(a) * s * 0.30, std::sin(a) * s * 0.30),
                       c + QPointF(std::cos(a) * s * 0.46, std::sin(a) * s * 0.46));
        }
        p.drawEllipse(c, s * 0.30, s * 0.30);
        p.drawEllipse(c, s * 0.11, s * 0.11);
        break;
    }
    }
    p.restore();
}

QImage NavPicture(NavIcon icon, int state)
{
    // state: 0 normal, 1 hot (also the selected page), 2 disabled, 3 pressed
    QImage img = NewArgb(169, 36);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0.5, 0.5, 168, 35);
    if (state == 1)
    {
        QLinearGradient g(0, 0, 0, 36);
        g.setColorAt(0, QColor(70, 150, 225, 235));
        g.setColorAt(1, QColor(40, 112, 190, 235));
        p.setPen(QPen(QColor(120, 185, 245, 200), 1));
        p.setBrush(g);
        p.drawRoundedRect(box, 5, 5);
        p.fillRect(QRectF(2, 6, 3, 24), kGreen);
    }
    else if (state == 3)
    {
        p.setPen(QPen(QColor(10, 28, 52, 220), 1));
        p.setBrush(QColor(12, 34, 64, 230));
        p.drawRoundedRect(box, 5, 5);
    }
    else
    {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 14));
        p.drawRoundedRect(box, 5, 5);
    }
    const QColor iconColour = state == 2 ? QColor(140, 152, 166, 220) : QColor(255, 255, 255, 235);
    DrawNavIcon(p, icon, QRectF(15, 8, 20, 20), iconColour);
    return img;
}

void AddNavigationButtons()
{
    struct Button
    {
        NavIcon icon;
        int normal, hot, disabled, pressed;
    };
    const Button buttons[] = {
        {NavIcon::Home, 218, 217, 216, 219},     {NavIcon::Results, 228, 227, 226, 229},
        {NavIcon::Backup, 214, 213, 212, 215},   {NavIcon::Restore, 222, 221, 220, 225},
        {NavIcon::Settings, 232, 231, 230, 233},
    };
    for (const Button& b : buttons)
    {
        Add(Kind::Png, b.normal, NavPicture(b.icon, 0));
        Add(Kind::Png, b.hot, NavPicture(b.icon, 1));
        Add(Kind::Png, b.disabled, NavPicture(b.icon, 2));
        Add(Kind::Png, b.pressed, NavPicture(b.icon, 3));
    }
}

// ---- program icons ----------------------------------------------------------------------------------------

QImage AppIcon(int size, bool round)
{
    QImage img = NewArgb(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QLinearGradient g(0, 0, s, s);
    g.setColorAt(0, kLightBlue);
    g.setColorAt(1, kNavy);
    p.setPen(QPen(QColor(12, 34, 64), std::max(1.0, s / 32)));
    p.setBrush(g);
    if (round)
        p.drawEllipse(QRectF(0.5, 0.5, s - 1, s - 1));
    else
        p.drawRoundedRect(QRectF(0.5, 0.5, s - 1, s - 1), s / 5, s / 5);
    ProductMark(p, QRectF(s * 0.08, s * 0.08, s * 0.84, s * 0.84), kMark, QColor(200, 225, 250));
    return img;
}

void AddIcons()
{
    for (int size : {16, 24, 32, 48, 256})
    {
        AddIcon(128, size, AppIcon(size, false));
        AddIcon(259, size, AppIcon(size, true));
    }
}

bool WriteAll(const QString& folder, const QString& qrcPath)
{
    const QDir root(folder);
    for (const Picture& picture : g_pictures)
    {
        const QString path = root.filePath(picture.file);
        QDir().mkpath(QFileInfo(path).path());
        if (!picture.image.save(path, "PNG", 9))
        {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return false;
        }
    }
    QFile qrc(qrcPath);
    if (!qrc.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
    {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(qrcPath));
        return false;
    }
    const QDir qrcDir = QFileInfo(qrcPath).absoluteDir();
    std::map<QString, QString> sorted;
    for (const Picture& picture : g_pictures)
        sorted[picture.name] =
            qrcDir.relativeFilePath(QFileInfo(root.filePath(picture.file)).absoluteFilePath());
    QTextStream out(&qrc);
    out << "<!-- Written by tools/picturegen; do not edit. -->\n<RCC>\n  <qresource prefix=\"/pictures\">\n";
    for (const auto& [name, file] : sorted)
        out << "    <file alias=\"" << name << "\">" << file << "</file>\n";
    out << "  </qresource>\n</RCC>\n";
    return true;
}

const char* const kUsage =
    "usage: picturegen PICTURES-FOLDER QRC-FILE\n"
    "Draws every picture of the program into PICTURES-FOLDER (png/<id>.png, bmp/<id>.png,\n"
    "icon/<id>-<size>.png), over pictures of the same names, and writes QRC-FILE, the resource\n"
    "list that names them below the prefix \"/pictures\". Needs no display.\n"
    "examples:\n"
    "  build/bin/picturegen resources/pictures ui/Pictures.qrc   (after changing a picture)\n"
    "  build/bin/picturegen /tmp/pictures /tmp/Pictures.qrc      (to look at them elsewhere)\n"
    "exit status: 0 drawn and written, 1 a picture or the resource list could not be written\n"
    "             (reason on standard error), 2 a wrong command line\n";
} // namespace

int main(int argc, char** argv)
{
    std::vector<const char*> operands;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
        {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    for (int i = 1; i < argc; ++i)
    {
        if (argv[i][0] == '-')
        {
            std::fprintf(stderr, "picturegen: unknown option %s\n%s", argv[i], kUsage);
            return 2;
        }
        operands.push_back(argv[i]);
    }
    if (operands.size() != 2)
    {
        std::fprintf(stderr, "picturegen: %s\n%s",
                     operands.size() < 2 ? "a folder and a resource list file are needed"
                                         : "too many arguments",
                     kUsage);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    AddButtonSets();
    AddMarkers();
    AddWindowParts();
    AddBottomBarStrip();
    AddStatusDiscs();
    AddWarningTriangle();
    AddFolderArrow();
    AddScanPicture();
    AddNavigationBackground();
    AddBottomBackground();
    Add(Kind::Bitmap, 210, Header(1.0));
    Add(Kind::Bitmap, 347, Header(1.25));
    Add(Kind::Bitmap, 348, Header(1.5));
    Add(Kind::Bitmap, 804, Splash(1.0));
    Add(Kind::Bitmap, 812, Splash(1.25));
    Add(Kind::Bitmap, 811, Splash(1.5));
    AddNavigationButtons();
    AddIcons();
    return WriteAll(QFile::decodeName(operands[0]), QFile::decodeName(operands[1])) ? 0 : 1;
}
