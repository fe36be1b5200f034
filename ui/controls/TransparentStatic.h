#pragma once
// Text labels that draw no background of their own (the parent shows through), or a vertical gradient that is
// drawn once at the label's first size and kept. The font is set with SetTextFont; a font given with setFont
// is not used for drawing.
#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

class CTransparentStatic2 : public QWidget
{
    Q_OBJECT

public:
    // Static styles of a template control that decide how the text is laid out.
    static constexpr unsigned SS_LEFT = 0x0;
    static constexpr unsigned SS_CENTER = 0x1;
    static constexpr unsigned SS_RIGHT = 0x2;
    static constexpr unsigned SS_ENDELLIPSIS = 0x4000;
    static constexpr unsigned SS_PATHELLIPSIS = 0x8000;
    static constexpr unsigned SS_WORDELLIPSIS = 0xC000;

    explicit CTransparentStatic2(QWidget* parent = nullptr);

    void SetStaticStyle(unsigned style);
    unsigned StaticStyle() const { return m_style; }
    // The DrawText format the style gives: centred with word break, right with word break, one line with
    // ellipsis, or left with word break.
    unsigned TextFormat() const;
    // Cuts the text at its end with "..." whatever the style (an identifier whose start matters: a path
    // ellipsis would keep only its last part and clip that).
    void SetEndEllipsisOnly(bool on);
    // Draws only the lines that fit the static's height whole (at least the first): a static one line and a
    // bit high shows no tops of a second line under its first.
    void SetWholeLinesOnly(bool on);

    // The shared font to draw with (never deleted here); none draws in the widget's font.
    void SetTextFont(const QFont* font);
    const QFont* TextFont() const { return m_font; }
    void SetTextColor(const QColor& colour);
    QColor TextColor() const { return m_textColour; }
    // Turns the gradient on: first colour at the bottom, second at the top.
    void SetGradient(const QColor& first, const QColor& second);
    bool HasGradient() const { return m_gradient; }
    // Size of the kept gradient; empty until the label was first drawn with a gradient.
    QSize GradientCacheSize() const { return m_gradientCache.size(); }

    // The label's text (its window text).
    void SetText(const QString& text);
    QString Text() const { return m_text; }
    // Sets the text from any thread: at once on the user-interface thread, otherwise handed to it in the
    // order of the calls; dropped when the label is gone by then.
    void SetTextSafe(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_gradientCache;
    const QFont* m_font;
    QColor m_textColour{0, 0, 0};
    bool m_gradient = false;
    QColor m_first;
    QColor m_second;
    QString m_text;
    unsigned m_style = SS_LEFT;
    bool m_endEllipsisOnly = false;
    bool m_wholeLinesOnly = false;
};

// The message box's text pane: a label that also knows the box's style (which changes nothing in its
// drawing).
class CCustomStatic : public CTransparentStatic2
{
    Q_OBJECT

public:
    using CTransparentStatic2::CTransparentStatic2;
    void SetStyle(int style) { m_boxStyle = style; }
    int Style() const { return m_boxStyle; }

private:
    int m_boxStyle = 0;
};
