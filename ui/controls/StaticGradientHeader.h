#pragma once
// A header text, left-aligned: over the parent's background (lines break only at line ends in the text, each
// cut with "..."), or on a vertical gradient as one vertically centred line cut with "...".
#include <QColor>
#include <QString>
#include <QWidget>

class CStaticGradientHeader : public QWidget
{
    Q_OBJECT

public:
    explicit CStaticGradientHeader(QWidget* parent = nullptr);

    // Turns the gradient on: first colour at the bottom, second at the top. The third value is not used.
    void SetGradient(const QColor& first, const QColor& second, int unused = 0);
    bool HasGradient() const { return m_gradient; }
    void SetTextColor(const QColor& colour);
    QColor TextColor() const { return m_textColour; }
    // The shared font to draw with (never deleted here).
    void SetTextFont(const QFont* font);
    const QFont* TextFont() const { return m_font; }
    // The header's text (its window text).
    void SetText(const QString& text);
    QString Text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_first;
    QColor m_second;
    bool m_gradient = false;
    QColor m_textColour{0, 0, 0};
    const QFont* m_font;
    QString m_text;
};
