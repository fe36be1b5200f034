/*
 * Stores the header's gradient colours, text colour, font and text, and each setter schedules a
 * repaint. The paint draws the text over a vertical gradient when one is set, and otherwise over
 * whatever the widget shows beneath it.
 */
#include "ui/controls/StaticGradientHeader.h"

#include "ui/common/Drawing.h"
#include "ui/common/SharedFonts.h"
#include "ui/common/TextDraw.h"

#include <QPainter>

using namespace WinText;

CStaticGradientHeader::CStaticGradientHeader(QWidget* parent)
    : QWidget(parent), m_font(SharedFonts::SegoeUI_14_900())
{
}

void CStaticGradientHeader::SetGradient(const QColor& first, const QColor& second, int)
{
    m_first = first;
    m_second = second;
    m_gradient = true;
    update();
}

void CStaticGradientHeader::SetTextColor(const QColor& colour)
{
    m_textColour = colour;
    update();
}

void CStaticGradientHeader::SetTextFont(const QFont* font)
{
    m_font = font;
    update();
}

void CStaticGradientHeader::SetText(const QString& text)
{
    m_text = text;
    update();
}

void CStaticGradientHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    unsigned format = DT_VCENTER | DT_END_ELLIPSIS;
    if (m_gradient)
    {
        GradientFillV(painter, rect(), m_first, m_second);
        // Single-line only on the gradient; without it there is no word-break flag, so lines break
        // only at line ends in the text.
        format |= DT_SINGLELINE;
    }
    // A null font pointer, which SetTextFont may set, falls back to the widget's own font.
    painter.setFont(m_font ? *m_font : font());
    painter.setPen(m_textColour);
    WinText::Draw(painter, m_text, rect(), format);
}
