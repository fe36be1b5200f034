#include "ui/dialogs/SplashScreen.h"

#include "engine/FileVersionInfo.h"
#include "engine/VersionResource.h"
#include "platform/StringTable.h"
#include "ui/common/DialogUnits.h"
#include "ui/common/DpiScaler.h"
#include "ui/common/PictureIds.h"
#include "ui/common/SharedFonts.h"
#include "ui/controls/TransparentStatic.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWindow>

namespace
{
// Dialog 257 (dialog units, "MS Shell Dlg" 8).
const QSize kClientUnits(333, 153);
const QRect kVersionUnits(7, 141, 73, 10);
constexpr int kStringVersion = 719; // "Version:"
} // namespace

CSplashScreen::CSplashScreen(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint),
      m_versionLabel(new CTransparentStatic2(this))
{
    setObjectName(QStringLiteral("257"));
    setFixedSize(DialogUnitsToPixels(kClientUnits));
    m_versionLabel->setObjectName(QStringLiteral("1187"));
    m_versionLabel->setGeometry(DialogUnitsToPixels(kVersionUnits));

    m_versionLabel->SetTextFont(&VersionFont());
    m_versionLabel->SetTextColor(QColor(128, 128, 128));
    CFileVersionInfo version;
    version.Create(versionres::RunningModulePath());
    m_versionLabel->SetText(platform::LoadStringRes(kStringVersion) + QLatin1Char(' ') +
                            version.GetProductVersionString());
    // A missing picture leaves the splash white with its version line.
    m_picture.LoadBitmap(PictureFor(DpiScaler::DpiX()));
}

const QFont& CSplashScreen::VersionFont()
{
    static const QFont font = SharedFonts::MakeFont(15, 900);
    return font;
}

int CSplashScreen::PictureFor(int dpiX)
{
    if (dpiX <= 96)
        return PictureId::Splash96;
    if (dpiX <= 120)
        return PictureId::Splash120;
    return PictureId::Splash144;
}

void CSplashScreen::Show()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    show();
    raise();
    // Start-up goes on building the frame on this thread and runs no event loop until the frame shows: the
    // splash is painted now, once the window system has put it on the screen (at most kExposeWaitMs).
    QElapsedTimer waited;
    waited.start();
    while (!(windowHandle() && windowHandle()->isExposed()) && waited.elapsed() < kExposeWaitMs)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void CSplashScreen::Close()
{
    close();
}

void CSplashScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_picture.Draw(painter, *this);
}
