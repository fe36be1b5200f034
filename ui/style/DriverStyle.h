#pragma once
// The program's visual style: flat white and light-grey surfaces, white tab strips with dark-grey titles and
// a dark-red active title, grey gradient toolbars, no highlight frames on toolbar buttons, and (where the
// program draws the window's caption itself) a caption painted from a picture with picture caption buttons.
//
// CDriverStyle is a QProxyStyle over Fusion. Stock Qt widgets reach the drawing operations below through the
// style's primitives; the program's own widgets (result tab bar, overview tab window, bottom bar) call the
// operations directly with a painter and a rectangle. Rectangles are QRects: (x, y, width, height).
#include "ui/common/Pictures.h"
#include "ui/style/BitmapRenderer.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QProxyStyle>
#include <QRect>
#include <QWidget>

#include <functional>

class QPainter;

// Where the style takes its pictures from, by picture id; a null image when there is none.
using StylePictureSource = std::function<QImage(int id)>;

// The scan-results view's tab bar answers which of its tabs is active. The bar that is registered with
// SetResultTabBar must be a QWidget that implements this.
class IResultTabBar
{
public:
    virtual bool IsActiveTabRect(const QRect& tabRect) const = 0;

protected:
    ~IResultTabBar() = default;
};

// Registers the tab bar whose active tab the Outlook-style tabs mark (null: none). The style holds it weakly:
// once the bar is destroyed, no tab is marked active.
void SetResultTabBar(QWidget* tabBar);
QWidget* GetResultTabBar();

class CDriverStyle : public QProxyStyle
{
    Q_OBJECT

public:
    // The kinds of bar the style tells apart.
    enum class BarKind
    {
        PopupMenuBar,
        StatusBar,
        OutlookBarPane,
        OutlookBar,
        ToolBar, // the bottom bar is one
        MenuBar, // a kind of tool bar
        Other,
    };

    // The kinds of toolbar button the style tells apart.
    enum class ButtonKind
    {
        ToolbarButton,
        OutlookButton,
        MenuBarButton,   // a button whose parent is a menu bar
        PopupMenuButton, // a menu button in a popup menu
    };

    struct ToolbarButton
    {
        ButtonKind kind = ButtonKind::ToolbarButton;
        bool disabled = false;
        bool dropDownOpen = false;
    };

    // Toolbar button states of GetToolbarButtonTextColor.
    enum ButtonState
    {
        ButtonNormal = 0,
        ButtonPressed = 1, // pressed or toggled on
        ButtonHighlighted = 2,
    };

    // A caption button of the frame, as the frame keeps it.
    struct CaptionButton
    {
        enum Kind
        {
            Close,
            Maximize,
            Minimize,
        };
        Kind kind = Close;
        QRect rect;
        bool focused = false; // the pointer is over it
        bool pushed = false;  // and the mouse button is down
    };

    // What a caption button shows.
    enum class CaptionCommand
    {
        Close,
        Maximize,
        Restore,
        Minimize,
    };

    // The dynamic property that marks a frame that stays active while its popup menu is open.
    static constexpr const char* kStayActiveProperty = "stayActive";

    static constexpr int kCaptionHeight = 26;

    // Pictures come from the source (by id); without one, from the program's pictures (LoadImageResource) and
    // the shared result-tab marker set.
    explicit CDriverStyle(StylePictureSource pictures = {});
    ~CDriverStyle() override;

    // The application's style when it is a CDriverStyle, else null.
    static CDriverStyle* Current();

    // Fixed colours of the style.
    static QColor BarFaceBrushColour() { return QColor(225, 225, 225); }
    static QColor OutlookBarColour() { return QColor(231, 237, 246); }
    static QColor OtherBarColour() { return QColor(0, 0, 0); }
    static QColor DarkGripperColour() { return QColor(117, 117, 117); }
    static QColor LightGripperColour() { return QColor(214, 214, 214); }
    static QColor ActiveTabTextColour() { return QColor(164, 55, 58); }
    static QColor TabTextColour() { return QColor(65, 65, 65); }
    static QColor OutlookButtonTextColour() { return QColor(24, 72, 136); }
    // The Office-XP base colours that the style keeps (derived from its white bar colours).
    static QColor MenuBackgroundColour() { return QColor(255, 255, 255); }
    static QColor MenuBorderColour() { return QColor(105, 105, 105); }
    // The system's 3-D dark shadow.
    static QColor DarkShadowColour() { return QColor(105, 105, 105); }
    // The font of tab titles: the shared Segoe UI 17/900.
    static QFont TabTitleFont();

