/*
 * Draws a label's text straight onto its parent, optionally over a vertical gradient that is kept
 * as an image from the first paint. Each setter stores its value and calls update(), so every
 * change shows at the next paintEvent. paintEvent then picks the font, colour and clipping, takes
 * the DrawText-style format from TextFormat and hands the text to WinText::Draw. SetTextSafe lets
 * other threads set the text by posting the call to the user-interface thread.
 */
#include "ui/controls/TransparentStatic.h"

#include "ui/GuiThread.h"
#include "ui/common/Drawing.h"
#include "ui/common/SharedFonts.h"
#include "ui/common/TextDraw.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPointer>

#include <algorithm>

using namespace WinText;

CTransparentStatic2::CTransparentStatic2(QWidget* parent)
    : QWidget(parent), m_font(SharedFonts::SegoeUI_14_500())
{
}

void CTransparentStatic2::SetStaticStyle(unsigned style)
{
    m_style = style;
    update();
}

void CTransparentStatic2::SetEndEllipsisOnly(bool on)
{
    m_endEllipsisOnly = on;
    update();
}

void CTransparentStatic2::SetWholeLinesOnly(bool on)
{
    m_wholeLinesOnly = on;
    update();
}

// The first matching case wins: end-ellipsis-only overrides the style, and centre beats right. The
// ellipsis test matches either ellipsis bit, since SS_WORDELLIPSIS covers both.
unsigned CTransparentStatic2::TextFormat() const
{
    if (m_endEllipsisOnly)
        return DT_END_ELLIPSIS;
    if (m_style & SS_CENTER)
        return DT_CENTER | DT_VCENTER | DT_WORDBREAK;
    if (m_style & SS_RIGHT)
        return DT_RIGHT | DT_WORDBREAK;
    if (m_style & SS_WORDELLIPSIS)
        return DT_END_ELLIPSIS | DT_PATH_ELLIPSIS;
    return DT_WORDBREAK;
}

void CTransparentStatic2::SetTextFont(const QFont* font)
{
    m_font = font;
    update();
}

void CTransparentStatic2::SetTextColor(const QColor& colour)
{
    m_textColour = colour;
    update();
}

void CTransparentStatic2::SetGradient(const QColor& first, const QColor& second)
{
    m_first = first;
    m_second = second;
    m_gradient = true;
    update();
}

void CTransparentStatic2::SetText(const QString& text)
{
    m_text = text;
    // The parent shows through, so the area of a longer old text is repainted with it.
    update();
}

void CTransparentStatic2::SetTextSafe(const QString& text)
{
    if (IsGuiThread())
    {
        SetText(text);
        return;
    }
    PostToGuiThread(this,
                    [label = QPointer<CTransparentStatic2>(this), text]
                    {
                        // The QPointer is null once the label has been destroyed, so a call still
                        // queued by then does nothing.
                        if (label)
                            label->SetText(text);
                    });
}

void CTransparentStatic2::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_gradient)
    {
        // Drawn once at the size of the first paint and never rebuilt, not even after a resize.
        if (m_gradientCache.isNull() && !size().isEmpty())
        {
            m_gradientCache = QImage(size(), QImage::Format_RGB32);
            QPainter cache(&m_gradientCache);
            GradientFillV(cache, m_gradientCache.rect(), m_first, m_second);
        }
        painter.drawImage(QPoint(0, 0), m_gradientCache);
    }
    painter.setFont(m_font ? *m_font : font());
    painter.setPen(m_textColour);
    if (m_wholeLinesOnly)
    {
        // Clips to the largest multiple of the line height. With a 20-pixel label and 16-pixel
        // lines, 20 / 16 = 1 line, so the clip is 16 high; a label lower than one line still keeps
        // one whole line.
        const int line = QFontMetrics(painter.font(), this).height();
        if (line > 0)
            painter.setClipRect(QRect(0, 0, width(), std::max(1, height() / line) * line));
    }
    WinText::Draw(painter, m_text, rect(), TextFormat());
}
