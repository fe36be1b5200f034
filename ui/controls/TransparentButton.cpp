/*
 * ButtonImageSet draws the state picture: either the button's own four loaded pictures, or a
 * shared skin stretched to the rectangle with an icon at its right end, both chosen by size.
 * CTransparentButton takes its size, fonts and margins from a type table. It derives a state index
 * from pressed, hot, checked and enabled, and updates hot from mouse events tested against a
 * rounded hit area. It paints the picture, the caption and the sub-caption. SetButtonType only
 * changes the size hint; ApplySizeAndRegion resizes the window, once.
 */
#include "ui/controls/TransparentButton.h"

#include "ui/common/SharedButtonImages.h"
#include "ui/common/SharedFonts.h"
#include "ui/common/TextDraw.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

using namespace WinText;

namespace
{
// Picture kinds that select the shared skin; the download kind also swaps state 0 for 4 when
// drawing.
constexpr int kSharedSkin = 194;
constexpr int kDownloadSkin = 323;

struct ButtonType
{
    int type;
    int width, height;
    const QFont* (*captionFont)();
    const QFont* (*fallbackFont)();
    QMargins margins;
    bool sharedSkin;
};

// Rows are looked up by their type value, not their position; there is no type 7. A null fallback
// font means the caption never switches fonts.
const ButtonType kTypes[] = {
    {0, 173, 40, SharedFonts::SegoeUI_18_400, nullptr, {50, 0, 0, 0}, false},
    {1, 90, 35, SharedFonts::SegoeUI_18_400, nullptr, {10, 0, 30, 0}, true},
    {2, 115, 35, SharedFonts::SegoeUI_18_400, nullptr, {0, 0, 22, 0}, true},
    {3, 130, 35, SharedFonts::SegoeUI_18_400, nullptr, {0, 0, 20, 0}, true},
    {4, 140, 35, SharedFonts::SegoeUI_18_400, nullptr, {0, 0, 20, 0}, true},
    {5, 210, 65, SharedFonts::SegoeUI_22_400, SharedFonts::SegoeUI_20_900, {0, 0, 50, 0}, true},
    {6, 270, 65, SharedFonts::SegoeUI_32_400, SharedFonts::SegoeUI_28_400, {0, 0, 47, 20}, false},
    {8, 160, 35, SharedFonts::SegoeUI_18_400, nullptr, {0, 0, 22, 0}, true},
};

const QFont& SubCaptionFont()
{
    // Built on first use and shared by every button.
    static const QFont font = SharedFonts::MakeFont(13, 400);
    return font;
}
} // namespace

// ---- ButtonImageSet
// ----------------------------------------------------------------------------------------

void ButtonImageSet::SetImages(int normal, int hot, int disabled, int pressed)
{
    m_kind = normal;
    // A new set of pictures replaces the old one instead of being appended behind it.
    m_pictures.Clear();
    // Shared-skin kinds load nothing. Other kinds load the four ids in state order, so state index
    // n draws picture n.
    if (UsesSharedSkin())
        return;
    for (int id : {normal, hot, disabled, pressed})
        LoadImageResourceToList(id, m_pictures);
}

const KitImageList& ButtonImageSet::SkinFor(QSize size)
{
    // Integer division: 90 x 35 gives 2 and uses the wide skin, while 115 x 35 gives 3 and uses
    // the small skin. Any width over 200 (types 5 and 6) uses the large skin first.
    if (size.width() > 200)
        return SharedButtonImages::LargeSkin();
    if (size.height() > 0 && size.width() / size.height() == 2)
        return SharedButtonImages::WideSkin();
    return SharedButtonImages::SmallSkin();
}

const KitImageList& ButtonImageSet::IconsFor(int height)
{
    const KitImageList& large = SharedButtonImages::LargeIcons();
    const KitImageList& medium = SharedButtonImages::MediumIcons();
    const KitImageList& small = SharedButtonImages::SmallIcons();
    // Picks the largest icon set that leaves more than 5 pixels of height spare; the small set
    // only has to be less than the height. When none fits, it picks the large set.
    if (large.ImageSize().width() + 5 < height)
        return large;
    if (medium.ImageSize().width() + 5 < height)
        return medium;
    if (small.ImageSize().width() < height)
        return small;
    return large;
}

