#include "ui/grid/ClassIcons.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace ClassIcons
{
namespace
{
// A small device picture: a rounded body in a colour of the index, with a light face and a mark that differs
// between neighbouring indexes, so that classes can be told apart in a list.
QImage Make(int index)
{
    static const QColor kBodies[] = {
        QColor(70, 110, 160), QColor(90, 140, 80), QColor(160, 100, 60),  QColor(120, 90, 150),
        QColor(60, 130, 140), QColor(150, 70, 80), QColor(110, 110, 110), QColor(170, 140, 50),
    };
    const int slot = index < 0 ? 6 : index % int(std::size(kBodies));
    QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QColor body = kBodies[slot];
    painter.setPen(QPen(body.darker(140), 1));
    painter.setBrush(body);
    painter.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 2, 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(235, 240, 245));
    painter.drawRect(QRectF(3.5, 4.5, 9, 5));
    // the mark: one to three dots under the face, by the index
    painter.setBrush(body.lighter(170));
    const int dots = 1 + (index < 0 ? 0 : (index / int(std::size(kBodies))) % 3);
    for (int i = 0; i < dots; ++i)
        painter.drawEllipse(QRectF(4 + i * 3, 10.5, 2, 2));
    return image;
}
} // namespace

const QImage& Picture(int index)
{
    static QHash<int, QImage> pictures;
    auto it = pictures.find(index);
    if (it == pictures.end())
        it = pictures.insert(index, Make(index));
    return it.value();
}

void Draw(QPainter& painter, int index, QPoint topLeft)
{
    painter.drawImage(topLeft, Picture(index));
}
} // namespace ClassIcons
