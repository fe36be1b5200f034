// The about box and the splash screen: their places, texts, fonts, pictures by resolution, the links' targets
// and the version read from the running executable.
#include "UiTestSupport.h"
#include "engine/FileVersionInfo.h"
#include "engine/VersionResource.h"
#include "ui/common/DpiScaler.h"
#include "ui/common/PictureIds.h"
#include "ui/common/Pictures.h"
#include "ui/common/SharedFonts.h"
#include "ui/controls/HyperLink.h"
#include "ui/controls/TransparentButton.h"
#include "ui/controls/TransparentStatic.h"
#include "ui/dialogs/AboutDialog.h"
#include "ui/dialogs/SplashScreen.h"

#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <gtest/gtest.h>

namespace
{
QString ProductVersion()
{
    CFileVersionInfo info;
    info.Create(versionres::RunningModulePath());
    return info.GetProductVersionString();
}

QImage GrabWidget(QWidget& widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

class AboutDialogTest : public ::testing::Test
{
protected:
    void SetUp() override { DpiScaler::SetForTesting(96, 96); }
    void TearDown() override
    {
        CHyperLink::SetDefaultOpener(nullptr);
        DpiScaler::ResetForTesting();
    }
};

TEST_F(AboutDialogTest, ControlsStandWhereTheTemplatePutsThem)
{
    CAboutDialog about;
    EXPECT_EQ(about.size(), QSize(446, 283));
    EXPECT_EQ(about.windowTitle(), QStringLiteral("Über"));
    EXPECT_TRUE(about.isModal());
    const struct
    {
        const char* id;
        QPoint at;
    } places[] = {{"1002", {30, 120}}, {"1155", {111, 120}}, {"1189", {29, 174}},  {"1156", {27, 174}},
                  {"1162", {27, 239}}, {"1227", {90, 239}},  {"1228", {195, 239}}, {"1", {314, 236}}};
    for (const auto& place : places)
    {
        SCOPED_TRACE(place.id);
        const QWidget* control = about.findChild<QWidget*>(QString::fromLatin1(place.id));
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->pos(), place.at);
    }
    EXPECT_EQ(about.Description()->size(), QSize(408, 60));
    EXPECT_EQ(about.OkButton()->size(), QSize(115, 35)) << "type 2";
    // The header picture at its own size from the top-left corner, cut by the dialog.
    EXPECT_EQ(about.Picture()->geometry(), QRect(0, 0, 791, 110));
}

TEST_F(AboutDialogTest, TextsAndFonts)
{
    CAboutDialog about;
    EXPECT_EQ(about.VersionLabel()->Text(), QStringLiteral("Version:"));
    EXPECT_EQ(about.VersionLabel()->TextFont(), SharedFonts::SegoeUI_15_900());
    EXPECT_EQ(about.VersionValue()->Text(), QStringLiteral(": ") + ProductVersion());
    EXPECT_EQ(about.VersionValue()->Text(), QStringLiteral(": " BRENVIK_PROJECT_VERSION));
    EXPECT_EQ(about.VersionValue()->TextFont(), SharedFonts::SegoeUI_15_500());
    EXPECT_EQ(about.ProductName()->Text(), QStringLiteral("Brenvik Drivers™ "));
    EXPECT_EQ(about.ProductName()->TextFont(), SharedFonts::SegoeUI_14_900());
    EXPECT_TRUE(
        about.Description()->Text().startsWith(QString(37, QLatin1Char(' ')) + QStringLiteral("ist eines")));
    EXPECT_EQ(about.Description()->TextFont(), SharedFonts::SegoeUI_14_500());
    EXPECT_EQ(about.Notice()->Text(), CAboutDialog::NoticeText());
    EXPECT_EQ(about.Notice()->TextFont(), SharedFonts::SegoeUI_15_500());
    EXPECT_EQ(about.OkButton()->Caption(), QStringLiteral("OK"));
    EXPECT_TRUE(about.OkButton()->Images().UsesSharedSkin());
    for (const CHyperLink* link : {about.AgreementLink(), about.PrivacyLink(), about.UninstallLink()})
        EXPECT_EQ(link->font(), *SharedFonts::SegoeUI_15_500_Underlined()) << link->Text().toStdString();
}

TEST_F(AboutDialogTest, LinksOpenTheMakersPagesThroughTheBrowserLaunch)
{
    QStringList opened;
    CHyperLink::SetDefaultOpener([&opened](const QString& address) { opened << address; });
    CAboutDialog about;
    const struct
    {
        CHyperLink* link;
        const char* text;
        const char* path;
    } rows[] = {{about.AgreementLink(), "EULA", "/de/drivers/eula/"},
                {about.PrivacyLink(), "Privacy Policy", "/de/privacy"},
                {about.UninstallLink(), "Uninstall", "/en/drivers/uninstall/"}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(row.link->Text(), QString::fromLatin1(row.text));
        const QUrl url(row.link->URL());
        EXPECT_TRUE(url.isValid());
        EXPECT_TRUE(url.scheme() == QStringLiteral("https") || url.scheme() == QStringLiteral("http"));
        EXPECT_FALSE(url.host().isEmpty());
        EXPECT_EQ(url.path(), QString::fromLatin1(row.path));
        MouseClick(row.link, QPoint(5, 5));
        ASSERT_FALSE(opened.isEmpty());
        EXPECT_EQ(opened.takeLast(), row.link->URL());
    }
}

TEST_F(AboutDialogTest, DrawsOnWhiteWithBlueLinksAndTheHeaderPicture)
{
    CAboutDialog about;
    const QImage shot = GrabWidget(about);
    EXPECT_EQ(Pixel(shot, QPoint(5, 130)), QColor(Qt::white));
    EXPECT_EQ(Pixel(shot, QPoint(440, 275)), QColor(Qt::white));
    const QImage header = LoadBitmapResource(PictureId::Header96).convertToFormat(QImage::Format_RGB32);
    for (const QPoint at : {QPoint(0, 0), QPoint(200, 60), QPoint(445, 109)})
        EXPECT_EQ(Pixel(shot, at), Pixel(header, at));
    // Links in RGB(0, 0, 200) (the underline is a full-strength row), the labels in black.
    EXPECT_TRUE(HasColour(shot, about.AgreementLink()->geometry(), QColor(0, 0, 200)));
    EXPECT_TRUE(HasColour(shot, about.UninstallLink()->geometry(), QColor(0, 0, 200)));
    EXPECT_FALSE(InkBox(shot, about.VersionValue()->geometry(), Qt::white).isEmpty());
    EXPECT_FALSE(InkBox(shot, about.Notice()->geometry(), Qt::white).isEmpty());
}

TEST_F(AboutDialogTest, OkEnterAndEscapeCloseTheModalBox)
{
    for (int way = 0; way < 3; ++way)
    {
        SCOPED_TRACE(way);
        CAboutDialog about;
        QTimer::singleShot(0, &about,
                           [&about, way]
                           {
                               if (way == 0)
                                   MouseClick(about.OkButton(), QPoint(50, 17));
                               else
                                   KeyPress(&about, way == 1 ? Qt::Key_Return : Qt::Key_Escape);
                           });
        const int result = about.DoModal();
        EXPECT_EQ(result, way == 2 ? QDialog::Rejected : QDialog::Accepted);
        EXPECT_FALSE(about.isVisible());
    }
}

// ---- splash ----------------------------------------------------------------------------------------------

TEST(SplashScreenTest, PictureVersionLineAndPlaces)
{
    DpiScaler::SetForTesting(96, 96);
    CSplashScreen splash;
    EXPECT_EQ(splash.size(), QSize(500, 249));
    EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(splash.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(splash.Picture().Bitmap().size(), QSize(500, 250));
    CTransparentStatic2* label = splash.findChild<CTransparentStatic2*>(QStringLiteral("1187"));
    ASSERT_EQ(label, splash.VersionLabel());
    EXPECT_EQ(label->geometry(), QRect(11, 229, 109, 16));
    EXPECT_EQ(label->Text(), QStringLiteral("Version: ") + ProductVersion());
    EXPECT_EQ(label->TextColor(), QColor(128, 128, 128));
    EXPECT_EQ(label->TextFont(), &CSplashScreen::VersionFont());
    EXPECT_EQ(label->TextFont()->weight(), 900);
    EXPECT_LE(QFontMetrics(*label->TextFont()).height(), 15);

    // The picture stretched over the window on white, the grey version line over it.
    const QImage shot = GrabWidget(splash);
    QImage expected(splash.size(), QImage::Format_RGB32);
    QPainter painter(&expected);
    splash.Picture().Draw(painter, splash.size(), QPoint());
    painter.end();
    for (const QPoint at : {QPoint(0, 0), QPoint(250, 100), QPoint(499, 248), QPoint(300, 235)})
        EXPECT_EQ(Pixel(shot, at), Pixel(expected, at));
    const QRect ink = InkBox(shot, label->geometry(), Pixel(expected, label->geometry().topLeft()), 40);
    EXPECT_FALSE(ink.isEmpty());
    EXPECT_TRUE(HasColour(shot, label->geometry(), QColor(128, 128, 128)));
    DpiScaler::ResetForTesting();
}

TEST(SplashScreenTest, PictureFollowsTheDisplayResolution)
{
    const struct
    {
        int dpi;
        int picture;
        QSize size;
    } rows[] = {{96, 804, {500, 250}},
                {97, 812, {625, 313}},
                {120, 812, {625, 313}},
                {121, 811, {750, 375}},
                {144, 811, {750, 375}}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.dpi);
        EXPECT_EQ(CSplashScreen::PictureFor(row.dpi), row.picture);
        DpiScaler::SetForTesting(row.dpi, row.dpi);
        CSplashScreen splash;
        EXPECT_EQ(splash.Picture().Bitmap().size(), row.size);
        EXPECT_EQ(splash.width(), DpiScaler::ScaleX(500));
    }
    DpiScaler::ResetForTesting();
}

TEST(SplashScreenTest, ShowPaintsAtOnceAndCloseHidesIt)
{
    CSplashScreen splash;
    splash.Close(); // not shown yet: nothing happens
    splash.Show();
    EXPECT_TRUE(splash.isVisible());
    splash.Close();
    EXPECT_FALSE(splash.isVisible());
    splash.Close();
    EXPECT_FALSE(splash.isVisible());
}
} // namespace