QRect ButtonImageSet::IconRect(const QRect& rect, int iconSize)
{
    // Insets the rectangle on every side by half the spare height, then puts the icon in the
    // inset's bottom-right corner. Example: 0,0 90 x 35 with a 21-pixel icon gives inset 7 and an
    // inset rectangle 7,7 76 x 21, so the icon lands at 62,7.
    const int inset = (rect.height() - iconSize) / 2;
    const QRect shrunk = rect.adjusted(inset, inset, -inset, -inset);
    const int right = shrunk.x() + shrunk.width();
    const int bottom = shrunk.y() + shrunk.height();
    return QRect(right - iconSize, bottom - iconSize, iconSize, iconSize);
}

void ButtonImageSet::Draw(QPainter& painter, const QRect& rect, int state) const
{
    if (!UsesSharedSkin())
    {
        m_pictures.DrawStretched(painter, state, rect);
        return;
    }
    if (m_kind == kDownloadSkin && state == 0)
        state = 4;
    // The icon set is chosen by height and drawn over the stretched skin, in the same state.
    const KitImageList& icons = IconsFor(rect.height());
    SkinFor(rect.size()).DrawStretched(painter, state, rect);
    const int iconSize = icons.ImageSize().width();
    icons.DrawStretched(painter, state, IconRect(rect, iconSize));
}

// ---- CTransparentButton
// ------------------------------------------------------------------------------------

CTransparentButton::CTransparentButton(QWidget* parent) : QAbstractButton(parent)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

void CTransparentButton::SetStateImages(int normal, int hot, int disabled, int pressed)
{
    m_images.SetImages(normal, hot, disabled, pressed);
    update();
}

void CTransparentButton::SetButtonType(int type, const QString& caption, const QString& subCaption)
{
    m_caption = caption;
    m_subCaption = subCaption;
    // Cleared first so an unknown type drops any earlier fallback. Its size, caption font and
    // margins stay as they were.
    m_fallbackFont = nullptr;
    setText(caption);
    const ButtonType* row = nullptr;
    for (const ButtonType& candidate : kTypes)
    {
        if (candidate.type == type)
            row = &candidate;
    }
    if (row)
    {
        m_width = row->width;
        m_height = row->height;
        m_captionFont = row->captionFont();
        m_fallbackFont = row->fallbackFont ? row->fallbackFont() : nullptr;
        m_margins = row->margins;
    }
    // Types 0 and 6 keep the pictures given to SetStateImages. Since kind 194 loads nothing, only
    // the first id matters here.
    if (!row || row->sharedSkin)
        m_images.SetImages(kSharedSkin, 211, 198, 196);
    // The size hint depends on the type size.
    updateGeometry();
    update();
}

void CTransparentButton::ApplyButtonType(int type, const QString& caption)
{
    SetButtonType(type, caption, QString());
    ApplySizeAndRegion();
}

void CTransparentButton::ApplySizeAndRegion()
{
    if (m_sizeApplied)
        return;
    resize(m_width, m_height);
    // The mask removes the outermost pixel ring; the guard avoids a region with no size.
    if (m_width > 2 && m_height > 2)
        setMask(QRegion(1, 1, m_width - 2, m_height - 2));
    update();
    m_sizeApplied = true;
}

void CTransparentButton::SetCaptionAlignment(int alignment)
{
    m_alignment = alignment;
    update();
}

void CTransparentButton::SetHot(bool hot)
{
    if (m_hot == hot)
        return;
    m_hot = hot;
    update();
}

int CTransparentButton::StateIndex() const
{
    // A press counts only while hot, so a press dragged out of the hit area shows the normal
    // picture. A checked button shows the hot picture.
    if (isDown() && m_hot)
        return 3;
    if (!m_hot && !isChecked())
        return isEnabled() ? 0 : 2;
    return 1;
}

