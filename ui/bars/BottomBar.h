#pragma once
// The bottom bar of the main window: 50 pixels high (not scaled with the display's resolution), a background
// picture, and three buttons at its right end, "Über", "Online-Hilfe" and "Hilfe", each 100 x 50 pixels with
// a 16 x 16 picture and a blue-grey caption. A click issues the button's command to the frame
// (FrameCommands()->OnCommand: 32824, 32825, 32828). While a scan runs the bar takes no mouse input and looks
// unchanged.
//
// It follows the engine's scan notifications through the broadcaster (registered from construction to
// destruction, called on the user-interface thread).
#include "engine/DataManager.h"
#include "ui/common/Pictures.h"
#include "ui/controls/ImageDraw.h"

#include <QAbstractButton>
#include <QWidget>

#include <array>

class CGUIManager;

// One button of the bottom bar. Its caption is drawn in Segoe UI 14/400; while the pointer is over it in
// 14/900 underlined; while it is pressed (also under the pointer) in 15/500 underlined.
class CBottomBarButton : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int kWidth = 100;
    static constexpr int kHeight = 50;

    CBottomBarButton(const QString& caption, int commandId, int imageIndex, const KitImageList* images,
                     QWidget* parent = nullptr);

    int CommandId() const { return m_commandId; }
    int ImageIndex() const { return m_imageIndex; }
    QString Caption() const { return m_caption; }
    // The pointer-over state; mouse moves set it, tests and the gallery may set it directly.
    void SetHighlighted(bool highlighted);
    bool IsHighlighted() const { return m_highlighted; }
    // The font the caption is drawn in now.
    const QFont& CaptionFont() const;
    // Where the caption is drawn: the button less its picture's width and 3 pixels on the left.
    QRect CaptionRect() const;
    // Where the picture is drawn.
    QRect ImageRect() const;

    QSize sizeHint() const override { return QSize(kWidth, kHeight); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_caption;
    int m_commandId;
    int m_imageIndex;
    const KitImageList* m_images;
    bool m_highlighted = false;
};

class CBottomBar : public QWidget, public ICallbackHandler
{
    Q_OBJECT

public:
    static constexpr int kHeight = 50;
    static constexpr int kCommandAbout = 32824;
    static constexpr int kCommandOnlineHelp = 32825;
    static constexpr int kCommandHelp = 32828;

    // broadcaster: none registers with the program's broadcaster.
    explicit CBottomBar(QWidget* parent = nullptr, CGUIManager* broadcaster = nullptr);
    ~CBottomBar() override;

    // The buttons in bar order: about, online help, help.
    static constexpr int kButtonCount = 3;
    CBottomBarButton* Button(int index) const { return m_buttons[static_cast<std::size_t>(index)]; }
    const KitImageList& Images() const { return m_images; }
    const CImageDraw& Background() const { return m_background; }

    // Whether clicks reach the buttons (false while a scan runs).
    void EnableButtons(bool enable);
    bool ButtonsEnabled() const { return m_buttonsEnabled; }

    void OnScanStarted() override;
    void OnScanFinished() override;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Puts the buttons side by side so that the group ends at the bar's right edge.
    void AdjustLocations();

    CImageDraw m_background;
    KitImageList m_images;
    std::array<CBottomBarButton*, kButtonCount> m_buttons{};
    bool m_buttonsEnabled = true;
    CGUIManager* m_broadcaster;
};
