#include "ui/style/DriverStyle.h"

#include "ui/common/Drawing.h"
#include "ui/common/PictureIds.h"
#include "ui/common/SharedButtonImages.h"
#include "ui/common/SharedFonts.h"
#include "ui/common/TextDraw.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QToolBar>

#include <algorithm>

namespace
{
// A rectangle given by its edges, right and bottom not included.
QRect EdgeRect(int left, int top, int right, int bottom)
{
    return QRect(left, top, right - left, bottom - top);
}

QPointer<QWidget>& ResultTabBarSlot()
{
    static QPointer<QWidget> bar;
    return bar;
}

bool InToolBar(const QWidget* widget)
{
    return widget && qobject_cast<const QToolBar*>(widget->parentWidget());
}

int ButtonStateOf(const QStyleOption& option)
{
    if (option.state & (QStyle::State_Sunken | QStyle::State_On))
        return CDriverStyle::ButtonPressed;
    if (option.state & (QStyle::State_MouseOver | QStyle::State_Selected))
        return CDriverStyle::ButtonHighlighted;
    return CDriverStyle::ButtonNormal;
}

void ApplyBarColours(QPalette& palette)
{
    // Bar face, shadow and highlight are white; windows that do not paint their own background show the bar
    // face brush.
    palette.setColor(QPalette::Window, CDriverStyle::BarFaceBrushColour());
    palette.setColor(QPalette::Button, Qt::white);
    palette.setColor(QPalette::Light, Qt::white);
    palette.setColor(QPalette::Midlight, Qt::white);
}
} // namespace

void SetResultTabBar(QWidget* tabBar)
{
    ResultTabBarSlot() = tabBar;
}

QWidget* GetResultTabBar()
{
    return ResultTabBarSlot().data();
}

// ---- construction ----

CDriverStyle::CDriverStyle(StylePictureSource pictures)
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), m_pictures(std::move(pictures))
{
    const StylePictureSource load = m_pictures ? m_pictures : StylePictureSource(&LoadImageResource);
    m_frameRenderer =
        CBitmapRenderer({PictureId::WindowFrame, QColor(0, 0, 0), EdgeRect(0, 0, 749, 567),
                         EdgeRect(0, 0, 0, 0), EdgeRect(0, 0, 10, 567), EdgeRect(0, 0, 749, 567)},
                        load(PictureId::WindowFrame));
    m_captionRenderer =
        CBitmapRenderer({PictureId::CaptionStrip, QColor(255, 0, 255), EdgeRect(0, 0, 800, 26),
                         EdgeRect(0, 0, 0, 0), EdgeRect(0, 0, 0, 0), EdgeRect(0, 0, 0, 0)},
                        load(PictureId::CaptionStrip));
    // The caption button strips keep their pixels as they are (no transparent colour).
    const auto strip = [&load](KitImageList& list, QSize size, int id)
    {
        list.SetTransparentColor(std::nullopt);
        list.SetImageSize(size);
        list.AddStrip(load(id));
    };
    strip(m_minimisePictures, m_captionButtonSizes[0], PictureId::MinimiseButtons);
    strip(m_closePictures, m_captionButtonSizes[1], PictureId::CloseButtons);
    if (m_pictures)
    {
        // The result-tab markers of the source: a missing picture is skipped, so the later ones move up.
        for (const int id : {PictureId::TabMarkerActive, PictureId::TabMarkerOther})
        {
            const QImage marker = m_pictures(id);
            if (!marker.isNull())
                m_ownMarkers.AddImage(marker);
        }
    }
    m_windowActive = true;
}

CDriverStyle::~CDriverStyle() = default;

CDriverStyle* CDriverStyle::Current()
{
    return qobject_cast<CDriverStyle*>(QApplication::style());
}

QFont CDriverStyle::TabTitleFont()
{
    return *SharedFonts::SegoeUI_17_900();
}

const KitImageList& CDriverStyle::Markers() const
{
    return m_pictures ? m_ownMarkers : SharedButtonImages::TabMarkers();
}

// ---- bars ----

