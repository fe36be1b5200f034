#pragma once
// The program's push button: it shows its parent through, draws a picture for its state (four pictures of its
// own, or a shared skin stretched to its size with an icon at its right end), a white caption in a shared
// font and an optional second line. One of eight types sets its size, fonts and margins. It reacts only
// inside a hit area 3 pixels inside its edges with rounded 5 x 5 corners. Its control id is its object name.
#include "ui/common/Pictures.h"

#include <QAbstractButton>
#include <QMargins>

// The picture part of a button. Kind is the first picture id given to SetImages; 194 and 323 select the
// shared skin (323: its normal state draws the download skin), any other kind the button's own four pictures.
class ButtonImageSet
{
public:
    // State index: 0 normal, 1 hot, 2 disabled, 3 pressed (4: the download skin's normal state).
    void SetImages(int normal, int hot, int disabled, int pressed);
    void Draw(QPainter& painter, const QRect& rect, int state) const;

    int Kind() const { return m_kind; }
    bool UsesSharedSkin() const { return m_kind == 194 || m_kind == 323; }
    const KitImageList& OwnPictures() const { return m_pictures; }

    // The shared sets a button of that size draws (for tests and the gallery).
    static const KitImageList& SkinFor(QSize size);
    static const KitImageList& IconsFor(int height);
    // Where the icon stands in a button's rectangle.
    static QRect IconRect(const QRect& rect, int iconSize);

private:
    int m_kind = 0;
    KitImageList m_pictures;
};

class CTransparentButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit CTransparentButton(QWidget* parent = nullptr);

    // The button's own pictures for the states normal, hot, disabled, pressed.
    void SetStateImages(int normal, int hot, int disabled, int pressed);
    // Applies a type (table below) and the texts without moving or resizing the window.
    //   type  size      caption font  fallback  margins (l, t, r, b)  shared skin
    //   0     173 x 40  18/400        -         50, 0, 0, 0           no (keeps its pictures)
    //   1      90 x 35  18/400        -         10, 0, 30, 0          yes
    //   2     115 x 35  18/400        -          0, 0, 22, 0          yes
    //   3     130 x 35  18/400        -          0, 0, 20, 0          yes
    //   4     140 x 35  18/400        -          0, 0, 20, 0          yes
    //   5     210 x 65  22/400        20/900     0, 0, 50, 0          yes
    //   6     270 x 65  32/400        28/400     0, 0, 47, 20         no (keeps its pictures)
    //   8     160 x 35  18/400        -          0, 0, 22, 0          yes
    // Any other type only selects the shared skin.
    void SetButtonType(int type, const QString& caption, const QString& subCaption);
    // SetButtonType with no sub-caption, then ApplySizeAndRegion.
    void ApplyButtonType(int type, const QString& caption);
    // Gives the window its type's size at its current position and cuts its outermost pixel ring away; only
    // the first call has an effect.
    void ApplySizeAndRegion();
    // Caption alignment: 0 left, 1 right, anything else centred (the default).
    void SetCaptionAlignment(int alignment);

    // The pointer-over state; mouse moves set it, tests and the gallery may set it directly.
    void SetHot(bool hot);
    bool IsHot() const { return m_hot; }
    // The picture index for the present state.
    int StateIndex() const;
    // Whether a point of the client area belongs to the hit area.
    bool InHitArea(const QPoint& point) const;

    QString Caption() const { return m_caption; }
    QString SubCaption() const { return m_subCaption; }
    const QFont* CaptionFont() const { return m_captionFont; }
    const QFont* FallbackFont() const { return m_fallbackFont; }
    // The font the caption is drawn in: the fallback font when the caption does not fit in the caption font.
    const QFont* EffectiveCaptionFont() const;
    QMargins Margins() const { return m_margins; }
    QSize TypeSize() const { return QSize(m_width, m_height); }
    bool IsSizeApplied() const { return m_sizeApplied; }
    const ButtonImageSet& Images() const { return m_images; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QRect CaptionRect() const;

    bool m_sizeApplied = false;
    const QFont* m_captionFont = nullptr;
    const QFont* m_fallbackFont = nullptr;
    QString m_caption;
    int m_width = 0;
    int m_height = 0;
    QMargins m_margins;
    QString m_subCaption;
    ButtonImageSet m_images;
    int m_alignment = 2;
    bool m_hot = false;
};
