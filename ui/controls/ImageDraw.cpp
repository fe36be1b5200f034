#include "ui/controls/ImageDraw.h"

#include "ui/common/Drawing.h"
#include "ui/common/Pictures.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QScrollBar>

bool CImageDraw::LoadBitmap(int id)
{
    SetImage(LoadBitmapResource(id));
    return !m_bitmap.isNull();
}

void CImageDraw::SetImage(const QImage& image)
{
    // kept in the format the painter draws without converting (a conversion at every paint would go to Qt's
    // pool of threads)
    m_bitmap = ConvertPicture(image, QImage::Format_ARGB32_Premultiplied);
}

void CImageDraw::Draw(QPainter& painter, const QWidget& window) const
{
    QPoint scroll;
    if (const auto* area = qobject_cast<const QAbstractScrollArea*>(&window))
        scroll = QPoint(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value());
    Draw(painter, window.size(), scroll);
}

void CImageDraw::Draw(QPainter& painter, const QSize& client, const QPoint& scroll) const
{
    const QRect area(0, 0, client.width() + scroll.x(), client.height() + scroll.y());
    if (area.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.fillRect(area, Qt::white);
    if (!m_bitmap.isNull())
        DrawInBands(painter, area, [&](QPainter& band) { band.drawImage(area, m_bitmap); });
    painter.restore();
}
