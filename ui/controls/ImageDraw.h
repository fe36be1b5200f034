#pragma once
// Paints a bitmap stretched over a window's client area (extended by the window's scroll position) on white,
// without smoothing. Not a window: the top bar, the navigation bar, the bottom bar and the splash draw their
// background pictures with it.
#include <QImage>

class QPainter;
class QPoint;
class QSize;
class QWidget;

class CImageDraw
{
public:
    virtual ~CImageDraw() = default;

    // Loads bitmap id; false (and no picture) when there is none.
    bool LoadBitmap(int id);
    void SetImage(const QImage& image);
    bool HasBitmap() const { return !m_bitmap.isNull(); }
    const QImage& Bitmap() const { return m_bitmap; }

    // Draws over window's client area; a scroll area's scroll position widens the area.
    void Draw(QPainter& painter, const QWidget& window) const;
    void Draw(QPainter& painter, const QSize& client, const QPoint& scroll) const;

private:
    QImage m_bitmap;
};
