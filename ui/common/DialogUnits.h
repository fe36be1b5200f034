#pragma once
// Positions of dialog templates are given in dialog units. The template's font gives the base units (at 96
// DPI; Windows' rule for "MS Shell Dlg" 8 and "Microsoft Sans Serif" 8 gives 6 x 13); a horizontal unit is a
// quarter of the base width and a vertical unit an eighth of the base height. Edges are mapped one by one, as
// Windows maps a dialog rectangle, and the pixels then pass through DpiScaler.
#include <QRect>
#include <QSize>

enum class TemplateFont
{
    MsShellDlg8,
    MicrosoftSansSerif8,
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
