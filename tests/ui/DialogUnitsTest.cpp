// The base units of every template font of the program, and what they make of the templates' rectangles.
#include "ui/common/DialogUnits.h"
#include "ui/common/DpiScaler.h"

#include <gtest/gtest.h>

namespace
{
TEST(DialogUnitsTest, BaseUnitsOfEveryTemplateFontArePinned)
{
    const struct
    {
        const char* name;
        TemplateFont font;
        int x, y;
    } rows[] = {
        {"MS Shell Dlg 8", TemplateFont::MsShellDlg8, 6, 13},
        {"Microsoft Sans Serif 8", TemplateFont::MicrosoftSansSerif8, 6, 13},
        {"Arial 8", TemplateFont::Arial8, 6, 13},
        {"Segoe UI 10", TemplateFont::SegoeUI10, 7, 18},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const BaseUnits base = TemplateBaseUnits(row.font);
        EXPECT_EQ(base.x, row.x);
        EXPECT_EQ(base.y, row.y);
    }
}

TEST(DialogUnitsTest, TemplatesOfEachFontMapToThePixelsTheyWereDrawnFor)
{
    DpiScaler::SetForTesting(96, 96);
    // The about box's header picture (791 x 110 pixels) and the splash picture (500 x 250) fill their
    // templates.
    EXPECT_EQ(DialogUnitsToPixels(QSize(297, 174), TemplateFont::MicrosoftSansSerif8), QSize(446, 283));
    EXPECT_EQ(DialogUnitsToPixels(QSize(333, 153)), QSize(500, 249));
    // The navigation buttons of template 173.
    EXPECT_EQ(DialogUnitsToPixels(QRect(4, 32, 58, 16)), QRect(6, 52, 87, 26));
    // The "Arial" 8 pages and the "Segoe UI" 10 child dialog fit the 610 x 400 page pane.
    const QSize status = DialogUnitsToPixels(QSize(399, 201), TemplateFont::Arial8);
    EXPECT_EQ(status, QSize(599, 327));
    const QSize systemInformation = DialogUnitsToPixels(QSize(347, 225), TemplateFont::SegoeUI10);
    EXPECT_EQ(systemInformation, QSize(607, 506));
    EXPECT_LE(systemInformation.width(), 610);
    // Edges are mapped one by one: a rectangle's width depends on where it starts.
    EXPECT_EQ(DialogUnitsToPixels(QRect(1, 0, 1, 1), TemplateFont::SegoeUI10).width(), 2);
    EXPECT_EQ(DialogUnitsToPixels(QRect(2, 0, 1, 1), TemplateFont::SegoeUI10).width(), 1);
    // At 120 DPI the pixels pass through the DPI scaling.
    DpiScaler::SetForTesting(120, 120);
    EXPECT_EQ(DialogUnitsToPixels(QSize(399, 201), TemplateFont::Arial8), QSize(749, 409));
    DpiScaler::ResetForTesting();
}
} // namespace
