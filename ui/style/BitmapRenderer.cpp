#include "ui/style/BitmapRenderer.h"

#include "ui/common/Drawing.h"
#include "ui/common/Pictures.h"

#include <QPainter>

#include <algorithm>

CBitmapRenderer::CBitmapRenderer(const BitmapRendererParams& params, const QImage& picture) : m_params(params)
{
    if (picture.isNull())
        return;
    const QRect used = params.image.isEmpty() ? picture.rect() : params.image.intersected(picture.rect());
    if (used.isEmpty())
        return;
    QImage image = ConvertPicture(picture.copy(used), QImage::Format_ARGB32);
    if (params.transparent.isValid())
    {
        const QRgb key = params.transparent.rgb() & RGB_MASK;
        for (int y = 0; y < image.height(); ++y)
        {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if ((line[x] & RGB_MASK) == key)
                    line[x] = 0;
        }
    }
    m_picture = ConvertPicture(image, QImage::Format_ARGB32_Premultiplied);
    // A strip can take at most half of the picture.
    m_side = std::clamp(params.sides.width(), 0, std::min(m_picture.width(), m_picture.height()) / 2);
}

void CBitmapRenderer::Draw(QPainter& painter, const QRect& target, bool withInterior) const
{
    if (m_picture.isNull() || target.isEmpty())
        return;
    const int s = std::min({m_side, target.width() / 2, target.height() / 2});
    const int ps = m_side;
    const int pw = m_picture.width();
    const int ph = m_picture.height();
    const int tw = target.width();
    const int th = target.height();
    const auto part = [&](const QRect& to, const QRect& from)
    {
        if (!to.isEmpty() && !from.isEmpty())
            painter.drawImage(to.translated(target.topLeft()), m_picture, from);
    };
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    DrawInBands(painter, target, [&](QPainter&) { DrawParts(part, s, ps, pw, ph, tw, th, withInterior); });
    painter.restore();
}

template <typename Part>
void CBitmapRenderer::DrawParts(const Part& part, int s, int ps, int pw, int ph, int tw, int th, bool withInterior)
{
    if (ps > 0)
    {
        // Corners
        part(QRect(0, 0, s, s), QRect(0, 0, ps, ps));
        part(QRect(tw - s, 0, s, s), QRect(pw - ps, 0, ps, ps));
        part(QRect(0, th - s, s, s), QRect(0, ph - ps, ps, ps));
        part(QRect(tw - s, th - s, s, s), QRect(pw - ps, ph - ps, ps, ps));
        // Sides
        part(QRect(s, 0, tw - 2 * s, s), QRect(ps, 0, pw - 2 * ps, ps));
        part(QRect(s, th - s, tw - 2 * s, s), QRect(ps, ph - ps, pw - 2 * ps, ps));
        part(QRect(0, s, s, th - 2 * s), QRect(0, ps, ps, ph - 2 * ps));
        part(QRect(tw - s, s, s, th - 2 * s), QRect(pw - ps, ps, ps, ph - 2 * ps));
    }
    if (withInterior)
        part(QRect(s, s, tw - 2 * s, th - 2 * s), QRect(ps, ps, pw - 2 * ps, ph - 2 * ps));
}
