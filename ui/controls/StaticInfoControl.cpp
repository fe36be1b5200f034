/*
 * SetInfo stores the texts and rebuilds the one-picture image list. ComputeLayout derives where
 * the picture and texts go from the widget size, whether there is a count, and the measured
 * heights of the body and footer. paintEvent recomputes that layout on every paint, then draws in
 * order: the white background, the picture, the title, the body and the bold count in one
 * rectangle, then the subtitle and footer in a rectangle 40 pixels lower.
 */
#include "ui/controls/StaticInfoControl.h"

#include "ui/common/SharedFonts.h"
#include "ui/common/TextDraw.h"

#include <QPainter>

using namespace WinText;

CStaticInfoControl::CStaticInfoControl(QWidget* parent)
    : QWidget(parent), m_countFont(SharedFonts::MakeFont(13, 700)),
      m_bodyFont(SharedFonts::MakeFont(13, 400)), m_titleFont(SharedFonts::MakeFont(14, 700)),
      m_footerFont(SharedFonts::MakeFont(13, 400)), m_subtitleFont(SharedFonts::MakeFont(14, 700))
{
}

void CStaticInfoControl::SetInfo(const QString& title, const QString& lead, const QString& body,
                                 const QString& subtitle, const QString& footer, int pictureId, QString count)
{
    m_title = title;
    m_lead = lead;
    m_body = body;
    m_subtitle = subtitle;
    m_footer = footer;
    m_pictureId = pictureId;
    m_count = std::move(count);
    // A fresh list, so a second SetInfo replaces the picture instead of adding to it. The size and
    // transparent colour are set before the strip is added. A missing bitmap leaves the list
    // empty.
    m_picture = KitImageList();
    m_picture.SetImageSize(QSize(54, 54));
    m_picture.SetTransparentColor(QColor(192, 192, 192));
    const QImage bitmap = LoadBitmapResource(pictureId);
    if (!bitmap.isNull())
        m_picture.AddStrip(bitmap);
    update();
}

CStaticInfoControl::Layout CStaticInfoControl::ComputeLayout() const
{
    int left = 0, top = 0, right = width();
    const int bottom = height();
    // Without a count, the picture stands at (5, 20) and the text top ends at 5 + 8 + 1 = 14. With
    // a count, the picture stands at (5, 15) and the text top is 16 + 1 = 17.
    if (m_count.isEmpty())
        top += 5;
    Layout layout;
    layout.picture = QPoint(left + 5, top + 15);
    top += m_count.isEmpty() ? 8 : 16;
    right -= 10;
    left += 64;
    top += 1;
    const QRect area(left, top, right - left, bottom - top);
    // Both heights are measured with word breaks at the text width, from left 64 to 10 pixels
    // short of the right edge. A body at most 20 pixels tall moves the text down 16 more pixels.
    // Otherwise, a footer no taller than the body moves it down 5.
    const int bodyHeight = CalcRect(m_bodyFont, m_body, area, DT_WORDBREAK | DT_CALCRECT).height();
    const int footerHeight = CalcRect(m_footerFont, m_footer, area, DT_WORDBREAK | DT_CALCRECT).height();
    if (bodyHeight <= 20)
        top += 16;
    else if (footerHeight <= bodyHeight)
        top += 5;
    layout.text = QRect(left, top, right - left, bottom - top);
    return layout;
}

void CStaticInfoControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const Layout layout = ComputeLayout();
    m_picture.Draw(painter, 0, layout.picture);

    QRect area = layout.text;
    painter.setFont(m_titleFont);
    painter.setPen(m_titleColour);
    // The title and body start at the same top-left corner; nothing here moves the body below the
    // title.
    WinText::Draw(painter, m_title, area, DT_END_ELLIPSIS);

    painter.setFont(m_bodyFont);
    painter.setPen(m_bodyColour);
    WinText::Draw(painter, m_body, area, DT_WORDBREAK);

    // The count stands in bold on the body's first line, right after the lead.
    const QRect lead = CalcRect(m_bodyFont, m_lead, area, DT_CALCRECT | DT_SINGLELINE);
    // The count starts where the lead, measured as one line in the body font, ends. For example, a
    // lead 80 pixels wide at left 64 puts the count at 144, in a rectangle that ends at the area's
    // right edge.
    const int countLeft = lead.x() + lead.width();
    painter.setFont(m_countFont);
    WinText::Draw(painter, m_count,
                  QRect(countLeft, area.y(), area.x() + area.width() - countLeft, area.height()),
                  DT_WORDBREAK);

    // The subtitle and footer also share one top, 40 pixels below the title's top. The subtitle is
    // drawn without clipping.
    area.setTop(area.top() + 40);
    painter.setFont(m_subtitleFont);
    painter.setPen(m_subtitleColour);
    WinText::Draw(painter, m_subtitle, area, DT_END_ELLIPSIS | DT_NOCLIP);

    painter.setFont(m_footerFont);
    painter.setPen(m_footerColour);
    WinText::Draw(painter, m_footer, area, DT_WORDBREAK);
}