    int MenuShadowDepth() const { return 3; }
    bool ShadowUnderHighlightedImages() const { return false; }
    bool Look2000() const { return false; }
    bool IsWindowActive() const { return m_windowActive; }

    // Kit operations.
    void OnFillBarBackground(QPainter& painter, const QRect& barRect, BarKind bar, QRect clip = {},
                             bool nonClient = false) const;
    void OnDrawMenuBorder(QPainter& painter, const QRect& rect) const;
    void OnDrawBarGripper(QPainter& painter, const QRect& rect, bool horizontal) const;
    void OnDrawSeparator(QPainter& painter, const QRect& rect, BarKind bar, bool horizontal) const;
    QColor OnDrawControlBarCaption(QPainter& painter, const QRect& rect, bool active) const;
    void OnDraw3dBorder(QPainter& painter, const QRect& rect) const;
    void OnDrawSizeGrip(QPainter& painter, const QRect& rect) const;
    void OnHighlightButtonFrame(QPainter& painter, const QRect& rect, const ToolbarButton& button,
                                int state) const;
    QColor GetToolbarButtonTextColor(const ToolbarButton& button, int state) const;
    // Fills an Outlook-style tab and draws its marker; returns the title's colour.
    QColor OnFillOutlookTab(QPainter& painter, const QRect& tabRect) const;
    // Draws no border: selects the tab title font into the painter and returns the font it replaced.
    QFont OnDrawOutlookTabBorder(QPainter& painter, const QRect& tabRect, bool highlighted,
                                 bool pressed) const;
    void OnEraseTabsArea(QPainter& painter, const QRect& rect) const;
    void OnDrawTab(QPainter& painter, const QRect& tabRect, int index, bool active,
                   const QString& label) const;
    void OnDrawTabBorder(QPainter& painter, const QRect& rect, const QColor& border) const;
    void OnDrawRadioButton(QPainter& painter, const QRect& rect, bool on, bool highlighted, bool pressed,
                           bool enabled) const;
    void OnFillParentBackground(QPainter& painter, const QRect& rect) const;

    // Caption and frame. The desktop draws captions (composition is on), so the program does not draw its
    // own; the operations below draw it where a frame asks for it.
    static bool IsCompositionEnabled();
    bool IsOwnerDrawCaption() const;
    bool OnSetWindowRegion(QWidget* window, int width, int height) const;
    // Draws the caption and the frame below it into the window's painter; the client rectangle (window
    // coordinates) is left alone. False when there is no window or no painter.
    bool OnNcPaint(const QWidget* window, QPainter* windowPainter, const QRect& clientRect,
                   const QList<CaptionButton>& buttons, const QRect& repaint = {}) const;
    bool OnNcActivate(QWidget* window, bool active);
    bool DrawFrameCaption(const QWidget* window, QPainter* windowPainter, const QRect& clientRect,
                          const QList<CaptionButton>& buttons, const QRect& repaint = {}) const;
    void DrawCaptionBar(QPainter& painter, const QRect& caption, Qt::WindowStates windowState,
                        const QList<CaptionButton>& buttons) const;
    void DrawCaptionButton(QPainter& painter, const QRect& rect, CaptionCommand command, int state) const;
    // Places the close button and then the minimise button at the right end of the caption.
    void LayoutCaptionButtons(const QRect& caption, QList<CaptionButton>& buttons, QWidget* frame) const;

    const CBitmapRenderer& FrameRenderer() const { return m_frameRenderer; }
    const CBitmapRenderer& CaptionRenderer() const { return m_captionRenderer; }

    // QStyle
    void polish(QPalette& palette) override;
    using QProxyStyle::polish;
    QPalette standardPalette() const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
                           const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;

private:
    const KitImageList& Markers() const;

    StylePictureSource m_pictures; // empty: the program's pictures
    // The two size pairs in this order: LayoutCaptionButtons walks them from the close pair backwards.
    QSize m_captionButtonSizes[2] = {QSize(25, 20), QSize(43, 20)};
    CBitmapRenderer m_frameRenderer;
    CBitmapRenderer m_captionRenderer;
    KitImageList m_closePictures;
    KitImageList m_minimisePictures;
    KitImageList m_ownMarkers; // the markers of a picture source of its own
    bool m_windowActive = true;
};