void CDriverStyle::OnFillBarBackground(QPainter& painter, const QRect& barRect, BarKind bar, QRect clip,
                                       bool /*nonClient*/) const
{
    if (clip.isEmpty())
        clip = barRect;
    switch (bar)
    {
    case BarKind::PopupMenuBar:
        painter.fillRect(clip, MenuBackgroundColour());
        return;
    case BarKind::StatusBar:
        return;
    case BarKind::OutlookBarPane:
    case BarKind::OutlookBar:
        painter.fillRect(clip, OutlookBarColour());
        return;
    case BarKind::ToolBar:
    case BarKind::MenuBar:
        // The whole bar, not only the clip rectangle.
        GradientFillV(painter, barRect, QColor(149, 149, 149), QColor(197, 197, 197));
        return;
    case BarKind::Other:
        painter.fillRect(clip, OtherBarColour());
        return;
    }
}

void CDriverStyle::OnDrawMenuBorder(QPainter& painter, const QRect& rect) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(MenuBorderColour());
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.setPen(MenuBackgroundColour());
    painter.drawRect(rect.adjusted(1, 1, -2, -2));
    painter.restore();
}

void CDriverStyle::OnDrawBarGripper(QPainter& painter, const QRect& rect, bool horizontal) const
{
    if (!horizontal)
        return;
    const int right = rect.x() + rect.width();
    const int top = rect.top() + 4;
    const int bottom = rect.y() + rect.height() - 4; // not included
    if (bottom <= top)
        return;
    for (int i = 0; i < 3; ++i)
    {
        painter.fillRect(QRect(right - 6 + 2 * i, top, 1, bottom - top), DarkGripperColour());
        painter.fillRect(QRect(right - 5 + 2 * i, top, 1, bottom - top), LightGripperColour());
    }
}

void CDriverStyle::OnDrawSeparator(QPainter& painter, const QRect& rect, BarKind bar, bool horizontal) const
{
    if (bar != BarKind::PopupMenuBar)
        return;
    // The Office-XP separator of popup menus: one light-grey line through the middle.
    const QColor line(197, 197, 197);
    if (horizontal)
        painter.fillRect(QRect(rect.left(), rect.top() + rect.height() / 2, rect.width(), 1), line);
    else
        painter.fillRect(QRect(rect.left() + rect.width() / 2, rect.top(), 1, rect.height()), line);
}

QColor CDriverStyle::OnDrawControlBarCaption(QPainter&, const QRect&, bool) const
{
    return QColor(0, 0, 0);
}

void CDriverStyle::OnDraw3dBorder(QPainter&, const QRect&) const {}

void CDriverStyle::OnDrawSizeGrip(QPainter&, const QRect&) const {}

void CDriverStyle::OnHighlightButtonFrame(QPainter& painter, const QRect& rect, const ToolbarButton& button,
                                          int /*state*/) const
{
    if (button.kind != ButtonKind::PopupMenuButton)
        return; // toolbar buttons show no hot or pressed frame
    // The highlight of a popup menu item: dark enough for the white text of a highlighted item.
    painter.fillRect(rect, QColor(49, 106, 197));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QColor(31, 74, 150));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.restore();
}

QColor CDriverStyle::GetToolbarButtonTextColor(const ToolbarButton& button, int state) const
{
    QColor colour = button.disabled ? QColor(100, 100, 100) : QColor(0, 0, 0);
    if (state == ButtonHighlighted)
        colour = Qt::white;
    if (button.kind == ButtonKind::OutlookButton)
        return OutlookButtonTextColour();
    if (button.kind == ButtonKind::MenuBarButton)
        return state != ButtonNormal || button.dropDownOpen ? QColor(Qt::white) : QColor(0, 0, 0);
    return colour;
}

// ---- Outlook-style tabs ----