bool CTransparentButton::InHitArea(const QPoint& point) const
{
    // The client rectangle shrunk by 3 pixels, both of its far edges included, with 5 x 5 corner ellipses.
    const QRect area = rect().adjusted(3, 3, -2, -2);
    if (area.isEmpty())
        return false;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(area), 2.5, 2.5);
    // Pixel centres are tested. For a 90 x 35 button, the area spans 3 to 88 horizontally, so
    // pixel 87 (centre 87.5) is inside and pixel 88 is outside.
    return shape.contains(QPointF(point) + QPointF(0.5, 0.5));
}

bool CTransparentButton::hitButton(const QPoint& pos) const
{
    // Qt presses and releases the button only inside the same rounded area that sets hot.
    return InHitArea(pos);
}

QRect CTransparentButton::CaptionRect() const
{
    return rect().marginsRemoved(m_margins);
}

const QFont* CTransparentButton::EffectiveCaptionFont() const
{
    if (!m_fallbackFont)
        return m_captionFont;
    const QRect captionRect = CaptionRect();
    const QRect measured = CalcRect(m_captionFont ? *m_captionFont : font(), m_caption, captionRect,
                                    DT_CALCRECT | DT_SINGLELINE | DT_VCENTER);
    // Switches fonts when the caption's measured right edge plus 10 passes the caption rectangle.
    // Example: type 5 has a 160-pixel-wide caption rectangle, so a caption 155 pixels wide gives
    // 165 > 160 and uses the fallback.
    if (measured.x() + measured.width() + 10 > captionRect.x() + captionRect.width())
        return m_fallbackFont;
    return m_captionFont;
}

QSize CTransparentButton::sizeHint() const
{
    if (m_width > 0 && m_height > 0)
        return QSize(m_width, m_height);
    // Before any type is set, the hint is 90 x 35, the size of type 1.
    return QSize(90, 35);
}

void CTransparentButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = rect();
    m_images.Draw(painter, area, StateIndex());

    const QFont* captionFont = EffectiveCaptionFont();
    painter.setFont(captionFont ? *captionFont : font());
    painter.setPen(QColor(255, 255, 255));
    const unsigned alignment = m_alignment == 0 ? DT_LEFT : m_alignment == 1 ? DT_RIGHT : DT_CENTER;
    WinText::Draw(painter, m_caption, CaptionRect(),
                  DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | alignment);

    if (!m_subCaption.isEmpty())
    {
        QRect strip = area;
        // The sub-caption gets the bottom 33 pixels, narrowed by the right margin: type 5 gives a
        // strip from y 32 that is 160 pixels wide.
        strip.setTop(area.y() + area.height() - 33);
        if (m_margins.right() != 0)
            strip.setWidth(strip.width() - m_margins.right());
        painter.setFont(SubCaptionFont());
        painter.setPen(isEnabled() ? QColor(255, 255, 255) : QColor(220, 220, 220));
        WinText::Draw(painter, m_subCaption, strip, DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    }
}

void CTransparentButton::mousePressEvent(QMouseEvent* event)
{
    // Hot is set before the base class handles the press, so the first repaint after the press
    // already shows the pressed picture.
    SetHot(InHitArea(event->position().toPoint()));
    QAbstractButton::mousePressEvent(event);
}

void CTransparentButton::mouseMoveEvent(QMouseEvent* event)
{
    QAbstractButton::mouseMoveEvent(event);
    SetHot(InHitArea(event->position().toPoint()));
}

void CTransparentButton::leaveEvent(QEvent* event)
{
    SetHot(false);
    QAbstractButton::leaveEvent(event);
}

void CTransparentButton::changeEvent(QEvent* event)
{
    // Disabling clears hot; otherwise StateIndex would return the hot picture instead of the
    // disabled one.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        SetHot(false);
    QAbstractButton::changeEvent(event);
}
