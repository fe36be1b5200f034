#pragma once
// Texts of the string table hold printf-style fields ("%d VERALTETE Treiber gefunden!", "%s (%d/%d)"). They
// are filled here in one pass: "%d" takes the next number, "%s" the next text, "%%" gives "%". What an
// argument brings in is copied as it is and never read as a format again, so a device name or version that
// holds "%s" or "%1" is shown as it stands. Any other "%" sequence, and a field without an argument left, is
// copied as it is. A number is written in decimal with a leading "-" when negative, whatever the locale.
#include <QString>

#include <initializer_list>
#include <variant>

using PrintfArg = std::variant<qint64, QString>;

QString FormatPrintf(const QString& pattern, std::initializer_list<PrintfArg> args);

// A text from outside (a device name, a version, a machine description) made fit for a one-line label:
// control characters (C0, DEL, C1, line and paragraph separators) become blanks, the explicit bidirectional
// embeddings, overrides and isolates are dropped so that they cannot turn the rest of a line around, and the
// text is cut after maxLength characters (a label shows far less; the cut keeps layout and memory bounded).
// Right-to-left marks (U+200E, U+200F) stay: they only place neutral characters.
QString DisplayText(const QString& text, qsizetype maxLength = 512);
