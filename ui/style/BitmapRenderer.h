#pragma once
// A picture cut into sides, corners and interior and stretched over a rectangle, the way the window kit's
// bitmap renderer draws frames and captions.
//
// How the four rectangles cut the picture is this renderer's own rule: the first rectangle is the part of the
// picture that is used; the width of the sides rectangle is the thickness of every side strip (none when it
// is empty); the corners and interior rectangles are kept for reference only. Corners (side x side) are drawn
// at their own size, the side strips stretched along their edge and the interior stretched over the rest.
#include <QColor>
#include <QImage>
#include <QRect>

class QPainter;

struct BitmapRendererParams
{
    int bitmapId = 0;
    QColor transparent; // pixels of this colour are not drawn; invalid: none
    QRect image;        // the part of the picture that is used
    QRect corners;
    QRect sides;
    QRect interior;
};

class CBitmapRenderer
{
public:
    CBitmapRenderer() = default;
    // An empty picture leaves the renderer empty; it then draws nothing.
    CBitmapRenderer(const BitmapRendererParams& params, const QImage& picture);

    bool IsEmpty() const { return m_picture.isNull(); }
    const BitmapRendererParams& Params() const { return m_params; }
    int SideThickness() const { return m_side; }

    // Draws into the target rectangle: the side strips and corners, and the interior when asked for.
    void Draw(QPainter& painter, const QRect& target, bool withInterior) const;

private:
    template <typename Part>
    static void DrawParts(const Part& part, int s, int ps, int pw, int ph, int tw, int th, bool withInterior);

    BitmapRendererParams m_params;
    QImage m_picture; // premultiplied ARGB, the transparent colour already cleared
    int m_side = 0;
};