QColor CDriverStyle::OnFillOutlookTab(QPainter& painter, const QRect& tabRect) const
{
    painter.fillRect(tabRect, Qt::white);
    const auto* bar = dynamic_cast<const IResultTabBar*>(GetResultTabBar());
    const bool active = bar && bar->IsActiveTabRect(tabRect);
    const KitImageList& markers = Markers();
    const int index = active ? 0 : 1;
    const QImage marker = markers.Image(index);
    if (!marker.isNull())
        markers.Draw(painter, index,
                     QPoint(tabRect.left() + 3, tabRect.top() + (tabRect.height() - marker.height()) / 2));
    return TabTextColour();
}

QFont CDriverStyle::OnDrawOutlookTabBorder(QPainter& painter, const QRect&, bool, bool) const
{
    const QFont previous = painter.font();
    painter.setFont(TabTitleFont());
    return previous;
}

// ---- tab windows ----

void CDriverStyle::OnEraseTabsArea(QPainter& painter, const QRect& rect) const
{
    painter.fillRect(rect, Qt::white);
}

void CDriverStyle::OnDrawTab(QPainter& painter, const QRect& tabRect, int /*index*/, bool active,
                             const QString& label) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setClipRect(QRect(tabRect.topLeft(), tabRect.size() + QSize(1, 1)), Qt::IntersectClip);
    if (active)
    {
        DrawRoundedGradientBox(painter, tabRect, 0, 0, Qt::white, Qt::white, true);
        // Open the bottom edge so that the tab joins its page.
        const int right = tabRect.x() + tabRect.width();
        const int bottom = tabRect.y() + tabRect.height();
        painter.fillRect(EdgeRect(tabRect.left() + 1, bottom - 2, right - 2, bottom), Qt::white);
    }
    painter.setFont(TabTitleFont());
    painter.setPen(active ? ActiveTabTextColour() : TabTextColour());
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    WinText::Draw(painter, label, tabRect,
                  WinText::DT_CENTER | WinText::DT_VCENTER | WinText::DT_SINGLELINE |
                      WinText::DT_END_ELLIPSIS);
    painter.restore();
}

void CDriverStyle::OnDrawTabBorder(QPainter& painter, const QRect& rect, const QColor& border) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(border);
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    // Hide the top edge except its corners.
    if (rect.width() > 2)
        painter.fillRect(QRect(rect.left() + 1, rect.top(), rect.width() - 2, 1), BarFaceBrushColour());
    painter.restore();
}

// ---- radio buttons and backgrounds ----

void CDriverStyle::OnDrawRadioButton(QPainter& painter, const QRect& rect, bool on, bool highlighted, bool,
                                     bool enabled) const
{
    const QRect circle = rect.adjusted(1, 1, -1, -1);
    if (circle.isEmpty())
        return;
    const QColor outline = highlighted && enabled ? DarkShadowColour() : QColor(65, 65, 65);
    // Bar highlight when enabled, bar face when not: both white under this style.
    const QColor fill = Qt::white;
    // Drawn without smoothing, pixel for pixel like the system's own ellipses.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(fill);
    painter.drawEllipse(circle.adjusted(0, 0, -1, -1));
    if (on)
    {
        const int inset = circle.width() / 3;
        const QRect dot = circle.adjusted(inset, inset, -inset, -inset);
        if (!dot.isEmpty())
        {
            painter.setBrush(outline);
            painter.drawEllipse(dot.adjusted(0, 0, -1, -1));
        }
    }
    painter.restore();
}

void CDriverStyle::OnFillParentBackground(QPainter& painter, const QRect& rect) const
{
    painter.fillRect(rect, Qt::white);
}

// ---- caption and frame ----

bool CDriverStyle::IsCompositionEnabled()
{
    // The desktop's window manager draws the captions and frames of top-level windows.
    return true;
}

bool CDriverStyle::IsOwnerDrawCaption() const
{
    return !IsCompositionEnabled();
}

bool CDriverStyle::OnSetWindowRegion(QWidget* window, int width, int height) const
{
    if (!window)
        return false;
    if (qobject_cast<QMainWindow*>(window) && window->isWindow() && window->isMaximized())
    {
        window->clearMask();
        return true;
    }
    window->setMask(QRegion(0, 0, width + 1, height + 1));
    return true;
}

