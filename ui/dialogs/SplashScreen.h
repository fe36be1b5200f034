#pragma once
// The splash screen shown while the program starts: a picture chosen by the display's resolution, stretched
// over a borderless window on white, with the grey line "Version: <product version>" at its bottom left. It
// stays below windows that are always on top.
//
// Every window of this program lives on the user-interface thread, so the splash has no thread of its own:
// start-up calls Show() after the single-instance gate and before it builds the main frame (Show() lets the
// splash paint at once), and Close() once the frame exists, before the frame is shown.
#include "ui/controls/ImageDraw.h"

#include <QWidget>

class CTransparentStatic2;

class CSplashScreen : public QWidget
{
    Q_OBJECT

public:
    // The product version shown is read from the running executable's version resource ("0.0.0.0" without
    // one).
    explicit CSplashScreen(QWidget* parent = nullptr);

    // The picture for the display's horizontal pixels per inch: 804 up to 96, 812 up to 120, 811 above.
    static int PictureFor(int dpiX);

    // Shows the splash centred on the screen and paints it before it returns, once the window system has put
    // it on the screen (waiting for that at most kExposeWaitMs), so that it shows while start-up goes on.
    void Show();
    static constexpr int kExposeWaitMs = 2000;
    // Closes the splash; nothing happens when it is not shown.
    void Close();

    const CImageDraw& Picture() const { return m_picture; }
    CTransparentStatic2* VersionLabel() const { return m_versionLabel; }
    // The version label's font: the face "Ariel" that the splash asks for is missing everywhere, so the
    // shared sans-serif face stands in, at cell height 15 and weight 900.
    static const QFont& VersionFont();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CImageDraw m_picture;
    CTransparentStatic2* m_versionLabel;
};
