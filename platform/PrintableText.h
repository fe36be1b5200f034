#pragma once
// Texts from outside (the driver service's offers, the machine image's names) written to a terminal: a
// control character there would move the cursor, recolour the screen, set the window's title or start a
// line of its own, so each one is shown as U+FFFD instead.
#include <QString>

namespace platform
{
enum class LineBreaks
{
    Replace, // one line: a line break is a control character like any other
    Keep,    // a message of several lines: its line breaks stay
};

// text with every control character (U+0000 to U+001F, U+007F to U+009F) but the kept line breaks replaced by
// U+FFFD; of more than maxCharacters characters (when given, at least 2), the first maxCharacters - 1 and
// "\u2026" marking the cut.
QString PrintableText(const QString& text, LineBreaks breaks = LineBreaks::Replace, int maxCharacters = -1);
} // namespace platform
