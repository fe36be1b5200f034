/*
 * The bottom bar is a strip of fixed pixel height with a background picture and a row of
 * picture-and-caption buttons placed against its right edge. The bar owns the picture list, and
 * each button keeps a pointer to it to draw its own picture. A click sends the button's command to
 * FrameCommands() only while the bar is enabled. The bar registers with the broadcaster when it is
 * built and unregisters when it goes; scan start and end turn the buttons off and on.
 */
#include "ui/bars/BottomBar.h"

#include "platform/StringTable.h"
#include "ui/GUIManager.h"
#include "ui/common/DpiScaler.h"
#include "ui/common/PictureIds.h"
#include "ui/common/SharedFonts.h"
#include "ui/common/TextDraw.h"
#include "ui/common/FrameCommands.h"

#include <QPainter>

namespace
{
const QColor kCaptionColour(108, 120, 150);
// The picture size asked of the strip, and the size used for layout when the list is missing or
// empty.
constexpr int kImageSide = 16;

struct ButtonSpec
{
    // A string resource id for the caption.
    int caption;
    int command;
    // An index into the bar's picture strip.
    int imageIndex;
};

// In bar order; picture 2 of the strip belongs to no button.
const ButtonSpec kButtons[CBottomBar::kButtonCount] = {
    {637, CBottomBar::kCommandAbout, 0},      // "Über"
    {638, CBottomBar::kCommandOnlineHelp, 1}, // "Online-Hilfe"
    {640, CBottomBar::kCommandHelp, 3},       // "Hilfe"
};
} // namespace

// ---- CBottomBarButton
// ----------------------------------------------------------------------------------------

CBottomBarButton::CBottomBarButton(const QString& caption, int commandId, int imageIndex,
                                   const KitImageList* images, QWidget* parent)
    : QAbstractButton(parent), m_caption(caption), m_commandId(commandId), m_imageIndex(imageIndex),
      m_images(images)
{
    // The command id as the object name lets a button be found by its command.
    setObjectName(QString::number(commandId));
    setText(caption);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    // A fixed size; the bar sets only the position.
    resize(kWidth, kHeight);
}

void CBottomBarButton::SetHighlighted(bool highlighted)
{
    // Repaints only on a real change.
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    update();
}

const QFont& CBottomBarButton::CaptionFont() const
{
    // A pressed button shows the pressed look even under the pointer.
    if (isDown() || isChecked())
        return *SharedFonts::SegoeUI_15_500_Underlined();
    if (m_highlighted)
        return *SharedFonts::SegoeUI_14_900_Underlined();
    return *SharedFonts::SegoeUI_14_400();
}

QRect CBottomBarButton::CaptionRect() const
{
    // The caption starts 3 pixels right of the picture: with 16-pixel pictures it starts at x 19.
    const int imageWidth = m_images && !m_images->IsEmpty() ? m_images->ImageSize().width() : kImageSide;
    return rect().adjusted(imageWidth + 3, 0, 0, 0);
}

QRect CBottomBarButton::ImageRect() const
{
    const QSize size =
        m_images && !m_images->IsEmpty() ? m_images->ImageSize() : QSize(kImageSide, kImageSide);
    // The picture sits at x 1, centred vertically: a 20-pixel-high button with 16-pixel pictures
    // puts it at y 10 - 8 = 2.
    return QRect(QPoint(1, height() / 2 - size.height() / 2), size);
}

void CBottomBarButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(CaptionFont());
    painter.setPen(kCaptionColour);
    WinText::Draw(painter, m_caption, CaptionRect(), WinText::DT_SINGLELINE | WinText::DT_VCENTER);
    if (m_images)
        m_images->Draw(painter, m_imageIndex, ImageRect().topLeft());
}

void CBottomBarButton::enterEvent(QEnterEvent* event)
{
    SetHighlighted(true);
    QAbstractButton::enterEvent(event);
}

void CBottomBarButton::leaveEvent(QEvent* event)
{
    SetHighlighted(false);
    QAbstractButton::leaveEvent(event);
}

// ---- CBottomBar
// ----------------------------------------------------------------------------------------------

CBottomBar::CBottomBar(QWidget* parent, CGUIManager* broadcaster)
    : QWidget(parent), m_broadcaster(broadcaster ? broadcaster : CGUIManager::GetInstance())
{
    setObjectName(QStringLiteral("59392")); // AFX_IDW_TOOLBAR
    // The height is fixed in pixels whatever the display's resolution; the frame gives the width.
    setFixedHeight(kHeight);
    // A starting width of 800 at 96 DPI; the frame resizes the bar later.
    resize(DpiScaler::ScaleX(800), kHeight);
    // Missing pictures leave the buttons without pictures.
    LoadImageStripToList(PictureId::BottomBarImages, QSize(kImageSide, kImageSide), m_images);
    for (int i = 0; i < kButtonCount; ++i)
    {
        const ButtonSpec& spec = kButtons[i];
        auto* button = new CBottomBarButton(platform::LoadStringRes(spec.caption), spec.command,
                                            spec.imageIndex, &m_images, this);
        const int command = spec.command;
        connect(button, &QAbstractButton::clicked, this,
                [this, command]
                {
                    // Clicks are dropped while disabled, on top of the mouse transparency set in
                    // EnableButtons.
                    if (m_buttonsEnabled)
                        FrameCommands()->OnCommand(command);
                });
        m_buttons[static_cast<std::size_t>(i)] = button;
    }
    m_background.LoadBitmap(PictureId::BottomBarBackground);
    // Places the buttons for the starting width.
    AdjustLocations();
    // Registered last, so notifications reach only a bar that is fully built.
    m_broadcaster->Register(this);
}

CBottomBar::~CBottomBar()
{
    m_broadcaster->Unregister(this);
}

QSize CBottomBar::sizeHint() const
{
    return QSize(width(), kHeight);
}

void CBottomBar::AdjustLocations()
{
    int total = 0;
    for (const CBottomBarButton* button : m_buttons)
        total += button->width();
    // The buttons end at the right edge. A bar 800 wide with three buttons 100 wide puts them at x
    // 500, 600 and 700. When they are wider than the bar, x starts below 0 and the left ones are
    // cut off.
    int x = width() - total;
    for (CBottomBarButton* button : m_buttons)
    {
        button->move(x, 0);
        x += button->width();
    }
}

void CBottomBar::EnableButtons(bool enable)
{
    m_buttonsEnabled = enable;
    // No mouse input reaches the bar or its buttons, and nothing changes in its look.
    setAttribute(Qt::WA_TransparentForMouseEvents, !enable);
    for (CBottomBarButton* button : m_buttons)
    {
        button->setAttribute(Qt::WA_TransparentForMouseEvents, !enable);
        if (!enable)
        {
            // Clears a press in progress and the hover look, so a disabled button shows the plain
            // font.
            button->setDown(false);
            button->SetHighlighted(false);
        }
    }
    update();
}

void CBottomBar::OnScanStarted()
{
    EnableButtons(false);
}

void CBottomBar::OnScanFinished()
{
    EnableButtons(true);
}

void CBottomBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_background.Draw(painter, *this);
}

void CBottomBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // After Qt's handling, the buttons are placed again against the new right edge.
    AdjustLocations();
}
