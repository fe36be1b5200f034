#include "ui/common/DialogUnits.h"

#include "ui/common/DpiScaler.h"

BaseUnits TemplateBaseUnits(TemplateFont font)
{
    switch (font)
    {
    case TemplateFont::MsShellDlg8:
    case TemplateFont::MicrosoftSansSerif8:
    case TemplateFont::Arial8:
        return {6, 13};
    case TemplateFont::SegoeUI10:
        return {7, 18};
    }
    return {6, 13};
}

QRect DialogUnitsToPixels(const QRect& units, TemplateFont font)
{
    const BaseUnits base = TemplateBaseUnits(font);
    const int left = MulDiv(units.x(), base.x, 4);
    const int right = MulDiv(units.x() + units.width(), base.x, 4);
    const int top = MulDiv(units.y(), base.y, 8);
    const int bottom = MulDiv(units.y() + units.height(), base.y, 8);
    QRect pixels(left, top, right - left, bottom - top);
    DpiScaler::ScaleRect(pixels);
    return pixels;
}

QSize DialogUnitsToPixels(const QSize& units, TemplateFont font)
{
    return DialogUnitsToPixels(QRect(QPoint(0, 0), units), font).size();
}
