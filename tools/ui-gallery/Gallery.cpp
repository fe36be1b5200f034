/*
 * Renders pieces of the program's user interface offscreen and writes them as PNG files with an
 * HTML index, so their look can be checked without running the program. Each render function
 * either builds real controls on a Backdrop or another parent and grabs them, or paints straight
 * onto a QImage through Canvas. The Add functions register these render functions with a
 * Catalogue, which files each one under the section named last. Items joins that list with the
 * status, results and home page items, and IndexHtml turns it into a page with a heading wherever
 * the section changes. WriteGallery writes the index first and then calls each render function in
 * turn, stopping at the first failure; every widget grab goes through GrabInBands, which renders
 * 32 rows at a time.
 */
#include "tools/ui-gallery/Gallery.h"
#include "tools/ui-gallery/HomePages.h"
#include "tools/ui-gallery/ResultsGallery.h"
#include "tools/ui-gallery/StatusPages.h"

#include "engine/DataManager.h"
#include "engine/DataStore.h"
#include "engine/FileVersionInfo.h"
#include "platform/MachineImage.h"
#include "platform/StringTable.h"
#include "ui/GUIManager.h"
#include "ui/app/QtTranslations.h"
#include "ui/bars/BottomBar.h"
#include "ui/bars/LeftView.h"
#include "ui/bars/TopView.h"
#include "ui/common/DialogUnits.h"
#include "ui/common/DpiScaler.h"
#include "ui/common/Drawing.h"
#include "ui/common/FolderChooser.h"
#include "ui/common/FrameCommands.h"
#include "ui/common/PictureIds.h"
#include "ui/common/Pictures.h"
#include "ui/common/SharedButtonImages.h"
#include "ui/common/SharedFonts.h"
#include "ui/common/TextDraw.h"
#include "ui/controls/HyperLink.h"
#include "ui/controls/ImageDraw.h"
#include "ui/controls/PieChartWnd.h"
#include "ui/controls/StaticGradientHeader.h"
#include "ui/controls/StaticInfoControl.h"
#include "ui/controls/TransparentButton.h"
#include "ui/controls/TransparentStatic.h"
#include "ui/dialogs/AboutDialog.h"
#include "ui/dialogs/MessageBox.h"
#include "ui/dialogs/SplashScreen.h"
#include "ui/frame/MainFrame.h"
#include "ui/style/DriverStyle.h"
#include "ui/views/HalvaneView.h"
#include "ui/views/RestoreDriverView.h"
#include "ui/views/SettingsView.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QImageWriter>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QRadioButton>
#include <QSaveFile>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTranslator>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <array>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>

using namespace WinText;

namespace gallery
{
namespace
{
// ---- rendering helpers
// --------------------------------------------------------------------------------------

// A parent window that paints a background of the gallery's choice, so that controls which show their parent
// through have something to show.
class Backdrop : public QWidget
{
public:
    using Paint = std::function<void(QPainter&, const QSize&)>;

    // The size given here is only the start: RenderButton builds its host at 1 x 1 and resizes it
    // to the button later, and the paint function always receives the widget's current size() at
    // paint time, never this argument.
    Backdrop(QSize size, Paint paint) : m_paint(std::move(paint)) { resize(size); }

protected:
    // Runs once for each band that GrabInBands renders. The paint function is asked to cover the
    // whole widget size every time, and render() keeps only the part that falls inside the band
    // being grabbed.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The painter is handed over with no transform or clipping of its own, so a paint function
        // draws in widget coordinates starting at (0, 0).
        m_paint(painter, size());
    }

private:
    // Set once at construction and called on every paint; each Backdrop in this file gets one of
    // the factory functions below.
    Paint m_paint;
};

// Fills the whole backdrop with a single colour. The colour is captured by value, so the returned
// function does not depend on the argument outliving the call.
Backdrop::Paint Plain(const QColor& colour)
{
    return [colour](QPainter& painter, const QSize& size)
    { painter.fillRect(QRect(QPoint(), size), colour); };
}

// The vertical gradient of the program: first colour at the bottom, second at the top.
Backdrop::Paint Gradient(const QColor& first, const QColor& second)
{
    // The fill covers the backdrop's full height, so a taller backdrop spreads the same two
    // colours over more rows instead of repeating them.
    return [first, second](QPainter& painter, const QSize& size)
    { GradientFillV(painter, QRect(QPoint(), size), first, second); };
}

// A picture at its own size, moved so that the point offset of the picture is the backdrop's top-left corner
// (a control cut out of the window it stands on); white where the picture ends.
Backdrop::Paint PictureAt(int id, QPoint offset)
{
    // The picture is drawn at -offset, so its pixel at offset lands on the backdrop's (0, 0). For
    // example, an offset of (8, 8) makes the picture's pixel (8, 8) the backdrop's top-left
    // corner, just as a child control placed at (8, 8) on the picture would see it. The picture is
    // loaded again on every paint, and so once per band grabbed.
    return [id, offset](QPainter& painter, const QSize& size)
    {
        // The white fill must come first: wherever the shifted picture ends before the backdrop
        // does, the white is what remains visible.
        painter.fillRect(QRect(QPoint(), size), Qt::white);
        painter.drawImage(-offset, LoadImageResource(id));
    };
}

// The backdrop drawn by a CImageDraw with a bitmap, as the program's bars draw theirs.
Backdrop::Paint ImageDrawOf(int id)
{
    // A fresh CImageDraw is made and its bitmap loaded on each paint. The third argument to Draw
    // is the scroll position, here (0, 0), the same argument RenderImageDraw uses to shift the
    // bitmap.
    return [id](QPainter& painter, const QSize& size)
    {
        CImageDraw draw;
        draw.LoadBitmap(id);
        draw.Draw(painter, size, QPoint());
    };
}

// Every widget capture in this file ends here: the widget is rendered band by band and converted
// to Format_RGB32, a format with no alpha channel, so grabbed widgets come out opaque while Canvas
// images keep their alpha.
QImage Grab(QWidget& widget)
{
    return ConvertPicture(GrabInBands(widget), QImage::Format_RGB32);
}

// A backdrop of the size with the children that build gives it, rendered offscreen.
QImage Compose(QSize size, Backdrop::Paint background, const std::function<void(QWidget&)>& build)
{
    // The host lives on this stack frame, and the children that build creates with it as their
    // parent are deleted together with it when Compose returns. The grab is therefore taken before
    // the return, while they still exist.
    Backdrop host(size, std::move(background));
    build(host);
    return Grab(host);
}

// An image of that size, filled, and drawn on by draw.
QImage Canvas(QSize size, const QColor& fill, const std::function<void(QPainter&)>& draw)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    draw(painter);
    // The painter is ended before the image is returned, so every drawing call has finished in the
    // image first.
    painter.end();
    return image;
}

// A small note in the sheets, in a neutral font.
void Note(QPainter& painter, const QRect& rect, const QString& text,
          unsigned format = DT_LEFT | DT_VCENTER | DT_SINGLELINE)
{
    // save and restore keep the caller's font and pen untouched, so a loop may call Note between
    // its own drawing calls without setting its pen and font again after each note.
    painter.save();
    painter.setFont(SharedFonts::MakeFont(14, 400));
    painter.setPen(QColor(60, 60, 60));
    // DT_NOPREFIX makes an '&' in a note show as itself instead of marking a mnemonic.
    WinText::Draw(painter, text, rect, format | DT_NOPREFIX);
    painter.restore();
}

// A hatched area: what a drawing operation leaves alone stays hatched.
void Hatch(QPainter& painter, const QRect& rect)
{
    // The fill is handed to DrawInBands, whose band painter is given the same whole rectangle on
    // each call.
    DrawInBands(painter, rect,
                [&rect](QPainter& band)
                {
                    // White comes first so the grey diagonal lines stand on a known ground rather
                    // than on whatever the canvas held before.
                    band.fillRect(rect, Qt::white);
                    band.fillRect(rect, QBrush(QColor(190, 190, 190), Qt::BDiagPattern));
                });
}

// Loads a string of the program's string table by its number; every S(n) in this file goes through
// here, so each text appears exactly as the program would show it.
QString S(int id)
{
    return platform::LoadStringRes(id);
}

// A point in dialog units, turned into pixels by converting a 1 x 1 rectangle and keeping its
// top-left corner, so it scales exactly like the positions of the dialogs' own controls.
QPoint DialogPoint(int x, int y)
{
    return DialogUnitsToPixels(QRect(x, y, 1, 1)).topLeft();
}

// ---- shared fonts, pictures and panels -------------------------------------------------------------------

struct FontRow
{
    // The label that RenderFontSheet prints after the face name, written as cell height/weight.
    const char* name;
    // Called on each use rather than once, so the sheet always reads the shared font as it
    // currently stands.
    const QFont* (*font)();
};

// The sixteen shared fonts, drawn one per row in this order by RenderFontSheet.
const FontRow kFonts[] = {
    {"17/900", SharedFonts::SegoeUI_17_900},
    {"18/900", SharedFonts::SegoeUI_18_900},
    {"18/400", SharedFonts::SegoeUI_18_400},
    {"32/400", SharedFonts::SegoeUI_32_400},
    {"28/400", SharedFonts::SegoeUI_28_400},
    {"15/500", SharedFonts::SegoeUI_15_500},
    {"15/900", SharedFonts::SegoeUI_15_900},
    {"15/500 underlined", SharedFonts::SegoeUI_15_500_Underlined},
    {"15/900 underlined", SharedFonts::SegoeUI_15_900_Underlined},
    {"14/400", SharedFonts::SegoeUI_14_400},
    {"14/900 underlined", SharedFonts::SegoeUI_14_900_Underlined},
    {"14/500", SharedFonts::SegoeUI_14_500},
    {"14/900", SharedFonts::SegoeUI_14_900},
    {"25/900", SharedFonts::SegoeUI_25_900},
    {"22/400", SharedFonts::SegoeUI_22_400},
    {"20/900", SharedFonts::SegoeUI_20_900},
};

