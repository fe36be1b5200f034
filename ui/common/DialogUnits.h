#pragma once
// Positions of dialog templates are given in dialog units. The template's font gives the base units at 96
// DPI: a horizontal unit is a quarter of the base width and a vertical unit an eighth of the base height.
// Edges are mapped one by one, as Windows maps a dialog rectangle, and the pixels then pass through
// DpiScaler.
//
// Windows takes the base units from the template's font as it is on the system: the width is the average
// advance of the 52 Latin letters ((sum + 26) / 52), the height the font's cell height. Those faces are not
// on this system, so the base units of every template font of the program are fixed in one table:
//
//   template font             pixels per em   base units
//   "MS Shell Dlg" 8          11              6 x 13      Windows' own values for the dialog font
//   "Microsoft Sans Serif" 8  11              6 x 13      the same face
//   "Arial" 8                 11              6 x 13      letters (334 + 26) / 52 -> 6;
//                                                         cell (1854 + 434) / 2048 x 11 = 12.3 -> 13
//   "Segoe UI" 10             13              7 x 18      letters about 0.55 em -> 7;
//                                                         cell (2210 + 514) / 2048 x 13 = 17.3 -> 18
//
// The cell heights are rounded up, which gives Windows' 13 for "Microsoft Sans Serif" 8 (12.45) as well.
// The "Segoe UI" 10 template of the program asks for weight 700; the table holds the face's regular widths,
// with which its 347 units (607 pixels) fit the 610-pixel page pane.
#include <QRect>
#include <QSize>

enum class TemplateFont
{
    MsShellDlg8,
    MicrosoftSansSerif8,
    Arial8,
    SegoeUI10,
};

struct BaseUnits
{
    int x;
    int y;
};

BaseUnits TemplateBaseUnits(TemplateFont font);

// A template rectangle (x, y, width, height in dialog units) in pixels.
QRect DialogUnitsToPixels(const QRect& units, TemplateFont font = TemplateFont::MsShellDlg8);
// A template's client size in pixels.
QSize DialogUnitsToPixels(const QSize& units, TemplateFont font = TemplateFont::MsShellDlg8);