bool CDriverStyle::OnNcPaint(const QWidget* window, QPainter* windowPainter, const QRect& clientRect,
                             const QList<CaptionButton>& buttons, const QRect& repaint) const
{
    return DrawFrameCaption(window, windowPainter, clientRect, buttons, repaint);
}

bool CDriverStyle::OnNcActivate(QWidget* window, bool active)
{
    if (!window)
        return false;
    bool on = window->property(kStayActiveProperty).toBool() || active;
    if (!window->isEnabled())
        on = false;
    m_windowActive = on;
    window->update(); // the caption is drawn again
    return true;
}

bool CDriverStyle::DrawFrameCaption(const QWidget* window, QPainter* windowPainter, const QRect& clientRect,
                                    const QList<CaptionButton>& buttons, const QRect& repaint) const
{
    if (!window || !windowPainter)
        return false;
    QPainter& painter = *windowPainter;
    painter.save();
    const QRect windowRect(0, 0, window->width(), window->height());
    QRegion clip(windowRect);
    if (!repaint.isEmpty())
        clip &= repaint;
    clip -= clientRect;
    painter.setClipRegion(clip, Qt::IntersectClip);

    const QRect caption(0, 0, windowRect.width(), kCaptionHeight);
    DrawCaptionBar(painter, caption, window->windowState(), buttons);

    painter.setClipRegion(QRegion(windowRect).subtracted(caption), Qt::IntersectClip);
    m_frameRenderer.Draw(painter, EdgeRect(0, kCaptionHeight, windowRect.width(), windowRect.height()),
                         false);
    painter.restore();
    return true;
}

void CDriverStyle::DrawCaptionBar(QPainter& painter, const QRect& caption, Qt::WindowStates windowState,
                                  const QList<CaptionButton>& buttons) const
{
    // Qt's backing store already draws off-screen; transparent parts of the pictures keep what lies beneath.
    m_captionRenderer.Draw(painter, caption, true);
    for (const CaptionButton& button : buttons)
    {
        const int state = button.focused && button.pushed ? 1 : button.focused ? 2 : 0;
        CaptionCommand command = CaptionCommand::Close;
        switch (button.kind)
        {
        case CaptionButton::Close:
            command = CaptionCommand::Close;
            break;
        case CaptionButton::Maximize:
            command = windowState & Qt::WindowMaximized ? CaptionCommand::Restore : CaptionCommand::Maximize;
            break;
        case CaptionButton::Minimize:
            command = windowState & Qt::WindowMinimized ? CaptionCommand::Restore : CaptionCommand::Minimize;
            break;
        }
        DrawCaptionButton(painter, button.rect, command, state);
    }
}

void CDriverStyle::DrawCaptionButton(QPainter& painter, const QRect& rect, CaptionCommand command,
                                     int state) const
{
    const KitImageList* strip = nullptr;
    if (command == CaptionCommand::Close)
        strip = &m_closePictures;
    else if (command == CaptionCommand::Minimize)
        strip = &m_minimisePictures;
    else
        return; // maximise and restore are not drawn
    const int index = !m_windowActive || state == 0 ? 0 : state == 1 ? 2 : 1;
    const QImage picture = strip->Image(index);
    if (picture.isNull())
        return;
    strip->Draw(painter, index,
                QPoint(rect.left() + (rect.width() - picture.width()) / 2,
                       rect.top() + (rect.height() - picture.height()) / 2));
}

void CDriverStyle::LayoutCaptionButtons(const QRect& caption, QList<CaptionButton>& buttons, QWidget*) const
{
    int x = caption.x() + caption.width() - 4;
    const int bottom = caption.y() + caption.height();
    int pair = 1; // the close pair first, then backwards to the minimise pair
    for (CaptionButton& button : buttons)
    {
        if (pair < 0)
        {
            button.rect = QRect(); // there are sizes for two buttons only: a third gets no place
            continue;
        }
        const QSize size = m_captionButtonSizes[pair--];
        x -= size.width();
        button.rect = QRect(x, bottom - size.height(), size.width(), size.height());
    }
}