// The canvas height is worked out before drawing: 40 pixels for the heading line, plus each font's
// line height and 10. A font with a line height of 24, for example, adds a row of 34 pixels.
QImage RenderFontSheet()
{
    constexpr int kWidth = 880;
    constexpr int kLabelWidth = 200;
    int height = 40;
    // This loop must use the same row formula as the drawing loop below; if the two differ, rows
    // are cut off at the bottom or blank space is left there.
    for (const FontRow& row : kFonts)
        height += QFontMetrics(*row.font()).height() + 10;
    return Canvas(QSize(kWidth, height), Qt::white,
                  [](QPainter& painter)
                  {
                      // Prints the face that was asked for next to the family Qt actually
                      // resolved, so a substituted font can be spotted on the sheet itself.
                      Note(painter, QRect(10, 8, kWidth - 20, 24),
                           QStringLiteral("Face asked for: \"%1\"; family used: \"%2\"")
                               .arg(SharedFonts::FaceName(), SharedFonts::ResolvedFamily()));
                      int y = 40;
                      for (const FontRow& row : kFonts)
                      {
                          const QFont& font = *row.font();
                          // Row height is the font's own line height plus 10, the same value the
                          // size pass added for this row.
                          const int rowHeight = QFontMetrics(font).height() + 10;
                          // A one-pixel light rule across the full width marks the top of each
                          // row.
                          painter.fillRect(QRect(0, y, kWidth, 1), QColor(230, 230, 230));
                          Note(painter, QRect(10, y, kLabelWidth - 10, rowHeight),
                               QStringLiteral("Segoe UI ") + QString::fromLatin1(row.name));
                          // The sample is set in the row's own font; the note just before it had
                          // restored its neutral font and pen.
                          painter.setFont(font);
                          painter.setPen(Qt::black);
                          // Two table strings, then umlauts, sharp s and digits: a font that lacks
                          // any of these glyphs shows it here. DT_END_ELLIPSIS cuts text too wide
                          // for the cell with an ellipsis instead of overflowing the column.
                          WinText::Draw(painter,
                                        S(782) + QStringLiteral(" – ") + S(783) +
                                            QStringLiteral(" – Überprüfen äöüß ÄÖÜ 0123456789"),
                                        QRect(kLabelWidth, y, kWidth - kLabelWidth - 10, rowHeight),
                                        DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
                          y += rowHeight;
                      }
                  });
}

// One entry of the picture list: the resource number LoadImageResource is called with, and the
// caption shown beside it.
struct PictureRow
{
    int id;
    const char* name;
};

// AddSharedResources makes one item per row, named picture-<id>.png, showing the picture exactly
// as it is loaded.
const PictureRow kPictures[] = {
    {PictureId::LargeSkinNormal, "large skin, normal"},
    {PictureId::LargeSkinHot, "large skin, hot"},
    {PictureId::LargeSkinDisabled, "large skin, disabled"},
    {PictureId::LargeSkinPressed, "large skin, pressed"},
    {PictureId::LargeSkinDownload, "large skin, download button's normal"},
    {PictureId::SmallSkinNormal, "small skin, normal"},
    {PictureId::SmallSkinHot, "small skin, hot"},
    {PictureId::SmallSkinDisabled, "small skin, disabled"},
    {PictureId::SmallSkinPressed, "small skin, pressed"},
    {PictureId::WideSkinNormal, "wide skin, normal"},
    {PictureId::WideSkinHot, "wide skin, hot"},
    {PictureId::WideSkinDisabled, "wide skin, disabled"},
    {PictureId::WideSkinPressed, "wide skin, pressed"},
    {PictureId::LargeIconNormal, "large icon, normal"},
    {PictureId::LargeIconHot, "large icon, hot"},
    {PictureId::LargeIconDisabled, "large icon, disabled"},
    {PictureId::LargeIconPressed, "large icon, pressed"},
    {PictureId::LargeIconDownload, "large icon, download button's normal"},
    {PictureId::MediumIconNormal, "medium icon, normal"},
    {PictureId::MediumIconHot, "medium icon, hot"},
    {PictureId::MediumIconDisabled, "medium icon, disabled"},
    {PictureId::MediumIconPressed, "medium icon, pressed"},
    {PictureId::SmallIconNormal, "small icon, normal"},
    {PictureId::SmallIconHot, "small icon, hot"},
    {PictureId::SmallIconDisabled, "small icon, disabled"},
    {PictureId::SmallIconPressed, "small icon, pressed"},
    {PictureId::TabMarkerActive, "result-tab marker, active tab"},
    {PictureId::TabMarkerOther, "result-tab marker, other tabs"},
    {PictureId::WindowFrame, "window frame (black is transparent)"},
    {PictureId::CaptionStrip, "caption strip (magenta is transparent)"},
    {PictureId::CloseButtons, "close buttons: normal, hot, pressed"},
    {PictureId::MinimiseButtons, "minimise buttons: normal, hot, pressed"},
    {PictureId::BottomBarImages, "bottom bar images: about, support, unused, help"},
    {PictureId::NavigationBackground, "navigation bar background"},
    {PictureId::BottomBarBackground, "bottom bar background"},
    {PictureId::Header96, "header, 96 DPI"},
    {PictureId::Header120, "header, 120 DPI"},
    {PictureId::Header144, "header, 144 DPI"},
    {PictureId::Splash96, "splash, 96 DPI"},
    {PictureId::Splash120, "splash, 120 DPI"},
    {PictureId::Splash144, "splash, 144 DPI"},
    {PictureId::StatusDiscs, "status discs"},
    {PictureId::WarningTriangle, "warning triangle"},
    {PictureId::FolderArrow, "folder arrow"},
    {PictureId::ScanPicture, "scan picture"},
    {PictureId::NavHomeNormal, "navigation home, normal"},
    {PictureId::NavHomeHot, "navigation home, hot"},
    {PictureId::NavHomeDisabled, "navigation home, disabled"},
    {PictureId::NavHomePressed, "navigation home, pressed"},
    {PictureId::NavResultsNormal, "navigation results, normal"},
    {PictureId::NavResultsHot, "navigation results, hot"},
    {PictureId::NavResultsDisabled, "navigation results, disabled"},
    {PictureId::NavResultsPressed, "navigation results, pressed"},
    {PictureId::NavBackupNormal, "navigation backup, normal"},
    {PictureId::NavBackupHot, "navigation backup, hot"},
    {PictureId::NavBackupDisabled, "navigation backup, disabled"},
    {PictureId::NavBackupPressed, "navigation backup, pressed"},
    {PictureId::NavRestoreNormal, "navigation restore, normal"},
    {PictureId::NavRestoreHot, "navigation restore, hot"},
    {PictureId::NavRestoreDisabled, "navigation restore, disabled"},
    {PictureId::NavRestorePressed, "navigation restore, pressed"},
    {PictureId::NavSettingsNormal, "navigation settings, normal"},
    {PictureId::NavSettingsHot, "navigation settings, hot"},
    {PictureId::NavSettingsDisabled, "navigation settings, disabled"},
    {PictureId::NavSettingsPressed, "navigation settings, pressed"},
};

// One shared image set: a label and the function that returns the set.
struct ImageSetRow
{
    const char* name;
    // The list is fetched again each time the function is called, in both the size pass and the
    // drawing pass.
    const KitImageList& (*set)();
};

// Width is the widest row: 150 for the label plus count times (cell width + 10). A set of four
// 100-pixel images gives 150 + 4 x 110 = 590, and the canvas is 10 more. Height is 10 plus each
// set's cell height and 30, which leaves room for the index numbers beneath each row.
QImage RenderImageSets()
{
    // The table is captured by reference below; Canvas runs the drawing before it returns, so the
    // table is still alive when the drawing reads it.
    const ImageSetRow sets[] = {
        {"large skin", SharedButtonImages::LargeSkin},
        {"small skin", SharedButtonImages::SmallSkin},
        {"wide skin", SharedButtonImages::WideSkin},
        {"large icons", SharedButtonImages::LargeIcons},
        {"medium icons", SharedButtonImages::MediumIcons},
        {"small icons", SharedButtonImages::SmallIcons},
        {"result-tab markers", SharedButtonImages::TabMarkers},
    };
    constexpr int kLabelWidth = 150;
    int width = 0;
    int height = 10;
    for (const ImageSetRow& row : sets)
    {
        const KitImageList& list = row.set();
        // Keeps the largest width over all sets, so each row fits on the canvas.
        width = std::max(width, kLabelWidth + list.Count() * (list.ImageSize().width() + 10));
        height += list.ImageSize().height() + 30;
    }
    return Canvas(QSize(width + 10, height), Qt::white,
                  [&sets](QPainter& painter)
                  {
                      int y = 10;
                      for (const ImageSetRow& row : sets)
                      {
                          const KitImageList& list = row.set();
                          const QSize cell = list.ImageSize();
                          Note(painter, QRect(10, y, kLabelWidth - 10, cell.height()),
                               QString::fromLatin1(row.name));
                          // Each image stands in its own cell: image i starts at 150 + i x (cell
                          // width + 10), so with 100-pixel cells image 2 starts at x = 370.
                          for (int i = 0; i < list.Count(); ++i)
                          {
                              const QPoint at(kLabelWidth + i * (cell.width() + 10), y);
                              // Hatched before the image is drawn, so any part of the image that
                              // is transparent shows the hatching through it.
                              Hatch(painter, QRect(at, cell));
                              list.Draw(painter, i, at);
                              // The index goes into 20 of the 30 pixels left below the cell,
                              // centred under the image.
                              Note(painter, QRect(at.x(), y + cell.height(), cell.width(), 20),
                                   QString::number(i), DT_CENTER | DT_VCENTER | DT_SINGLELINE);
                          }
                          y += cell.height() + 30;
                      }
                  });
}

// Three 128 x 256 columns side by side; in each, the first colour is at the bottom and the second
// at the top, so the first column runs from black at the bottom to white at the top.
QImage RenderGradientBands()
{
    return Canvas(
        QSize(384, 256), Qt::white,
        [](QPainter& painter)
        {
            GradientFillV(painter, QRect(0, 0, 128, 256), Qt::black, Qt::white);
            GradientFillV(painter, QRect(128, 0, 128, 256), QColor(149, 149, 149), QColor(197, 197, 197));
            GradientFillV(painter, QRect(256, 0, 128, 256), QColor(153, 74, 74), QColor(231, 237, 246));
        });
}

// Which of the four rounded-box drawing functions RenderBox shows.
enum class Box
{
    Gradient,
    GradientWithBorder,
    White,
    WhiteWithBorder,
};

// Draws one box on a light blue ground that is distinct from both the box's white and grey, so the
// rounding at its corners and any border show clearly.
QImage RenderBox(Box box)
{
    return Canvas(QSize(260, 140), QColor(190, 205, 225),
                  [box](QPainter& painter)
                  {
                      // A 20-pixel margin all round keeps the box's corners clear of the canvas
                      // edge.
                      const QRect rect(20, 20, 220, 100);
                      const QColor first(200, 200, 200), second(Qt::white);
                      switch (box)
                      {
                      case Box::Gradient:
                          // The same gradient and corner size in both gradient cases; only the
                          // last argument, the border flag, differs.
                          DrawRoundedGradientBox(painter, rect, 20, 20, first, second, false);
                          break;
                      case Box::GradientWithBorder:
                          DrawRoundedGradientBox(painter, rect, 20, 20, first, second, true);
                          break;
                      case Box::White:
                          DrawWhiteRoundedBox(painter, rect, 20, 20);
                          break;
                      case Box::WhiteWithBorder:
                          DrawWhiteRoundedBoxWithBorder(painter, rect, 20, 20);
                          break;
                      }
                  });
}

// ---- buttons ----------------------------------------------------------------------------------------------

enum class ButtonState
{
    // The states a button is put in before it is grabbed; ApplyState turns each one into calls on
    // the button.
    Normal,
    Hot,
    Pressed,
    Disabled,
    // Used only for the navigation button, whose selected look is a checked button.
    Selected,
};

struct StateRow
{
    ButtonState state;
    const char* name;
    const char* caption;
};

// The four states every button in AddButtons is shown in; Selected is left out and added only for
// type 0.
const StateRow kStates[] = {
    {ButtonState::Normal, "normal", "normal"},
    {ButtonState::Hot, "hot", "hot (pointer over it)"},
    {ButtonState::Pressed, "pressed", "pressed (mouse button down over it)"},
    {ButtonState::Disabled, "disabled", "disabled"},
};

// Normal changes nothing, so the button keeps the state it had after SetUpButton.
void ApplyState(CTransparentButton& button, ButtonState state)
{
    switch (state)
    {
    case ButtonState::Normal:
        break;
    case ButtonState::Hot:
        button.SetHot(true);
        break;
    // Pressed sets both down and hot, the state a button is in while the mouse button is held down
    // over it.
    case ButtonState::Pressed:
        button.setDown(true);
        button.SetHot(true);
        break;
    case ButtonState::Disabled:
        button.setEnabled(false);
        break;
    // In Qt's button classes setChecked has no effect on a button that is not checkable, so the
    // button is made checkable first.
    case ButtonState::Selected:
        button.setCheckable(true);
        button.setChecked(true);
        break;
    }
}

// Everything needed to build one button the way the program's windows do, plus its file name and
// caption in the gallery.
struct ButtonSpec
{
    // Used in the file name, button-<name>-<state>.png, so it must be unique across the specs.
    QString name; // "type1", "type5-download"
    // The start of the caption; AddButtons adds the state's caption after it.
    QString description;
    // Passed to SetButtonType; type 0 is the navigation kind.
    int type = 1;
    QString caption;
    QString subCaption;
    // All zero by default, and SetUpButton sets no pictures while the first one is 0. The order is
    // normal, hot, disabled, pressed, the order SetStateImages takes them in.
    std::array<int, 4> pictures{}; // none when the first is 0
    // Chooses whether SetStateImages runs before or after SetButtonType and ApplySizeAndRegion.
    bool picturesAfterType = false;
    // Passed to SetCaptionAlignment; the navigation buttons use 0.
    int alignment = 2;
    // What the button stands on: white unless a spec gives the picture of its real surroundings.
    Backdrop::Paint background = Plain(Qt::white);
};

// Sets a button up as the program's windows do: pictures, then the type (or the type, then the pictures),
// the type's size and the caption alignment.
void SetUpButton(CTransparentButton& button, const ButtonSpec& spec)
{
    // Pictures are set before the type unless picturesAfterType asks for after; exactly one of the
    // two guarded calls runs, and only when pictures are given.
    const auto& p = spec.pictures;
    if (p[0] != 0 && !spec.picturesAfterType)
        button.SetStateImages(p[0], p[1], p[2], p[3]);
    button.SetButtonType(spec.type, spec.caption, spec.subCaption);
    // Comes right after the type, so that the button's size follows the type just set.
    button.ApplySizeAndRegion();
    if (p[0] != 0 && spec.picturesAfterType)
        button.SetStateImages(p[0], p[1], p[2], p[3]);
    // Alignment is applied last, after size and pictures.
    button.SetCaptionAlignment(spec.alignment);
}

// The host starts at 1 x 1 because the button's size is known only after SetUpButton; once the
// state is applied, the host is resized to the button, so the picture is exactly the button's
// size.
QImage RenderButton(const ButtonSpec& spec, ButtonState state)
{
    Backdrop host(QSize(1, 1), spec.background);
    // Owned by the host through its parent and deleted with it when this function returns.
    auto* button = new CTransparentButton(&host);
    SetUpButton(*button, spec);
    ApplyState(*button, state);
    // Resizing after the state is set keeps the host the size of the button.
    host.resize(button->size());
    return Grab(host);
}

// The navigation home button's own four pictures, in SetStateImages order: normal, hot, disabled,
// pressed.
const std::array<int, 4> kNavHome{PictureId::NavHomeNormal, PictureId::NavHomeHot, PictureId::NavHomeDisabled,
                                  PictureId::NavHomePressed};
// The large skin, used by the scan buttons.
const std::array<int, 4> kSharedSkin{PictureId::LargeSkinNormal, PictureId::LargeSkinHot,
                                     PictureId::LargeSkinDisabled, PictureId::LargeSkinPressed};
// Same as kSharedSkin except for the normal picture, which is the download button's.
const std::array<int, 4> kDownloadSkin{PictureId::LargeSkinDownload, PictureId::LargeSkinHot,
                                       PictureId::LargeSkinDisabled, PictureId::LargeSkinPressed};

// The navigation buttons' first position and the scan button's position in their views.
QPoint NavigationButtonAt(int index)
{
    return DialogPoint(4, 4 + 28 * index);
}

// The same point places the button in RenderTopBar and cuts the header picture behind the type6
// specs, so the two renders line up.
QPoint ScanButtonAt()
{
    return DialogPoint(332, 16);
}

// The header picture the top bar draws at the display's DPI.
int HeaderPicture()
{
    return CTopView::HeaderBitmapFor(DpiScaler::DpiX());
}

// Order matters: the type6-stop entry is a copy of the entry just before it, which must be the
// type6 scan entry.
std::vector<ButtonSpec> ButtonSpecs()
{
    std::vector<ButtonSpec> specs;
    {
        ButtonSpec nav;
        nav.name = QStringLiteral("type0");
        nav.description =
            QStringLiteral("type 0, the navigation button \"Startseite\" with its own four pictures "
                           "(no icon), caption left-aligned, on the navigation background");
        nav.type = 0;
        nav.caption = S(653);
        nav.pictures = kNavHome;
        nav.alignment = 0;
        nav.background = PictureAt(PictureId::NavigationBackground, NavigationButtonAt(0));
        specs.push_back(nav);
    }
    // Each row becomes one spec that has a caption and no pictures of its own, on the default
    // white ground.
    const struct
    {
        int type;
        int caption;
        const char* use;
    } skinned[] = {
        {1, 659, "\"Mehr\" of the driver status panel"},
        {2, 641, "\"&Abbrechen\" of the message box and the progress dialog"},
        {3, 761, "\"Herunterladen\" of the message box"},
        {4, 788, "\"Löschen\" of the restore view"},
        {5, 646, "the download panel's button size with the plain skin"},
        {8, 632, "\"Alle sichern\" of the backup view"},
    };
    // The description is built from the row's type and use text; fromUtf8 keeps the non-ASCII
    // letters in the use text.
    for (const auto& row : skinned)
    {
        ButtonSpec spec;
        spec.name = QStringLiteral("type%1").arg(row.type);
        spec.description = QStringLiteral("type %1, shared skin with the icon at its right end: %2")
                               .arg(row.type)
                               .arg(QString::fromUtf8(row.use));
        spec.type = row.type;
        spec.caption = S(row.caption);
        specs.push_back(spec);
    }
    {
        ButtonSpec download;
        download.name = QStringLiteral("type5-download");
        download.description =
            QStringLiteral("type 5, the download kind (pictures 323, 211, 198, 196 set after "
                           "the type): the download panel's \"Herunterladen\"");
        download.type = 5;
        download.caption = S(646);
        download.pictures = kDownloadSkin;
        download.picturesAfterType = true;
        specs.push_back(download);
    }
    {
        // Shares its caption string with type1-ellipsis below, so the two show the same over-long
        // text handled in two ways: a smaller fallback font here, a cut with "..." there.
        ButtonSpec fallback;
        fallback.name = QStringLiteral("type5-fallback");
        fallback.description =
            QStringLiteral("type 5 with a caption too wide for 22/400: drawn in the fallback font 20/900");
        fallback.type = 5;
        fallback.caption = S(657);
        fallback.pictures = kDownloadSkin;
        fallback.picturesAfterType = true;
        specs.push_back(fallback);
    }
    {
        // Type 1 with no pictures, the caption taken from the fallback entry above.
        ButtonSpec ellipsis;
        ellipsis.name = QStringLiteral("type1-ellipsis");
        ellipsis.description =
            QStringLiteral("type 1 with a caption too wide for it and no fallback font: cut with \"...\"");
        ellipsis.type = 1;
        ellipsis.caption = S(657);
        specs.push_back(ellipsis);
    }
    {
        ButtonSpec scan;
        scan.name = QStringLiteral("type6");
        scan.description = QStringLiteral("type 6, the top bar's scan button (pictures 194, ... : the large "
                                          "skin), caption and sub-caption, on the header picture");
        scan.type = 6;
        scan.caption = S(635);
        scan.subCaption = S(636);
        scan.pictures = kSharedSkin;
        // The background is the header picture cut at the scan button's own position, so the
        // button stands on what it would cover in the top bar.
        scan.background = PictureAt(HeaderPicture(), ScanButtonAt());
        specs.push_back(scan);
    }
    {
        // Copies the scan spec, keeping its type, pictures and background, and changes only the
        // name, description and the two captions.
        ButtonSpec stop = specs.back();
        stop.name = QStringLiteral("type6-stop");
        stop.description = QStringLiteral("type 6 while a scan runs: \"Scan stoppen\"");
        stop.caption = S(661);
        stop.subCaption = S(662);
        specs.push_back(stop);
    }
    return specs;
}

// One navigation button: its caption's string number and its four pictures.
struct NavigationRow
{
    int caption;
    std::array<int, 4> pictures;
};

// The five navigation buttons in their order on the bar; index 0 is home, with the same pictures
// as the type0 spec.
const NavigationRow kNavigation[] = {
    {653, kNavHome},
    {654,
     {PictureId::NavResultsNormal, PictureId::NavResultsHot, PictureId::NavResultsDisabled,
      PictureId::NavResultsPressed}},
    {656,
     {PictureId::NavBackupNormal, PictureId::NavBackupHot, PictureId::NavBackupDisabled,
      PictureId::NavBackupPressed}},
    {657,
     {PictureId::NavRestoreNormal, PictureId::NavRestoreHot, PictureId::NavRestoreDisabled,
      PictureId::NavRestorePressed}},
    {658,
     {PictureId::NavSettingsNormal, PictureId::NavSettingsHot, PictureId::NavSettingsDisabled,
      PictureId::NavSettingsPressed}},
};

// The buttons on their bars' backgrounds, at the bars' sizes in the main window, as the bars draw them.
QImage RenderNavigationBar()
{
    return Compose(CMainFrame::Layout().navigationBar.size(), ImageDrawOf(PictureId::NavigationBackground),
                   [](QWidget& host)
                   {
                       // Counts the buttons, so that each is placed by NavigationButtonAt and so
                       // that the states below can be chosen by position.
                       int index = 0;
                       for (const NavigationRow& row : kNavigation)
                       {
                           auto* button = new CTransparentButton(&host);
                           // Placed at the same dialog-unit points as in the program, 28 units
                           // apart.
                           button->move(NavigationButtonAt(index));
                           ButtonSpec spec;
                           spec.type = 0;
                           spec.caption = S(row.caption);
                           spec.pictures = row.pictures;
                           spec.alignment = 0;
                           SetUpButton(*button, spec);
                           // The first button is shown selected, the second hot and the rest
                           // normal, giving three looks in one picture.
                           ApplyState(*button, index == 0   ? ButtonState::Selected
                                               : index == 1 ? ButtonState::Hot
                                                            : ButtonState::Normal);
                           ++index;
                       }
                   });
}

// The scan button in its normal state on the header picture the top bar uses at this DPI.
QImage RenderTopBar()
{
    return Compose(CMainFrame::Layout().topBar.size(), ImageDrawOf(HeaderPicture()),
                   [](QWidget& host)
                   {
                       auto* button = new CTransparentButton(&host);
                       button->move(ScanButtonAt());
                       ButtonSpec spec;
                       spec.type = 6;
                       spec.caption = S(635);
                       spec.subCaption = S(636);
                       spec.pictures = kSharedSkin;
                       SetUpButton(*button, spec);
                   });
}

// ---- message box ------------------------------------------------------------------------------------------

QImage RenderMessageBox(int style, const QString& text, const QString& caption)
{
    // The style number is passed through unchanged to the box; this file uses 0, 6, 8 and 0x24.
    CMessageBox box(nullptr, style);
    box.Prepare(text, caption);
    return Grab(box);
}

// ---- labels, headers, info block, links, pictures ---------------------------------------------------------

// Labels stand on a light gradient so that the parent showing through can be seen.
Backdrop::Paint LabelBackdrop()
{
    return Gradient(QColor(185, 205, 230), Qt::white);
}

// The host is the label's size plus 20, with the label at (10, 10), leaving a 10-pixel frame of
// backdrop all round; a 300 x 60 label gives a 320 x 80 picture. A null font keeps the label's own
// default font.
QImage RenderTransparentStatic(unsigned style, const QString& text, const QFont* font, const QColor& colour,
                               bool gradient, QSize labelSize = {300, 60})
{
    return Compose(labelSize + QSize(20, 20), LabelBackdrop(),
                   [&](QWidget& host)
                   {
                       auto* label = new CTransparentStatic2(&host);
                       label->setGeometry(QRect(QPoint(10, 10), labelSize));
                       label->SetStaticStyle(style);
                       if (font)
                           label->SetTextFont(font);
                       label->SetTextColor(colour);
                       // The gradient is set only on request; otherwise the backdrop is seen
                       // through the label.
                       if (gradient)
                           label->SetGradient(QColor(225, 225, 225), Qt::white);
                       // The text is set last, after style, font, colour and gradient.
                       label->SetText(text);
                   });
}

// Only the size of the converted rectangle is used: the label is placed at (10, 10) on a host 20
// pixels larger, not at its dialog position.
QImage RenderCustomStatic()
{
    const QRect pane = DialogUnitsToPixels(QRect(8, 14, 259, 35));
    return Compose(pane.size() + QSize(20, 20), Plain(Qt::white),
                   [&pane](QWidget& host)
                   {
                       auto* label = new CCustomStatic(&host);
                       label->setGeometry(QRect(QPoint(10, 10), pane.size()));
                       label->SetStyle(8);
                       label->SetStaticStyle(CTransparentStatic2::SS_CENTER);
                       label->SetTextFont(SharedFonts::SegoeUI_15_500());
                       label->SetText(S(663));
                   });
}

// The text, size, font and colour of one header; first and second take effect only when gradient
// is true.
struct HeaderSpec
{
    QString text;
    QSize size;
    // nullptr leaves the header's default font.
    const QFont* font;
    QColor colour;
    bool gradient = false;
    QColor first = Qt::white;
    QColor second = Qt::white;
};

// Same frame as the labels: the header at (10, 10) on a backdrop 20 pixels larger than it.
QImage RenderHeader(const HeaderSpec& spec)
{
    return Compose(spec.size + QSize(20, 20), LabelBackdrop(),
                   [&spec](QWidget& host)
                   {
                       auto* header = new CStaticGradientHeader(&host);
                       header->setGeometry(QRect(QPoint(10, 10), spec.size));
                       // Without a gradient, the light gradient of the backdrop shows through the
                       // header.
                       if (spec.gradient)
                           header->SetGradient(spec.first, spec.second);
                       if (spec.font)
                           header->SetTextFont(spec.font);
                       header->SetTextColor(spec.colour);
                       header->SetText(spec.text);
                   });
}

// The driver status panel's info text for a number of outdated drivers (0: the all-current text).
QImage RenderInfoControl(int outdated, bool everyText)
{
    const QSize size = DialogUnitsToPixels(QSize(378, 55));
    return Compose(
        size, Plain(Qt::white),
        [&](QWidget& host)
        {
            auto* info = new CStaticInfoControl(&host);
            info->setGeometry(QRect(QPoint(), size));
            // With nothing outdated only the body text and the picture are given; no count and no
            // other parts.
            if (outdated == 0)
            {
                info->SetInfo({}, {}, S(664), {}, {}, PictureId::WarningTriangle, {});
                return;
            }
            const QString count = QString::number(outdated);
            const int digits = int(count.size());
            const int blanks = digits + (digits == 2 ? 1 : digits == 3 ? 2 : 0);
            const QString lead = S(767);
            // The ending is the singular string only for exactly one driver; every other count
            // takes the plural string.
            const QString body = lead + QString(blanks, QLatin1Char(' ')) + S(outdated == 1 ? 768 : 769);
            // everyText fills the title and footer text parts as well; otherwise only the parts
            // the program fills are given and the others are left empty.
            if (everyText)
                info->SetInfo(S(629), lead, body, S(787), S(693), PictureId::WarningTriangle, count);
            else
                info->SetInfo(S(771), lead, body, S(772), {}, PictureId::WarningTriangle, count);
        });
}

// The three link looks AddHeaders shows: plain, with the pointer over it, and in a font without
// underline.
enum class LinkLook
{
    Normal,
    Hover,
    PlainFont,
};

QImage RenderHyperLink(LinkLook look)
{
    return Compose(QSize(180, 30), Plain(Qt::white),
                   [look](QWidget& host)
                   {
                       auto* link = new CHyperLink(&host);
                       link->setGeometry(10, 5, 160, 20);
                       // Only PlainFont gets the font without underline; Normal and Hover both use
                       // the underlined font.
                       link->setFont(look == LinkLook::PlainFont ? *SharedFonts::SegoeUI_15_500()
                                                                 : *SharedFonts::SegoeUI_15_500_Underlined());
                       link->SetText(QStringLiteral("Privacy Policy"));
                       link->SetURL(QStringLiteral("https://www.brenvik.example/de/privacy"));
                       if (look == LinkLook::Hover)
                       {
                           // The pointer enters the link and rests over its text.
                           link->setAttribute(Qt::WA_UnderMouse, true);
                           // Local and window positions (20, 10) lie over the link's text; the
                           // third argument is the screen position. Sending the event after
                           // setting WA_UnderMouse makes both the attribute and the event tell the
                           // link the pointer is on it.
                           QEnterEvent enter(QPointF(20, 10), QPointF(20, 10), QPointF(30, 15));
                           QCoreApplication::sendEvent(link, &enter);
                       }
                   });
}

// Draws one bitmap over a client area of the given size at the given scroll position. The canvas
// starts transparent, so whatever the drawing leaves unpainted shows as the index page's
// checkerboard.
QImage RenderImageDraw(int id, QSize client, QPoint scroll)
{
    return Canvas(client, Qt::transparent,
                  [=](QPainter& painter)
                  {
                      CImageDraw draw;
                      draw.LoadBitmap(id);
                      draw.Draw(painter, client, scroll);
                  });
}

// The splash dialog's size in dialog units is converted to pixels, and its bitmap is drawn through
// CImageDraw behind the version label.
QImage RenderSplash()
{
    const QSize size = DialogUnitsToPixels(QSize(333, 153));
    return Compose(size, ImageDrawOf(PictureId::Splash96),
                   [](QWidget& host)
                   {
                       // SetTextFont takes a pointer, so the font is static to keep it valid for
                       // as long as the label may use it, beyond the end of this lambda.
                       static const QFont font = SharedFonts::MakeFont(15, 900);
                       CFileVersionInfo version;
                       // The version is read from the running executable's own file.
                       version.Create(QCoreApplication::applicationFilePath());
                       auto* label = new CTransparentStatic2(&host);
                       label->setGeometry(DialogUnitsToPixels(QRect(7, 141, 73, 10)));
                       label->SetTextFont(&font);
                       label->SetTextColor(QColor(128, 128, 128));
                       // The version line is the label string, a space and the product version
                       // string.
                       label->SetText(S(719) + QLatin1Char(' ') + version.GetProductVersionString());
                   });
}

// ---- visual style -----------------------------------------------------------------------------------------

using CaptionButton = CDriverStyle::CaptionButton;

// A mid blue-grey that stands apart from the caption and frame pictures, so where they stop is
// visible.
const QColor kDesktop(90, 110, 130);

// The list is close first and minimise second, each unfocused and not pushed; RenderCaption picks
// a button by that index (0 close, 1 minimise).
QList<CaptionButton> CaptionButtons(const CDriverStyle& style, int width)
{
    QList<CaptionButton> buttons{{CaptionButton::Close, {}, false, false},
                                 {CaptionButton::Minimize, {}, false, false}};
    // Lays the buttons out for a caption of the given width and the style's caption height.
    style.LayoutCaptionButtons(QRect(0, 0, width, CDriverStyle::kCaptionHeight), buttons, nullptr);
    return buttons;
}

// The caption with the close (0) or minimise (1) button in a state: 0 none, 1 pointer over it, 2 pressed.
QImage RenderCaption(int button, int state, bool active)
{
    CDriverStyle style;
    QWidget window;
    // An inactive window is told so through OnNcActivate on a scratch widget before anything is
    // laid out or drawn.
    if (!active)
        style.OnNcActivate(&window, false);
    // Laid out for 800 pixels, the same width as the canvas.
    QList<CaptionButton> buttons = CaptionButtons(style, 800);
    if (state > 0)
    {
        buttons[button].focused = true;
        buttons[button].pushed = state == 2;
    }
    return Canvas(QSize(800, CDriverStyle::kCaptionHeight), kDesktop,
                  [&](QPainter& painter)
                  { style.DrawCaptionBar(painter, QRect(0, 0, 800, 26), Qt::WindowNoState, buttons); });
}

// The client area is inset 10 pixels left, right and bottom and starts below the caption: 620 wide
// and 480 - caption height - 10 high.
QImage RenderFrame()
{
    CDriverStyle style;
    QWidget window;
    window.resize(640, 480);
    const QRect client(10, CDriverStyle::kCaptionHeight, 620, 480 - CDriverStyle::kCaptionHeight - 10);
    const QList<CaptionButton> buttons = CaptionButtons(style, 640);
    return Canvas(window.size(), kDesktop,
                  [&](QPainter& painter)
                  {
                      // Hatched and labelled before the frame is drawn, so that if the frame draws
                      // into the client area the hatching is covered there.
                      Hatch(painter, client);
                      Note(painter, client, QStringLiteral("client area (left alone by the frame)"),
                           DT_CENTER | DT_VCENTER | DT_SINGLELINE);
                      style.DrawFrameCaption(&window, &painter, client, buttons);
                  });
}

// One row of 44 pixels per bar kind, 10 of them gap: with seven kinds the canvas is 10 + 7 x 44 =
// 318 high.
QImage RenderBars()
{
    using Kind = CDriverStyle::BarKind;
    const struct
    {
        Kind kind;
        const char* name;
    } bars[] = {
        {Kind::PopupMenuBar, "popup menu bar"},
        {Kind::StatusBar, "status bar (nothing)"},
        {Kind::OutlookBarPane, "Outlook bar pane"},
        {Kind::OutlookBar, "Outlook bar"},
        {Kind::ToolBar, "tool bar"},
        {Kind::MenuBar, "menu bar"},
        {Kind::Other, "any other bar"},
    };
    constexpr int kRow = 44;
    CDriverStyle style;
    return Canvas(QSize(560, 10 + kRow * int(std::size(bars))), Qt::white,
                  [&](QPainter& painter)
                  {
                      int y = 10;
                      for (const auto& bar : bars)
                      {
                          const QRect area(180, y, 370, kRow - 10);
                          Note(painter, QRect(10, y, 170, kRow - 10), QString::fromLatin1(bar.name));
                          // A thin outline just outside the bar shows its extent whatever it fills.
                          painter.setPen(QColor(120, 120, 120));
                          painter.drawRect(area.adjusted(-1, -1, 0, 0));
                          // Hatching under each bar shows which kinds draw nothing: their area
                          // stays hatched.
                          Hatch(painter, area);
                          // The style fills the bar's area as it would in the program, over the
                          // hatching.
                          style.OnFillBarBackground(painter, area, bar.kind);
                          y += kRow;
                      }
                  });
}

// A tool bar with a gripper and its buttons' text colours, a menu bar, an Outlook bar and a vertical gripper.
QImage RenderToolBars()
{
    using Kind = CDriverStyle::ButtonKind;
    using Button = CDriverStyle::ToolbarButton;
    CDriverStyle style;
    const QFont font = SharedFonts::MakeFont(15, 400);
    // Draws a centred caption in the given colour; each bar's loop uses it with the text colour
    // the style returns for the button and state.
    const auto label = [&](QPainter& painter, const QRect& rect, const QString& text, const QColor& colour)
    {
        painter.setFont(font);
        painter.setPen(colour);
        WinText::Draw(painter, text, rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    };
    return Canvas(
        QSize(640, 230), Qt::white,
        [&](QPainter& painter)
        {
            // Tool bar: gripper, then a button per state; no hot or pressed frame is drawn.
            const QRect toolBar(10, 10, 620, 40);
            style.OnFillBarBackground(painter, toolBar, CDriverStyle::BarKind::ToolBar);
            style.OnDrawBarGripper(painter, QRect(10, 10, 12, 40), true);
            const struct
            {
                const char* text;
                Button button;
                int state;
            } tools[] = {
                {"normal", {Kind::ToolbarButton, false, false}, CDriverStyle::ButtonNormal},
                {"pressed", {Kind::ToolbarButton, false, false}, CDriverStyle::ButtonPressed},
                {"highlighted", {Kind::ToolbarButton, false, false}, CDriverStyle::ButtonHighlighted},
                {"disabled", {Kind::ToolbarButton, true, false}, CDriverStyle::ButtonNormal},
                {"disabled, highl.", {Kind::ToolbarButton, true, false}, CDriverStyle::ButtonHighlighted},
            };
            // Buttons step 120 pixels from x = 30, each 118 wide: the fifth starts at 510 and ends
            // at 628, inside the 630 edge of the bar.
            int x = 30;
            for (const auto& tool : tools)
            {
                const QRect rect(x, 12, 118, 36);
                // The frame is drawn before the caption so that the text stays on top of any frame
                // the style draws.
                style.OnHighlightButtonFrame(painter, rect, tool.button, tool.state);
                label(painter, rect, QString::fromLatin1(tool.text),
                      style.GetToolbarButtonTextColor(tool.button, tool.state));
                x += 120;
            }

            // Menu bar: the text is white once a button is hot, pressed or open.
            const QRect menuBar(10, 60, 620, 40);
            style.OnFillBarBackground(painter, menuBar, CDriverStyle::BarKind::MenuBar);
            const struct
            {
                const char* text;
                Button button;
                int state;
            } menus[] = {
                {"normal", {Kind::MenuBarButton, false, false}, CDriverStyle::ButtonNormal},
                {"highlighted", {Kind::MenuBarButton, false, false}, CDriverStyle::ButtonHighlighted},
                {"pressed", {Kind::MenuBarButton, false, false}, CDriverStyle::ButtonPressed},
                {"open", {Kind::MenuBarButton, false, true}, CDriverStyle::ButtonNormal},
            };
            // Four menu captions, 150 pixels apart and 140 wide: the last spans 480 to 620.
            x = 30;
            for (const auto& menu : menus)
            {
                label(painter, QRect(x, 62, 140, 36), QString::fromLatin1(menu.text),
                      style.GetToolbarButtonTextColor(menu.button, menu.state));
                x += 150;
            }

            // Outlook bar: its buttons' text is always the same blue.
            const QRect outlook(10, 110, 620, 40);
            style.OnFillBarBackground(painter, outlook, CDriverStyle::BarKind::OutlookBar);
            x = 30;
            // States 0, 1 and 2, one caption each, 200 pixels apart.
            for (int state : {0, 1, 2})
            {
                label(painter, QRect(x, 112, 180, 36), QStringLiteral("Outlook button, state %1").arg(state),
                      style.GetToolbarButtonTextColor({Kind::OutlookButton, false, false}, state));
                x += 200;
            }

            // A vertical bar gets no gripper.
            const QRect vertical(10, 160, 40, 60);
            style.OnFillBarBackground(painter, vertical, CDriverStyle::BarKind::ToolBar);
            // Drawn with false for the vertical bar, unlike the true passed for the horizontal bar
            // above.
            style.OnDrawBarGripper(painter, vertical, false);
            Note(painter, QRect(60, 160, 570, 60),
                 QStringLiteral("vertical tool bar: no gripper; tool bar buttons get no hot or "
                                "pressed frame"));
        });
}

// A popup menu on the desktop colour: background, border, two items, a separator and two more
// items, each item 26 pixels high.
QImage RenderMenu()
{
    using Kind = CDriverStyle::ButtonKind;
    CDriverStyle style;
    const QFont font = SharedFonts::MakeFont(15, 400);
    return Canvas(
        QSize(280, 150), kDesktop,
        [&](QPainter& painter)
        {
            const QRect menu(10, 10, 260, 130);
            style.OnFillBarBackground(painter, menu, CDriverStyle::BarKind::PopupMenuBar);
            style.OnDrawMenuBorder(painter, menu);
            painter.setFont(font);
            // The highlight frame is drawn only for a highlighted item; the text colour comes from
            // the style for every item, disabled or not, and the text is inset 24 pixels from the
            // item's left edge.
            const auto item = [&](int y, const QString& text, bool highlighted, bool disabled)
            {
                const QRect rect(13, y, 254, 26);
                const CDriverStyle::ToolbarButton button{Kind::PopupMenuButton, disabled, false};
                const int state = highlighted ? CDriverStyle::ButtonHighlighted : CDriverStyle::ButtonNormal;
                if (highlighted)
                    style.OnHighlightButtonFrame(painter, rect, button, state);
                painter.setPen(style.GetToolbarButtonTextColor(button, state));
                WinText::Draw(painter, text, rect.adjusted(24, 0, 0, 0),
                              DT_LEFT | DT_VCENTER | DT_SINGLELINE);
            };
            // Items start at y = 14, 42, 80 and 108; the separator takes the 8 pixels at y = 70
            // between the second and third.
            item(14, S(795), false, false);
            item(42, S(794), true, false);
            style.OnDrawSeparator(painter, QRect(13, 70, 254, 8), CDriverStyle::BarKind::PopupMenuBar, true);
            item(80, S(739), false, false);
            item(108, S(793), false, true);
        });
}

// The canvas is filled with the style's bar face colour so whatever the tab drawing leaves alone
// shows in that colour.
QImage RenderTabs()
{
    CDriverStyle style;
    return Canvas(QSize(520, 200), CDriverStyle::BarFaceBrushColour(),
                  [&](QPainter& painter)
                  {
                      // The home view's tab window: tab area, the page with its border, then three tabs over
                      // them, the last one active.
                      style.OnEraseTabsArea(painter, QRect(0, 0, 520, 33));
                      painter.fillRect(QRect(0, 33, 520, 67), Qt::white);
                      // The page's border is drawn after its white fill and before the tabs, so
                      // the tabs are drawn over the border.
                      style.OnDrawTabBorder(painter, QRect(0, 33, 520, 67), Qt::white);
                      const int captions[] = {784, 783, 782};
                      // Three tabs 130 pixels wide starting at x = 4, 134 and 264; only the last,
                      // index 2, is drawn active.
                      for (int i = 0; i < 3; ++i)
                          style.OnDrawTab(painter, QRect(4 + i * 130, 0, 130, 33), i, i == 2, S(captions[i]));
                      // The border operation with a visible colour: the top edge is hidden except its
                      // corners.
                      style.OnDrawTabBorder(painter, QRect(20, 120, 480, 60),
                                            CDriverStyle::DarkShadowColour());
                      Note(painter, QRect(30, 130, 460, 40),
                           QStringLiteral("tab border in a dark colour: its top edge is hidden"),
                           DT_CENTER | DT_VCENTER | DT_SINGLELINE);
                  });
}

// A result tab bar whose active tab is a given rectangle.
class ActiveTabBar : public QWidget, public IResultTabBar
{
public:
    explicit ActiveTabBar(QRect active) : m_active(active) {}
    // An exact comparison: a rectangle that differs by a single pixel in position or size is not
    // the active tab.
    bool IsActiveTabRect(const QRect& tabRect) const override { return tabRect == m_active; }

private:
    // The rectangle reported as active.
    QRect m_active;
};

// The bar is registered for the time of the drawing only, then the one registered before is put
// back. The previous value is held in a QPointer, so if that widget is destroyed meanwhile, null
// is restored instead of a dangling pointer.
QImage RenderOutlookTabs()
{
    CDriverStyle style;
    const QRect tabs[] = {QRect(5, 5, 190, 30), QRect(200, 5, 190, 30), QRect(395, 5, 190, 30)};
    const int captions[] = {629, 630, 631};
    ActiveTabBar bar(tabs[0]);
    const QPointer<QWidget> previous = GetResultTabBar();
    // Must be set before Canvas runs, as the style consults the registered bar while drawing each
    // tab.
    SetResultTabBar(&bar);
    QImage image = Canvas(QSize(590, 40), CDriverStyle::OutlookBarColour(),
                          [&](QPainter& painter)
                          {
                              for (int i = 0; i < 3; ++i)
                              {
                                  // The fill returns the colour the caption is written in.
                                  const QColor colour = style.OnFillOutlookTab(painter, tabs[i]);
                                  // The border call hands back a font, which is put back on the
                                  // painter once the caption is drawn, so each tab starts from the
                                  // same font.
                                  const QFont before =
                                      style.OnDrawOutlookTabBorder(painter, tabs[i], false, false);
                                  painter.setPen(colour);
                                  // The caption starts 22 pixels in from the tab's left edge and
                                  // is cut with an ellipsis if it is too long.
                                  WinText::Draw(painter, S(captions[i]), tabs[i].adjusted(22, 0, 0, 0),
                                                DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
                                  painter.setFont(before);
                              }
                          });
    // Put back after Canvas has returned, before the local bar goes out of scope.
    SetResultTabBar(previous);
    return image;
}

// Four rows of 60 pixels below a 30-pixel heading: 30 + 4 x 60 = 270 high. Each row holds the off
// and on buttons at x = 150 and 280.
QImage RenderRadioButtons()
{
    CDriverStyle style;
    const struct
    {
        const char* name;
        bool highlighted, pressed, enabled;
    } rows[] = {
        {"normal", false, false, true},
        {"highlighted", true, false, true},
        {"pressed", true, true, true},
        {"disabled", false, false, false},
    };
    constexpr int kMagnify = 4;
    return Canvas(QSize(420, 30 + 60 * int(std::size(rows))), Qt::white,
                  [&](QPainter& painter)
                  {
                      Note(painter, QRect(150, 5, 120, 20), QStringLiteral("off"));
                      Note(painter, QRect(280, 5, 120, 20), QStringLiteral("on"));
                      int y = 30;
                      for (const auto& row : rows)
                      {
                          Note(painter, QRect(10, y, 130, 56), QString::fromLatin1(row.name));
                          for (int on = 0; on < 2; ++on)
                          {
                              // Each button is drawn alone on a white 13 x 13 image, at the size
                              // the style is asked to fill.
                              QImage radio(13, 13, QImage::Format_ARGB32_Premultiplied);
                              radio.fill(Qt::white);
                              QPainter radioPainter(&radio);
                              style.OnDrawRadioButton(radioPainter, radio.rect(), on == 1, row.highlighted,
                                                      row.pressed, row.enabled);
                              radioPainter.end();
                              const int x = 150 + on * 130;
                              painter.drawImage(QPoint(x, y + 20), radio);
                              // The same image is also drawn four times larger, 52 x 52, 25 pixels
                              // to the right; FastTransformation repeats pixels without smoothing,
                              // so each original pixel stays a sharp 4 x 4 block.
                              painter.drawImage(QPoint(x + 25, y),
                                                radio.scaled(radio.size() * kMagnify, Qt::IgnoreAspectRatio,
                                                             Qt::FastTransformation));
                          }
                          y += 60;
                      }
                  });
}

// Stock widgets drawn through the style: a tab window, a tool bar and radio buttons.
QImage RenderStockWidgets()
{
    const auto style = std::make_unique<CDriverStyle>();
    QWidget container;
    container.resize(540, 300);
    container.setAutoFillBackground(true);
    // The style's standard palette on the container, so its background is filled in the style's
    // colours.
    container.setPalette(style->standardPalette());

    auto* tabs = new QTabWidget(&container);
    tabs->setGeometry(10, 10, 520, 160);
    for (int caption : {784, 783, 782})
    {
        auto* page = new QLabel(S(caption), tabs);
        page->setAlignment(Qt::AlignCenter);
        tabs->addTab(page, S(caption));
    }
    // The last of the three tabs is made current.
    tabs->setCurrentIndex(2);

    auto* toolBar = new QToolBar(&container);
    toolBar->setGeometry(10, 180, 520, 40);
    toolBar->addAction(S(793));
    // The middle action is disabled, so the tool bar shows an enabled and a disabled action.
    toolBar->addAction(S(794))->setEnabled(false);
    toolBar->addSeparator();
    toolBar->addAction(S(795));

    auto* ask = new QRadioButton(S(685), &container);
    ask->setGeometry(10, 230, 520, 24);
    ask->setChecked(true);
    auto* automatic = new QRadioButton(S(686), &container);
    automatic->setGeometry(10, 260, 520, 24);

    // The style is set at the end, after every child exists, because setting a widget's style does
    // not reach its children; each child gets the style and its palette one by one below.
    container.setStyle(style.get());
    for (QWidget* child : container.findChildren<QWidget*>())
    {
        child->setStyle(style.get());
        child->setPalette(style->standardPalette());
    }
    return Grab(container);
}

// ---- pie chart --------------------------------------------------------------------------------------------

CPieChartWnd::Slice MakeSlice(const QString& label, float share, const QColor& base, bool highlighted = false)
{
    CPieChartWnd::Slice slice;
    slice.label = label;
    slice.share = share;
    slice.sweepAngle = share * 360;
    slice.colour1 = CPieChartWnd::Lighten(base, 110);
    slice.colour2 = base;
    slice.colour3 = base.darker(130);
    slice.highlighted = highlighted;
    return slice;
}

// What one chart shows: its style, the title box, percentage labels, whether the red slice is
// highlighted, and how many slices are added beyond four.
struct ChartSpec
{
    int style = 2;
    bool title = false;
    bool percentages = false;
    bool highlight = false;
    int extraSlices = 0;
};

// The size is given at 96 DPI and scaled; 520 x 260 becomes 780 x 390 at a factor of 1.5.
QImage RenderPieChart(const ChartSpec& spec)
{
    // a size given at 96 DPI, scaled as the program scales its layout
    const QSize size(DpiScaler::ScaleX(520), DpiScaler::ScaleY(260));
    return Compose(size, Plain(Qt::white),
                   [&](QWidget& host)
                   {
                       auto* chart = new CPieChartWnd(&host);
                       chart->SetChartStyle(spec.style);
                       chart->SetLegendFont(SharedFonts::ResolvedFamily(), CPieChartWnd::FontStyleRegular);
                       chart->SetTitleFont(SharedFonts::ResolvedFamily(), CPieChartWnd::FontStyleBold);
                       // The first slice starts at -90 degrees, the chart tilted by 50.
                       chart->SetStartAngle(-90);
                       chart->SetTiltAngle(50);
                       // The gradient colours are set only together with the title.
                       if (spec.title)
                       {
                           chart->SetTitleFlag(true);
                           chart->SetGradientColours(QColor(231, 237, 246), Qt::white);
                       }
                       chart->SetPercentageLabels(spec.percentages);
                       // Four slices plus the extra ones: with 8 extra, 12 slices of 1/12 each.
                       const int parts = 4 + spec.extraSlices;
                       // Without extra slices, four fixed shares are used that add up to 1 (0.55 +
                       // 0.25 + 0.12 + 0.08); only the red one can be highlighted.
                       if (spec.extraSlices == 0)
                       {
                           chart->AddSlice(MakeSlice(S(631), 0.55f, QColor(102, 149, 71)));
                           chart->AddSlice(MakeSlice(S(629), 0.25f, QColor(153, 74, 74), spec.highlight));
                           chart->AddSlice(MakeSlice(S(630), 0.12f, QColor(143, 131, 69)));
                           chart->AddSlice(MakeSlice(S(621), 0.08f, QColor(67, 119, 144)));
                       }
                       else
                       {
                           // Each slice gets an equal share and a hue spread evenly round the
                           // circle: with 12 slices, slice i gets hue 30 x i.
                           for (int i = 0; i < parts; ++i)
                               chart->AddSlice(MakeSlice(QStringLiteral("%1 %2").arg(S(791)).arg(i + 1),
                                                         1.0f / float(parts),
                                                         QColor::fromHsv((i * 360 / parts) % 360, 150, 190)));
                       }
                       // Create comes after every slice has been added, and is given the host's
                       // whole area.
                       chart->Create(S(782), QRect(QPoint(), size), &host, 1);
                   });
}

// ---- the catalogue ----------------------------------------------------------------------------------------

class Catalogue
{
public:
    void Section(const QString& name) { m_section = name; }
    void Add(const QString& fileName, const QString& caption, std::function<QImage()> render)
    {
        // The render function is stored and not called; drawing happens only when WriteGallery
        // runs the list.
        m_items.push_back({m_section, fileName, caption, std::move(render)});
    }
    // Moves the list out; the catalogue is left with no items.
    std::vector<Item> Take() { return std::move(m_items); }

private:
    QString m_section;
    std::vector<Item> m_items;
};

// The shared fonts, image sets and drawing functions come first, followed by every listed picture
// and the two icons at five sizes each.
void AddSharedResources(Catalogue& c)
{
    c.Section(QStringLiteral("Shared fonts, pictures and panels"));
    c.Add(QStringLiteral("fonts.png"), QStringLiteral("The sixteen shared fonts (cell height/weight)"),
          RenderFontSheet);
    c.Add(QStringLiteral("imagesets.png"),
          QStringLiteral("The shared image sets by index (hatched: transparent parts)"), RenderImageSets);
    c.Add(
        QStringLiteral("drawing-gradient.png"),
        QStringLiteral("The 64-band vertical gradient (first colour at the bottom): black to white, the tool "
                       "bar's greys, red to the Outlook blue"),
        RenderGradientBands);
    c.Add(QStringLiteral("drawing-roundedbox.png"),
          QStringLiteral("DrawRoundedGradientBox without border: the whole rectangle, square corners"),
          [] { return RenderBox(Box::Gradient); });
    c.Add(QStringLiteral("drawing-roundedbox-border.png"),
          QStringLiteral("DrawRoundedGradientBox with border: 2-pixel grey outline, rounded 20 x 20"),
          [] { return RenderBox(Box::GradientWithBorder); });
    c.Add(QStringLiteral("drawing-whitebox.png"), QStringLiteral("DrawWhiteRoundedBox"),
          [] { return RenderBox(Box::White); });
    c.Add(QStringLiteral("drawing-whitebox-border.png"), QStringLiteral("DrawWhiteRoundedBoxWithBorder"),
          [] { return RenderBox(Box::WhiteWithBorder); });

    c.Section(QStringLiteral("Pictures (LoadImageResource, as loaded)"));
    for (const PictureRow& row : kPictures)
    {
        // A copy of the id is captured; the table row itself is not kept by the render function.
        const int id = row.id;
        c.Add(QStringLiteral("picture-%1.png").arg(id), QStringLiteral("%1: %2").arg(id).arg(row.name),
              [id] { return LoadImageResource(id); });
    }
    // Two icons at five sides each make ten items; each is drawn from the icon's pixmap at that
    // side length.
    for (int id : {PictureId::ProgramIcon, PictureId::TrayIcon})
    {
        for (int side : {16, 24, 32, 48, 256})
        {
            c.Add(QStringLiteral("icon-%1-%2.png").arg(id).arg(side),
                  QStringLiteral("icon %1 (%2), %3 x %3")
                      .arg(id)
                      .arg(id == PictureId::ProgramIcon ? QStringLiteral("program") : QStringLiteral("tray"))
                      .arg(side),
                  [id, side] { return LoadIconResource(id).pixmap(QSize(side, side)).toImage(); });
        }
    }
}

// Twelve specs times four states make 48 items, plus the selected look of type 0 and the two bars.
void AddButtons(Catalogue& c)
{
    c.Section(QStringLiteral("CTransparentButton"));
    for (const ButtonSpec& spec : ButtonSpecs())
    {
        for (const StateRow& state : kStates)
        {
            c.Add(QStringLiteral("button-%1-%2.png").arg(spec.name, QString::fromLatin1(state.name)),
                  spec.description + QStringLiteral("; ") + QString::fromLatin1(state.caption),
                  [spec, state = state.state] { return RenderButton(spec, state); });
        }
        // Only the navigation spec, type 0, gets a selected picture too.
        if (spec.type == 0)
        {
            c.Add(QStringLiteral("button-type0-selected.png"),
                  spec.description + QStringLiteral("; selected (checked: drawn hot)"),
                  [spec] { return RenderButton(spec, ButtonState::Selected); });
        }
    }
    c.Add(QStringLiteral("navigationbar.png"),
          QStringLiteral("The five navigation buttons on the navigation background: \"Startseite\" selected, "
                         "\"Scan-Ergebnisse\" hot"),
          RenderNavigationBar);
    c.Add(
        QStringLiteral("topbar.png"),
        QStringLiteral("The scan button on the header picture of the display's DPI, as the top bar draws it"),
        RenderTopBar);
}

// Each table row becomes one message box; the boxes that follow build their texts from several
// strings.
void AddMessageBoxes(Catalogue& c)
{
    c.Section(QStringLiteral("CMessageBox (client area; the desktop draws the caption)"));
    const struct
    {
        const char* file;
        int style;
        int text;
        int caption;
        const char* description;
    } boxes[] = {
        {"messagebox-style0.png", 0, 616, 766, "style 0, a plain message: \"OK\""},
        {"messagebox-style0-long.png", 0, 602, 766,
         "style 0 with a text of two long lines: wrapped into the pane's three lines, the box keeps its "
         "size"},
        {"messagebox-style6.png", 6, 747, 766, "style 6, the connection failure: \"OK\" only"},
        {"messagebox-style0x24.png", 0x24, 606, 766,
         "style 0x24, the Yes/No question: \"Ja\" left of \"Nein\""},
        {"messagebox-style8.png", 8, 663, 665,
         "style 8, the new-version offer: \"Herunterladen\" and \"&Abbrechen\""},
    };
    for (const auto& box : boxes)
    {
        // The row's numbers are copied out, because the table is local to this function and the
        // render functions run after it has returned.
        const int style = box.style, text = box.text, caption = box.caption;
        c.Add(QString::fromLatin1(box.file),
              QString::fromUtf8(box.description) + QStringLiteral("; title \"") + S(caption) +
                  QLatin1Char('"'),
              [style, text, caption] { return RenderMessageBox(style, S(text), S(caption)); });
    }
    c.Add(QStringLiteral("messagebox-style0-notbackedup.png"),
          QStringLiteral("style 0 at the end of a download run whose backups and downloads failed: fifteen "
                         "drivers not backed up and the count of the rest, then the packages not kept"),
          []
          {
              const QString reasons[] = {S(981), S(982), S(983), S(984), S(985),
                                         S(986), S(987), S(988), S(966), S(967)};
              QString text = S(980);
              for (int i = 0; i < 15; ++i)
                  text += QStringLiteral("\nRealtek PCIe GbE Family Controller #%1: ").arg(i + 1) +
                          reasons[i % 10];
              // The '%d' in the string is replaced with 4 before it is appended.
              text += QLatin1Char('\n') + S(963).replace(QLatin1String("%d"), QStringLiteral("4"));
              text += QStringLiteral("\n\n") + S(962);
              for (const int reason : {964, 965, 968, 971})
                  text += QStringLiteral("\nNVIDIA GeForce RTX 3060 Ti: ") + S(reason);
              return RenderMessageBox(0, text, S(766));
          });
    c.Add(QStringLiteral("messagebox-style0-unreadable.png"),
          QStringLiteral("style 0 with the unreadable machine description: the German reason and the file"),
          []
          {
              const QString path = QStringLiteral("/home/anna/Rechner/Abbilder/Werkstatt/machine.json");
              // ReplaceTwoPlaceholders fills the string's two placeholders with the reason and the
              // path.
              return RenderMessageBox(0, ReplaceTwoPlaceholders(S(1048), S(1031), path), S(766));
          });
    c.Add(QStringLiteral("messagebox-style0-settingsunread.png"),
          QStringLiteral("style 0 with a settings file that cannot be read at start: the reason, the defaults "
                         "and the file"),
          []
          {
              const QString path = QStringLiteral("/home/anna/.local/share/Brenvik Drivers/config.ini");
              return RenderMessageBox(0, ReplaceTwoPlaceholders(S(1047), S(1031), path), S(766));
          });
    c.Add(QStringLiteral("messagebox-style0-notdeleted.png"),
          QStringLiteral("style 0 after a \"Löschen\" of the restore page that stopped at an entry that "
                         "cannot go: the backup's path and the reason"),
          []
          {
              return RenderMessageBox(
                  0,
                  S(1040) +
                      QStringLiteral("\n/home/anna/.local/share/Brenvik Drivers/Backup/"
                                     "Realtek PCIe GbE Family Controller - 10.68.815.2023\n") +
                      S(1002),
                  S(766));
          });
    c.Add(QStringLiteral("messagebox-style0-ampersand.png"),
          QStringLiteral("style 0 naming a folder and a backup with \"&\" in their names: every \"&\" shows, "
                         "none underlines the next character"),
          []
          {
              return RenderMessageBox(0,
                                      S(1040) +
                                          QStringLiteral("\n/home/anna/Treiber & Tools/Sicherungen/"
                                                         "R&D Adapter - 1.0\n") +
                                          S(1002),
                                      S(766));
          });
    c.Add(QStringLiteral("messagebox-style0-notkept.png"),
          QStringLiteral("style 0 when the settings page refuses a proxy entry the settings file would not "
                         "give back as it is"),
          [] { return RenderMessageBox(0, S(1046) + QLatin1Char('\n') + S(1045), S(766)); });
    c.Add(QStringLiteral("messagebox-style0-logonpath.png"),
          QStringLiteral("style 0 when start at logon cannot register the program's path"),
          [] { return RenderMessageBox(0, S(1017) + QLatin1Char('\n') + S(1043), S(766)); });
    c.Add(QStringLiteral("messagebox-style0-longpath.png"),
          QStringLiteral(
              "style 0 with a file in a download folder of twelve long parts, wider than the screen: "
              "the box as wide as the screen, the path broken after its separators"),
          []
          {
              QString folder = QStringLiteral("/home/anna");
              for (int part = 1; part <= 12; ++part)
                  folder += QStringLiteral("/Treiberpakete-der-Werkstatt-Abteilung-%1").arg(part);
              return RenderMessageBox(
                  0, S(1018) + QLatin1Char('\n') + folder + QStringLiteral("/nvidia-grafiktreiber.exe\n") + S(1002),
                  S(766));
          });
    c.Add(
        QStringLiteral("messagebox-style0-marknotsaved.png"),
        QStringLiteral("style 0, an ignore mark that cannot be saved: the reason, what holds meanwhile, the "
                       "folder"),
        []
        {
            return RenderMessageBox(
                0,
                ReplaceTwoPlaceholders(S(1034), S(1004),
                                       QStringLiteral("/home/anna/.local/share/Brenvik Drivers")),
                S(766));
        });
    c.Add(QStringLiteral("messagebox-style0-notinstalled.png"),
          QStringLiteral("style 0 at the end of an install whose packages are gone"),
          []
          {
              return RenderMessageBox(0,
                                      S(1036) + QStringLiteral("\nNVIDIA GeForce RTX 3060 Ti: ") + S(1037) +
                                          QStringLiteral("\nRealtek PCIe GbE Family Controller: ") + S(970),
                                      S(766));
          });
    c.Add(QStringLiteral("messagebox-style0-answeredinpart.png"),
          QStringLiteral("style 0 after a scan the driver service answered in part: how many drivers were "
                         "not checked"),
          []
          {
              // Only the first placeholder gets a value, the count; the second is given an empty
              // string.
              return RenderMessageBox(0, ReplaceTwoPlaceholders(S(979), QStringLiteral("1479"), QString()),
                                      S(766));
          });
    c.Add(QStringLiteral("messagebox-style0-markleft.png"),
          QStringLiteral("style 0 after a scan answered whole whose mark of an earlier answer in part stays: "
                         "what every start shows until it goes, the file"),
          []
          {
              // The message is built by the data store from a record with an errno of EISDIR, so
              // the box shows what the program shows for that case.
              return RenderMessageBox(
                  0,
                  CDataStore::UncheckedMarkLeftMessage(
                      {QStringLiteral("/home/anna/.local/share/Brenvik Drivers/config.bin.unchecked"), EISDIR,
                       0, QString()}),
                  S(766));
          });
    c.Add(QStringLiteral("messagebox-style0-devicesnotlisted.png"),
          QStringLiteral("style 0, a machine whose device list cannot be had"),
          [] { return RenderMessageBox(0, S(1038), S(766)); });
}

// The labels all stand on the light gradient; each render function captures black by value.
void AddLabels(Catalogue& c)
{
    using L = CTransparentStatic2;
    const QColor black(0, 0, 0);
    c.Section(QStringLiteral("CTransparentStatic2 and CCustomStatic (on a light gradient to show the "
                             "parent through)"));
    c.Add(QStringLiteral("transparentstatic-left.png"), QStringLiteral("left-aligned, word-wrapped, 14/500"),
          [=] { return RenderTransparentStatic(L::SS_LEFT, S(680), nullptr, black, false); });
    c.Add(QStringLiteral("transparentstatic-center.png"),
          QStringLiteral("centred (SS_CENTER), word-wrapped, starts at the top"),
          [=] { return RenderTransparentStatic(L::SS_CENTER, S(680), nullptr, black, false); });
    c.Add(QStringLiteral("transparentstatic-right.png"), QStringLiteral("right-aligned (SS_RIGHT)"),
          [=] { return RenderTransparentStatic(L::SS_RIGHT, S(680), nullptr, black, false); });
    // The ellipsis style is given a one-line height of 24 so the shortening of the path shows.
    c.Add(QStringLiteral("transparentstatic-pathellipsis.png"),
          QStringLiteral("an ellipsis style: one line, the path's last part kept"),
          [=]
          {
              return RenderTransparentStatic(
                  L::SS_PATHELLIPSIS,
                  QStringLiteral("C:\\Users\\Anwender\\Documents\\Brenvik Drivers\\Backup\\Realtek PCIe GbE "
                                 "Family Controller"),
                  nullptr, black, false, QSize(300, 24));
          });
    c.Add(QStringLiteral("transparentstatic-gradient.png"),
          QStringLiteral("with its own gradient (grey at the bottom, white at the top), 18/900 in the scan "
                         "view's brown"),
          [=]
          {
              return RenderTransparentStatic(L::SS_LEFT, S(674), SharedFonts::SegoeUI_18_900(),
                                             QColor(157, 94, 47), true);
          });
    c.Add(QStringLiteral("customstatic-messagetext.png"),
          QStringLiteral(
              "CCustomStatic, the message box's text pane: 15/500, centred, a text with a line break"),
          RenderCustomStatic);
}

void AddHeaders(Catalogue& c)
{
    c.Section(QStringLiteral("CStaticGradientHeader"));
    // The scan time is fixed rather than read from the clock, so the picture is the same each time
    // it is rendered.
    const QString lastScan = S(645) + FormatScanStartTime(QDateTime(QDate(2024, 3, 5), QTime(15, 7)));
    const std::vector<std::tuple<QString, QString, HeaderSpec>> headers = {
        {QStringLiteral("gradientheader-lastscan.png"),
         QStringLiteral("no gradient: the last-scan line, 17/900 in RGB(45, 45, 45), over the parent"),
         {lastScan, {710, 20}, SharedFonts::SegoeUI_17_900(), QColor(45, 45, 45)}},
        {QStringLiteral("gradientheader-outdated.png"),
         QStringLiteral("no gradient: the headline with outdated drivers, 18/900 red"),
         {QStringLiteral("12 ") + S(648), {350, 20}, SharedFonts::SegoeUI_18_900(), QColor(153, 74, 74)}},
        {QStringLiteral("gradientheader-current.png"),
         QStringLiteral("no gradient: the headline with every driver current, 18/900 green"),
         {S(649), {350, 20}, SharedFonts::SegoeUI_18_900(), QColor(102, 149, 71)}},
        {QStringLiteral("gradientheader-multiline.png"),
         QStringLiteral("no gradient, the default 14/900: new lines only at the text's line break, each cut "
                        "with \"...\""),
         {S(786), {420, 40}, nullptr, QColor(0, 0, 0)}},
        {QStringLiteral("gradientheader-white.png"),
         QStringLiteral("white-to-white gradient, as the settings and restore views' headers: 18/900 grey"),
         {QStringLiteral("    ") + S(697),
          {400, 30},
          SharedFonts::SegoeUI_18_900(),
          QColor(65, 65, 65),
          true,
          Qt::white,
          Qt::white}},
        {QStringLiteral("gradientheader-gradient-ellipsis.png"),
         QStringLiteral("a coloured gradient: one line, vertically centred, cut with \"...\""),
         {S(786),
          {300, 30},
          SharedFonts::SegoeUI_14_900(),
          QColor(255, 255, 255),
          true,
          QColor(67, 119, 144),
          QColor(150, 190, 210)}},
    };
    // The element is copied into an init capture, since structured bindings cannot be captured
    // directly in a C++17 lambda.
    for (const auto& [file, caption, spec] : headers)
        c.Add(file, caption, [spec = spec] { return RenderHeader(spec); });

    c.Section(QStringLiteral("CStaticInfoControl (the driver status panel's info block)"));
    // Counts of 12, 1, 0 and 123 show two digits, the singular, the all-current text and three
    // digits.
    c.Add(QStringLiteral("infocontrol-outdated.png"),
          QStringLiteral(
              "12 outdated drivers: the count in bold after the lead (title and subtitle strings are "
              "not in the table: empty)"),
          [] { return RenderInfoControl(12, false); });
    c.Add(QStringLiteral("infocontrol-one.png"), QStringLiteral("1 outdated driver"),
          [] { return RenderInfoControl(1, false); });
    c.Add(QStringLiteral("infocontrol-current.png"),
          QStringLiteral("no outdated driver: no count, picture 5 pixels lower"),
          [] { return RenderInfoControl(0, false); });
    c.Add(QStringLiteral("infocontrol-alltexts.png"),
          QStringLiteral("every text part filled (the program leaves title and subtitle empty): the title is "
                         "drawn over the body and the subtitle over the footer, as they share their tops"),
          [] { return RenderInfoControl(123, true); });

    c.Section(QStringLiteral("CHyperLink"));
    c.Add(QStringLiteral("hyperlink-normal.png"),
          QStringLiteral("a link in 15/500 underlined, RGB(0, 0, 200)"),
          [] { return RenderHyperLink(LinkLook::Normal); });
    c.Add(QStringLiteral("hyperlink-hover.png"),
          QStringLiteral("the same with the pointer over it (the link has no hover look of its own)"),
          [] { return RenderHyperLink(LinkLook::Hover); });
    c.Add(QStringLiteral("hyperlink-plainfont.png"),
          QStringLiteral("a link given a font without underline: no underline"),
          [] { return RenderHyperLink(LinkLook::PlainFont); });

    c.Section(QStringLiteral("CImageDraw"));
    c.Add(QStringLiteral("imagedraw-header.png"),
          QStringLiteral("bitmap 210 over a client area of its own size"),
          [] { return RenderImageDraw(PictureId::Header96, QSize(791, 110), {}); });
    c.Add(QStringLiteral("imagedraw-stretched.png"),
          QStringLiteral("bitmap 210 stretched over the top bar's template size, without smoothing"),
          [] { return RenderImageDraw(PictureId::Header96, DialogUnitsToPixels(QSize(408, 55)), {}); });
    c.Add(
        QStringLiteral("imagedraw-scrolled.png"),
        QStringLiteral("bitmap 185 over a 188 x 300 client scrolled down by 86: the area grows to 188 x 386"),
        [] { return RenderImageDraw(PictureId::NavigationBackground, QSize(188, 300), QPoint(0, 86)); });
    c.Add(QStringLiteral("splash.png"),
          QStringLiteral("the splash: bitmap 804 drawn over the dialog with the grey version line on it"),
          RenderSplash);
}

// The caption in each button state, the frame, bars, menus, tabs, radio buttons and stock widgets,
// all through CDriverStyle.
void AddStyle(Catalogue& c)
{
    c.Section(QStringLiteral("CDriverStyle"));
    c.Add(QStringLiteral("style-caption.png"),
          QStringLiteral("caption bar (picture 132) with the close and minimise buttons, normal"),
          [] { return RenderCaption(0, 0, true); });
    c.Add(QStringLiteral("style-caption-close-hot.png"), QStringLiteral("caption, close button hot"),
          [] { return RenderCaption(0, 1, true); });
    c.Add(QStringLiteral("style-caption-close-pressed.png"), QStringLiteral("caption, close button pressed"),
          [] { return RenderCaption(0, 2, true); });
    c.Add(QStringLiteral("style-caption-minimize-hot.png"), QStringLiteral("caption, minimise button hot"),
          [] { return RenderCaption(1, 1, true); });
    c.Add(QStringLiteral("style-caption-minimize-pressed.png"),
          QStringLiteral("caption, minimise button pressed"), [] { return RenderCaption(1, 2, true); });
    // An inactive window with the close button pressed: the pressed state is set, and the picture
    // shows how the style draws it when inactive.
    c.Add(QStringLiteral("style-caption-inactive.png"),
          QStringLiteral("caption of an inactive window with the pointer on the close button: drawn normal"),
          [] { return RenderCaption(0, 2, false); });
    c.Add(QStringLiteral("style-frame.png"),
          QStringLiteral("the own-drawn caption and frame (picture 208) of a 640 x 480 window"), RenderFrame);
    c.Add(QStringLiteral("style-bars.png"),
          QStringLiteral("bar backgrounds by kind (hatched: nothing drawn)"), RenderBars);
    c.Add(QStringLiteral("style-toolbars.png"),
          QStringLiteral("tool bar with gripper and its buttons' text colours, menu bar, Outlook bar"),
          RenderToolBars);
    c.Add(QStringLiteral("style-menu.png"),
          QStringLiteral("popup menu: border, separator, highlighted and disabled items"), RenderMenu);
    c.Add(
        QStringLiteral("style-tabs.png"),
        QStringLiteral("the home view's tab window: white tab area, active tab boxed in dark red, the others "
                       "grey; the tab border"),
        RenderTabs);
    c.Add(QStringLiteral("style-outlooktabs.png"),
          QStringLiteral("the results view's Outlook-style tabs, the first active (marker 255)"),
          RenderOutlookTabs);
    c.Add(QStringLiteral("style-radio.png"),
          QStringLiteral("radio buttons off and on in each state, at their size and magnified 4 times"),
          RenderRadioButtons);
    c.Add(QStringLiteral("style-widgets.png"),
          QStringLiteral("stock widgets drawn through the style: tab window, tool bar, radio buttons"),
          RenderStockWidgets);
}

// Three styles with four slices, two charts with labels and a highlight, and one with twelve
// slices.
void AddPieCharts(Catalogue& c)
{
    c.Section(QStringLiteral("CPieChartWnd"));
    for (int style : {0, 1, 2})
    {
        c.Add(QStringLiteral("piechart-style%1.png").arg(style),
              QStringLiteral("style %1 with a legend of four slices").arg(style),
              [style] {
                  return RenderPieChart({style, false, false, false, 0});
              });
    }
    c.Add(QStringLiteral("piechart-style2-title.png"),
          QStringLiteral("style 2 with the title box, percentage labels and the red slice highlighted"),
          [] {
              return RenderPieChart({2, true, true, true, 0});
          });
    c.Add(QStringLiteral("piechart-style0-percentages.png"),
          QStringLiteral("style 0 with percentage labels and the red slice highlighted"),
          [] {
              return RenderPieChart({0, false, true, true, 0});
          });
    c.Add(QStringLiteral("piechart-scrolling-legend.png"),
          QStringLiteral(
              "style 1 with twelve slices: the legend is taller than the pie and gets its scroll bar"),
          [] {
              return RenderPieChart({1, false, false, false, 8});
          });
}

// ---- the main window's bars, the about box and the splash
// ---------------------------------------------------

enum class TopBarState
{
    Idle,
    Hot,
    Scanning,
    FirstScan,
};

// The broadcaster is a local one that no other code sends to. The bar's callback answers whether
// this is the first scan, and FirstScan and Scanning differ only in that answer.
QImage RenderTopView(TopBarState state)
{
    CGUIManager broadcaster; // the bar follows no real notifications here
    const bool firstScan = state == TopBarState::FirstScan;
    CTopView view(nullptr, &broadcaster, [firstScan] { return firstScan; });
    view.resize(CMainFrame::Layout().topBar.size());
    if (state == TopBarState::Hot)
        view.ScanButton()->SetHot(true);
    // Both scan states call OnScanStarted; the callback passed to the view is what tells them
    // apart.
    if (state == TopBarState::Scanning || state == TopBarState::FirstScan)
        view.OnScanStarted();
    return Grab(view);
}

enum class NavigationState
{
    Home,
    SettingsHot,
    Results,
    Scanning,
};

// Sized to the navigation bar of the main frame's layout and put in each state through the view's
// own calls.
QImage RenderLeftView(NavigationState state)
{
    CGUIManager broadcaster;
    CLeftView view(nullptr, &broadcaster);
    // the middle band of the main window
    view.resize(CMainFrame::Layout().navigationBar.size());
    switch (state)
    {
    case NavigationState::Home:
        break;
    case NavigationState::SettingsHot:
        view.ButtonOfView(kViewSettings)->SetHot(true);
        break;
    case NavigationState::Results:
        view.SetSelected(kViewResults);
        break;
    // Results is selected before the scan starts, so the scanning picture shows which button stays
    // selected.
    case NavigationState::Scanning:
        view.SetSelected(kViewResults);
        view.OnScanStarted();
        break;
    }
    return Grab(view);
}

enum class BottomBarState
{
    Normal,
    Hover,
    Pressed,
};

// Button 1 of the bar is highlighted for Hover and highlighted and held down for Pressed.
QImage RenderBottomBar(BottomBarState state)
{
    CGUIManager broadcaster;
    CBottomBar bar(nullptr, &broadcaster);
    bar.resize(CMainFrame::Layout().bottomBar.size());
    if (state == BottomBarState::Hover)
        bar.Button(1)->SetHighlighted(true);
    if (state == BottomBarState::Pressed)
    {
        bar.Button(1)->SetHighlighted(true);
        bar.Button(1)->setDown(true);
    }
    return Grab(bar);
}

// The three bars and an empty page pane in the main window's client area (800 x 560 at 96 DPI).
QImage RenderMainWindowBars()
{
    CGUIManager broadcaster;
    const CMainFrame::PartsLayout parts = CMainFrame::Layout();
    QWidget client;
    // setAutoFillBackground makes the client paint its own background where no bar covers it.
    client.resize(CMainFrame::ClientSize());
    client.setAutoFillBackground(true);
    auto* top = new CTopView(&client, &broadcaster, [] { return false; });
    top->setGeometry(parts.topBar);
    auto* left = new CLeftView(&client, &broadcaster);
    left->setGeometry(parts.navigationBar);
    auto* pane = new QLabel(
        QStringLiteral("page pane %1 x %2").arg(parts.pagePane.width()).arg(parts.pagePane.height()),
        &client);
    pane->setAlignment(Qt::AlignCenter);
    pane->setGeometry(parts.pagePane);
    pane->setStyleSheet(QStringLiteral("background: white; color: #999;"));
    auto* bottom = new CBottomBar(&client, &broadcaster);
    bottom->setGeometry(parts.bottomBar);
    return Grab(client);
}

// Both dialogs are grabbed as they are built, without being shown.
QImage RenderAbout()
{
    CAboutDialog about;
    return Grab(about);
}

QImage RenderSplashScreen()
{
    CSplashScreen splash;
    return Grab(splash);
}

// The window bars in context, then each bar on its own in several states, then the about box and
// the splash.
void AddWindows(Catalogue& c)
{
    c.Section(QStringLiteral("Main window bars, about box and splash"));
    c.Add(QStringLiteral("window-bars.png"),
          QStringLiteral("Top bar, navigation bar and bottom bar in the client area (800 x 560 at 96 DPI)"),
          RenderMainWindowBars);
    c.Add(QStringLiteral("topview-idle.png"), QStringLiteral("CTopView, no scan running: \"Scan starten\""),
          [] { return RenderTopView(TopBarState::Idle); });
    c.Add(QStringLiteral("topview-hot.png"), QStringLiteral("CTopView, pointer over the scan button"),
          [] { return RenderTopView(TopBarState::Hot); });
    c.Add(QStringLiteral("topview-scanning.png"),
          QStringLiteral("CTopView during a scan with a saved scan: \"Scan stoppen\", enabled"),
          [] { return RenderTopView(TopBarState::Scanning); });
    c.Add(QStringLiteral("topview-firstscan.png"),
          QStringLiteral("CTopView during the first scan (nothing saved): \"Scan stoppen\", disabled"),
          [] { return RenderTopView(TopBarState::FirstScan); });
    c.Add(QStringLiteral("leftview-home.png"), QStringLiteral("CLeftView at start: home selected"),
          [] { return RenderLeftView(NavigationState::Home); });
    c.Add(QStringLiteral("leftview-hot.png"),
          QStringLiteral("CLeftView: home selected, pointer over \"Einstellungen\""),
          [] { return RenderLeftView(NavigationState::SettingsHot); });
    c.Add(QStringLiteral("leftview-results.png"), QStringLiteral("CLeftView: results selected by the frame"),
          [] { return RenderLeftView(NavigationState::Results); });
    c.Add(QStringLiteral("leftview-scanning.png"),
          QStringLiteral("CLeftView during a scan: every button disabled (the selected one drawn hot)"),
          [] { return RenderLeftView(NavigationState::Scanning); });
    c.Add(QStringLiteral("bottombar-normal.png"),
          QStringLiteral("CBottomBar, the client area's width (800 pixels at 96 DPI)"),
          [] { return RenderBottomBar(BottomBarState::Normal); });
    c.Add(QStringLiteral("bottombar-hover.png"),
          QStringLiteral("CBottomBar, pointer over \"Online-Hilfe\": 14/900 underlined"),
          [] { return RenderBottomBar(BottomBarState::Hover); });
    c.Add(QStringLiteral("bottombar-pressed.png"),
          QStringLiteral("CBottomBar, \"Online-Hilfe\" pressed under the pointer: 15/500 underlined"),
          [] { return RenderBottomBar(BottomBarState::Pressed); });
    c.Add(QStringLiteral("about.png"), QStringLiteral("CAboutDialog"), RenderAbout);
    c.Add(QStringLiteral("splashscreen.png"), QStringLiteral("CSplashScreen at 96 DPI"), RenderSplashScreen);
}

// ---- the restore and settings pages
// ------------------------------------------------------------------------

// A store of its own on a temporary folder, so that the pages show the gallery's values and nothing of the
// user's.
struct PageStore
{
    // dir is declared before store, so the folder exists before the body runs, and the store is
    // destroyed before the temporary folder and everything in it is removed.
    PageStore()
    {
        StoreEnvironment env;
        // The store's data folder is inside the temporary folder, so nothing the store reads or
        // writes touches the user's own data.
        env.appDataFolder = dir.path() + QStringLiteral("/appdata");
        // Fixed operating-system facts, so the pages do not depend on the machine that draws them.
        env.os = std::make_shared<platform::OsFactsQueries>(platform::OsFacts::Windows10Pro64());
        store = std::make_unique<CDataStore>(std::move(env));
    }
    // Removed with its contents when the PageStore is destroyed.
    QTemporaryDir dir;
    std::unique_ptr<CDataStore> store;
};

// The folders of the sample user whose home the pictures show: made below a temporary folder (root), and
// shown as they would be on her computer, root left out ("/home/anna/..."), with fixed times; nothing of the
// temporary folder, the clock or the account of the computer that draws them.
class SampleHome
{
public:
    // Makes the home's folders (paths inside it).
    void Make(const std::vector<QString>& folders) const
    {
        // mkpath makes any missing parent folders, so nested entries such as 'Downloads/x' need no
        // separate parent.
        for (const QString& folder : folders)
            QDir().mkpath(Home() + QLatin1Char('/') + folder);
        // every folder, after all were made: a folder's time changes as its entries are made
        const QDateTime time(QDate(2024, 6, 17), QTime(9, 12));
        // Both the access and modification times get the same fixed moment; the nanoseconds are
        // zero.
        const timespec times[2] = {{time.toSecsSinceEpoch(), 0}, {time.toSecsSinceEpoch(), 0}};
        // Only after every folder exists, because making an entry changes its folder's
        // modification time; every folder below the home gets the fixed time.
        QDirIterator it(Home(), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            ::utimensat(AT_FDCWD, QFile::encodeName(it.next()).constData(), times, 0);
    }
    // The path of a folder of the home: "/home/anna" and its folders, below the temporary root.
    QString Home() const { return m_root.path() + QStringLiteral("/home/anna"); }
    // A path below the root as the user sees it.
    QString Shown(const QString& path) const
    {
        // A path equal to the root plus '/home/...' comes back as '/home/...'. A path outside the
        // root, or the root itself without a following slash, is returned unchanged.
        return path.startsWith(m_root.path() + QLatin1Char('/')) ? path.mid(m_root.path().size()) : path;
    }

private:
    // Removed with everything below it when the SampleHome is destroyed.
    QTemporaryDir m_root;
};

// Seven backup folders are made in the sample home, and the store is pointed at their folder
// before the view is built, so the page lists them.
QImage RenderRestorePage(bool selected)
{
    PageStore page;
    SampleHome home;
    const QString backupFolder = QStringLiteral(".local/share/Brenvik Drivers/Backup/");
    std::vector<QString> backups;
    for (const char* name :
         {"Intel(R) UHD Graphics 770 - 31.0.101.4502", "Realtek PCIe GbE Family Controller - 10.68.815.2023",
          "Realtek High Definition Audio - 6.0.9235.1", "Intel(R) Wi-Fi 6E AX211 160MHz - 22.200.0.6",
          "Logitech USB Input Device - 1.10.0.0", "Samsung SSD 980 PRO 1TB - 10.0.19041.3636",
          "NVIDIA GeForce RTX 3060 - 31.0.15.3623"})
        backups.push_back(backupFolder + QString::fromUtf8(name));
    home.Make(backups);
    // The backup folder's trailing slash is dropped with chopped(1) before it is used as the
    // folder path.
    const QString folder = home.Home() + QLatin1Char('/') + backupFolder.chopped(1);
    page.store->m_lastBackupFolder = folder;
    CRestoreDriverView view(*page.store, nullptr);
    view.resize(PagePaneSize());
    // OnInitialUpdate fills the page, listing the backups from the store's folder.
    view.OnInitialUpdate();
    // the backups are listed from the temporary folder; the page names the folder as the user has it
    view.findChild<CStaticGradientHeader*>(QStringLiteral("1088"))->SetText(home.Shown(folder));
    // A selection is made by setting the list's current row, and the two buttons a selection
    // enables are enabled by hand.
    if (selected)
    {
        view.List()->setCurrentRow(1);
        for (const char* id : {"1090", "1096"})
            view.findChild<QWidget*>(QString::fromLatin1(id))->setEnabled(true);
    }
    return Grab(view);
}

// The store's fields are set before the view is built, so the page's controls start from these
// values; proxy chooses whether the proxy is on.
QImage RenderSettingsPage(bool proxy)
{
    PageStore page;
    CDataStore& store = *page.store;
    store.m_downloadFolder = QStringLiteral("/home/anna/Downloads/Brenvik Drivers");
    store.m_backupFolder = QStringLiteral("/home/anna/Treibersicherungen");
    store.m_checkUpdate = QStringLiteral("TRUE");
    store.m_startupLaunch = QStringLiteral("FALSE");
    store.m_proxyEnabled = proxy ? 1 : 0;
    store.m_proxyServer = QStringLiteral("proxy.brenvik.example");
    store.m_proxyPort = 3128;
    store.m_proxyUserName = QStringLiteral("anna");
    store.m_proxyPassword = QStringLiteral("geheim");
    // The settings view reads the store when OnInitialUpdate runs.
    CSettingsView view(store);
    view.resize(PagePaneSize());
    view.OnInitialUpdate();
    if (proxy)
        view.findChild<QWidget*>(QStringLiteral("1151"))->setEnabled(true);
    return Grab(view);
}

// The folder chooser of the settings page (new folder offered, links refused) or of the restore page, over a
// folder of its own, in German and in the program's style, as it opens.
QImage RenderFolderChooser(bool settingsPage)
{
    // the dialog keeps its state in Qt's own settings file: the gallery's is a folder of its own
    static QTemporaryDir qtSettings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, qtSettings.path());
    SampleHome sample;
    std::vector<QString> folders;
    for (const char* folder : {"Downloads/Brenvik Drivers", "Downloads/Handbücher", "Dokumente", "Bilder",
                               "Treibersicherungen/2024-05-02", "Treibersicherungen/2024-06-17"})
        folders.push_back(QString::fromUtf8(folder));
    sample.Make(folders);
    const QString home = sample.Home();
    // The settings page's dialog starts in the download folder, refuses links and offers a new
    // folder; the restore page's starts in the backups folder.
    FolderRequest request;
    request.title = S(792);
    request.initialFolder = home + (settingsPage ? QStringLiteral("/Downloads/Brenvik Drivers")
                                                 : QStringLiteral("/Treibersicherungen"));
    request.rejectLinks = settingsPage;
    request.newFolder = settingsPage;
    QTranslator* german = InstallQtGermanTranslation();
    // the text cursor of "Verzeichnis:" shown steadily: a blinking one is caught at either phase of its blink
    const int flashTime = QApplication::cursorFlashTime();
    // A flash time of 0 keeps the cursor from blinking, so the picture is the same each time.
    QApplication::setCursorFlashTime(0);
    QImage image;
    WithFolderDialog(nullptr, request,
                     [&](QFileDialog& dialog)
                     {
                         // as on a screen that holds it
                         dialog.resize(FolderDialogSize());
                         // the places beside the folders: the computer and the sample user's home
                         dialog.setSidebarUrls({QUrl(QStringLiteral("file:")), QUrl::fromLocalFile(home)});
                         CDriverStyle style;
                         // As with the stock widgets, the style is set on the dialog and then on
                         // each child, as setting a style does not reach existing children.
                         dialog.setStyle(&style);
                         for (QWidget* child : dialog.findChildren<QWidget*>())
                             child->setStyle(&style);
                         // laid out and filled as when shown, drawn only by the grab (in bands)
                         dialog.setAttribute(Qt::WA_DontShowOnScreen);
                         dialog.show();
                         const QString parent = QFileInfo(request.initialFolder).path();
                         auto* model = dialog.findChild<QFileSystemModel*>();
                         QElapsedTimer waited;
                         waited.start();
                         // Waits for the file model to list at least two entries of the initial
                         // folder's parent, giving up after 5 seconds; each processEvents call
                         // runs for at most 50 milliseconds. For the settings page that parent
                         // holds two folders, so the wait ends as soon as both are listed.
                         while (model && model->rowCount(model->index(parent)) < 2 && waited.elapsed() < 5000)
                             QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                         // One more pass so the views take in the rows that just arrived.
                         QCoreApplication::processEvents();
                         // the folder it is in, named as the user has it
                         if (auto* lookIn = dialog.findChild<QComboBox*>(QStringLiteral("lookInCombo")))
                             lookIn->setItemText(lookIn->currentIndex(), sample.Shown(lookIn->currentText()));
                         image = Grab(dialog);
                         dialog.hide();
                     });
    QApplication::setCursorFlashTime(flashTime);
    if (german)
    {
        // The translator is removed and deleted only if one was installed.
        QCoreApplication::removeTranslator(german);
        delete german;
    }
    return image;
}

// Both pages in two states each, then the two folder choosers.
void AddPages(Catalogue& c)
{
    c.Section(QStringLiteral("Restore and settings pages"));
    c.Add(QStringLiteral("page-restore.png"),
          QStringLiteral("Restore page: backups listed, nothing selected"),
          [] { return RenderRestorePage(false); });
    c.Add(QStringLiteral("page-restore-selected.png"),
          QStringLiteral("Restore page: a backup clicked (delete and restore enabled)"),
          [] { return RenderRestorePage(true); });
    c.Add(QStringLiteral("page-settings.png"), QStringLiteral("Settings page: proxy off, nothing changed"),
          [] { return RenderSettingsPage(false); });
    c.Add(QStringLiteral("page-settings-proxy.png"),
          QStringLiteral("Settings page: proxy on with user and password, changed (save enabled)"),
          [] { return RenderSettingsPage(true); });
    c.Add(QStringLiteral("chooser-settings.png"),
          QStringLiteral("The settings page's folder chooser as it opens, on the download folder"),
          [] { return RenderFolderChooser(true); });
    c.Add(QStringLiteral("chooser-restore.png"),
          QStringLiteral("The restore page's folder chooser as it opens (no new folder)"),
          [] { return RenderFolderChooser(false); });
}
} // namespace

// The local sections come first in this order, then the status pages', the results' and the home
// page's items. IndexHtml starts a heading only where the section changes, so each section's items
// must stay together.
std::vector<Item> Items()
{
    Catalogue catalogue;
    AddSharedResources(catalogue);
    AddButtons(catalogue);
    AddMessageBoxes(catalogue);
    AddLabels(catalogue);
    AddHeaders(catalogue);
    AddStyle(catalogue);
    AddPieCharts(catalogue);
    AddWindows(catalogue);
    AddPages(catalogue);
    // The catalogue is emptied into items; the other lists are then moved onto its end.
    std::vector<Item> items = catalogue.Take();
    for (Item& item : StatusPageItems())
        items.push_back(std::move(item));
    for (Item& item : ResultsItems())
        items.push_back(std::move(item));
    for (Item& item : HomePageItems())
        items.push_back(std::move(item));
    return items;
}

// The images stand on a checkerboard background, so parts left transparent show as checks. Each
// section name, file name and caption is HTML-escaped.
QString IndexHtml(const std::vector<Item>& items)
{
    QString html = QStringLiteral(
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>Brenvik Drivers: user-interface gallery</title>\n"
        "<style>\nbody { font-family: sans-serif; margin: 2em; background: #f4f4f4; }\n"
        "figure { display: inline-block; vertical-align: top; margin: 0 1.5em 1.5em 0; max-width: 820px; }\n"
        "img { border: 1px solid #bbb; background: repeating-conic-gradient(#ddd 0 25%, #fff 0 50%) 0 0 / "
        "16px "
        "16px; max-width: 100%; }\n"
        "figcaption { font-size: 0.85em; color: #333; }\ncode { color: #666; }\n</style>\n</head>\n<body>\n"
        "<h1>Brenvik Drivers: user-interface gallery</h1>\n");
    QString section;
    for (const Item& item : items)
    {
        // A heading is written only when the section differs from the previous item's; an item
        // with an empty section at the start gets no heading.
        if (item.section != section)
        {
            section = item.section;
            html += QStringLiteral("<h2>") + section.toHtmlEscaped() + QStringLiteral("</h2>\n");
        }
        const QString file = item.fileName.toHtmlEscaped();
        // %1 appears three times and is filled with the file name; the two-argument arg fills %1
        // and %2 in one pass, so a '%' sign inside a file name or caption is not replaced in turn.
        html += QStringLiteral("<figure><img src=\"%1\" alt=\"%1\"><figcaption><code>%1</code><br>%2"
                               "</figcaption></figure>\n")
                    .arg(file, item.caption.toHtmlEscaped());
    }
    html += QStringLiteral("</body>\n</html>\n");
    return html;
}

// Returns false at the first failure, with the reason in error when error is non-null; files
// written before that failure stay in the folder.
bool WriteGallery(const QString& folder, QString* error)
{
    const auto fail = [error](const QString& reason)
    {
        if (error)
            *error = reason;
        return false;
    };
    // The render functions build widgets, which require a QApplication rather than a plain
    // QCoreApplication.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return fail(QStringLiteral("the gallery needs a QApplication"));
    if (folder.isEmpty())
        return fail(QStringLiteral("no output folder given"));
    // mkpath also succeeds for an existing folder; the isDir check rejects a path that exists but
    // is a file.
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        return fail(QStringLiteral("cannot create the folder %1").arg(folder));
    const QDir dir(folder);
    // The list is built before the index, since the index is made from its file names and
    // captions.
    const std::vector<Item> items = Items();

    // The index first: a folder that cannot be written fails before anything is drawn.
    QSaveFile index(dir.filePath(QStringLiteral("index.html")));
    // QSaveFile writes to a temporary file and replaces index.html only on commit, so a failed
    // write leaves no partly written index.
    if (!index.open(QIODevice::WriteOnly) || index.write(IndexHtml(items).toUtf8()) < 0 || !index.commit())
        return fail(QStringLiteral("cannot write %1: %2").arg(index.fileName(), index.errorString()));

    for (const Item& item : items)
    {
        // Each render function is called here for the first time; a null image counts as a
        // failure.
        const QImage image = item.render();
        if (image.isNull())
            return fail(QStringLiteral("%1: nothing was drawn").arg(item.fileName));
        const QString path = dir.filePath(item.fileName);
        // The format is given as png, so the file is written in that format whatever its name ends
        // in.
        QImageWriter writer(path, "png");
        if (!writer.write(image))
            return fail(QStringLiteral("cannot write %1: %2").arg(path, writer.errorString()));
    }
    return true;
}
// Clears each device's new driver fields and ignore flag under the store's device lock, then
// clears the scan start time and marks the store as not checked because the service could not be
// reached.
void MakeUnchecked(CDataStore& store)
{
    {
        // The lock is held only inside this block and is released before the store's other fields
        // are changed.
        auto lock = store.LockDevices();
        for (auto& [key, device] : store.m_devices)
        {
            device->m_newDate.clear();
            device->m_newVersion.clear();
            device->m_downloadUrl.clear();
            device->m_driverSize.clear();
            device->m_driverId.clear();
            device->m_ignore = 0;
        }
    }
    store.m_scanStartTime.clear();
    // Called after the lock's block has ended.
    store.SetDriversChecked(CDataStore::DriverCheck::ServiceUnreached);
}

// The page pane's size from the main frame's layout.
QSize PagePaneSize()
{
    return CMainFrame::Layout().pagePane.size();
}

// A throwaway overview tab sized to the page pane gives the size of its page area.
QSize HomeTabPageSize()
{
    COverviewTab tabs;
    tabs.resize(PagePaneSize());
    return tabs.PageArea().size();
}

// Renders the widget into an image, 32 rows at a time. The image is the widget's size times its
// device pixel ratio: 800 x 560 at a ratio of 1.5 gives 1200 x 840. An empty widget gives a null
// image here.
QImage GrabInBands(QWidget& widget)
{
    constexpr int kBandRows = 32;
    // ensurePolished applies style and palette before anything is drawn.
    widget.ensurePolished();
    const qreal ratio = widget.devicePixelRatioF();
    QImage image((QSizeF(widget.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    // With the ratio set, the widget is drawn in its own coordinates and scaled onto the larger
    // image.
    image.setDevicePixelRatio(ratio);
    // Starts transparent, so any part the widget does not paint stays transparent.
    image.fill(Qt::transparent);
    // Bands start at 0, 32, 64 and so on; the last one covers only the rows that are left. A
    // widget 100 pixels high gets bands at 0, 32, 64 and 96, the last 4 rows high.
    for (int top = 0; top < widget.height(); top += kBandRows)
    {
        const QRegion band(0, top, widget.width(), std::min(kBandRows, widget.height() - top));
        // Each band is drawn at its own top in the image, together with the window background and
        // the children, ignoring the widget's mask.
        widget.render(&image, QPoint(0, top), band,
                      QWidget::DrawWindowBackground | QWidget::DrawChildren | QWidget::IgnoreMask);
    }
    return image;
}
} // namespace gallery
