#pragma once
// The shared fonts: "Segoe UI" at fixed cell heights in pixels, never scaled with the display's resolution.
// Where "Segoe UI" is missing (every Linux system), "Nimbus Sans" (Debian's fonts-urw-base35) stands in: at
// the same cell heights its captions are no wider than the program's controls were made for, where the usual
// fallback (DejaVu Sans) is about a fifth wider and cuts or overlaps them. Without either, the system's
// sans-serif face is used. Each accessor creates its font on first use and returns
// the same object for the life of the process; callers never change or delete it.
#include <QFont>
#include <QString>

namespace SharedFonts
{
// The face name the program asks for.
const QString& FaceName();
// The face that stands in for it where it is missing.
const QString& SubstituteFamily();
// The family that is used: "Segoe UI" when installed, else the substitute when installed, else the system's
// sans-serif face.
const QString& ResolvedFamily();

// A font of the face at a cell height (ascent plus descent, in pixels) and weight (100 to 900). Windows that
// need a font outside the table make their own with it.
QFont MakeFont(int cellHeight, int weight, bool underline = false);

// The table's font of that height, weight and underline, or none when the table has no such row.
const QFont* Find(int cellHeight, int weight, bool underline = false);

const QFont* SegoeUI_17_900();
const QFont* SegoeUI_18_900();
const QFont* SegoeUI_18_400();
const QFont* SegoeUI_32_400();
const QFont* SegoeUI_28_400();
const QFont* SegoeUI_15_500();
const QFont* SegoeUI_15_900();
const QFont* SegoeUI_15_500_Underlined();
const QFont* SegoeUI_15_900_Underlined();
const QFont* SegoeUI_14_400();
const QFont* SegoeUI_14_900_Underlined();
const QFont* SegoeUI_14_500();
const QFont* SegoeUI_14_900();
const QFont* SegoeUI_25_900();
const QFont* SegoeUI_22_400();
const QFont* SegoeUI_20_900();
} // namespace SharedFonts