// ---- QStyle ----

void CDriverStyle::polish(QPalette& palette)
{
    QProxyStyle::polish(palette);
    ApplyBarColours(palette);
}

QPalette CDriverStyle::standardPalette() const
{
    QPalette palette = QProxyStyle::standardPalette();
    ApplyBarColours(palette);
    return palette;
}

void CDriverStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const
{
    switch (element)
    {
    case PE_FrameMenu:
        OnDrawMenuBorder(*painter, option->rect);
        return;
    case PE_PanelMenu:
        OnFillBarBackground(*painter, option->rect, BarKind::PopupMenuBar);
        return;
    case PE_IndicatorToolBarHandle:
        OnDrawBarGripper(*painter, option->rect, option->state & State_Horizontal);
        return;
    case PE_IndicatorToolBarSeparator:
        return; // separators are drawn in popup menus only
    case PE_PanelButtonTool:
    case PE_FrameButtonTool:
        if (InToolBar(widget))
            return; // no hot or pressed frame on toolbar buttons
        break;
    case PE_PanelStatusBar:
        return;
    case PE_PanelToolBar:
        OnFillBarBackground(*painter, option->rect, BarKind::ToolBar);
        return;
    case PE_IndicatorRadioButton:
        OnDrawRadioButton(*painter, option->rect, option->state & State_On, option->state & State_MouseOver,
                          option->state & State_Sunken, option->state & State_Enabled);
        return;
    case PE_FrameTabWidget:
        // The tab window passes the bar shadow colour, white under this style.
        OnDrawTabBorder(*painter, option->rect, Qt::white);
        return;
    case PE_FrameTabBarBase:
        OnEraseTabsArea(*painter, option->rect);
        return;
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void CDriverStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
    switch (element)
    {
    case CE_TabBarTab:
        if (const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option))
        {
            const auto* tabBar = qobject_cast<const QTabBar*>(widget);
            const int index = tabBar ? tabBar->tabAt(tab->rect.center()) : -1;
            OnDrawTab(*painter, tab->rect, index, tab->state & State_Selected, tab->text);
            return;
        }
        break;
    case CE_ToolBar:
        OnFillBarBackground(*painter, option->rect, BarKind::ToolBar);
        return;
    case CE_SizeGrip:
        OnDrawSizeGrip(*painter, option->rect);
        return;
    case CE_ToolButtonLabel:
        if (const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option);
            tool && InToolBar(widget))
        {
            QStyleOptionToolButton copy = *tool;
            const ToolbarButton button{ButtonKind::ToolbarButton, !(option->state & State_Enabled), false};
            copy.palette.setColor(QPalette::ButtonText,
                                  GetToolbarButtonTextColor(button, ButtonStateOf(*option)));
            QProxyStyle::drawControl(element, &copy, painter, widget);
            return;
        }
        break;
    case CE_MenuBarItem:
        if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option))
        {
            QStyleOptionMenuItem copy = *item;
            const ToolbarButton button{ButtonKind::MenuBarButton, !(option->state & State_Enabled),
                                       bool(option->state & State_Sunken)};
            copy.palette.setColor(QPalette::ButtonText,
                                  GetToolbarButtonTextColor(button, ButtonStateOf(*option)));
            QProxyStyle::drawControl(element, &copy, painter, widget);
            return;
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

QSize CDriverStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
                                     const QWidget* widget) const
{
    QSize size = QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
    if (type == CT_TabBarTab)
    {
        // Tab titles are drawn in the tab title font: make room for them.
        if (const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option))
        {
            const QFontMetrics metrics(TabTitleFont());
            const QString text = WinText::StripMnemonic(tab->text).text;
            size.setWidth(std::max(size.width(), metrics.horizontalAdvance(text) + 24));
            size.setHeight(std::max(size.height(), metrics.height() + 10));
        }
    }
    return size;
}

int CDriverStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric)
    {
    case PM_MenuPanelWidth:
        return 2; // the two 1-pixel border rectangles
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
        return 13;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}
