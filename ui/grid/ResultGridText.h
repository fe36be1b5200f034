#pragma once
// Texts of the result grid: the status line of a device row and the labels of its button, formatted in one
// pass so that a "%" inside a name, version or date from the driver service is shown as it is.
#include <QString>
#include <QStringList>

class CDeviceInfo;

namespace ResultGridText
{
// The format with its "%s" and "%d" replaced by the arguments in order and "%%" by "%", in one pass: an
// argument's own "%" sequences are never read as a format. A placeholder without an argument stays as it is.
QString FormatPrintf(const QString& format, const QStringList& arguments);

// A text from outside made safe to draw on one line among others: control characters become visible
// pictures (U+2400 + code for C0, U+2421 for DEL, U+FFFD for C1), and the text is set in a bidirectional
// isolate so that right-to-left marks or overrides in it never reorder the text around it. Only the first
// kDisplayLength characters are kept: a grid row never shows more, and cutting a line to its width with "..."
// costs time with the text's length.
constexpr qsizetype kDisplayLength = 400;
QString Displayable(const QString& text);

// The status line of a device row (string 797, 734, 796 or 732); with displayable set, each argument is made
// displayable first.
QString StatusText(const CDeviceInfo& device, bool showNewVersion, bool displayable = false);
} // namespace ResultGridText
