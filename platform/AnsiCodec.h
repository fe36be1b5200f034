#pragma once
// The system's "ANSI code page": Windows-1252, fixed, whatever the locale.
// Texts that go into protobuf messages, config.ini, the registry file and SMBIOS strings pass through it.
#include <QByteArray>
#include <QString>

#include <string>

namespace platform
{
// UTF-16 to Windows-1252. A character the code page lacks becomes one "?" (one per code point, so a
// surrogate pair gives a single "?"). Conversion stops at the first NUL, as a C string would.
QByteArray ToAnsi(QStringView text);
// The same into an existing byte string (replacing its contents), or as a new one (protobuf fields).
void ToAnsi(QStringView text, std::string& out);
std::string ToAnsiString(QStringView text);

// Windows-1252 to UTF-16. The five bytes the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D)
// map to the control characters of the same value, so every byte sequence survives a round trip.
// Conversion stops at the first NUL byte.
QString FromAnsi(const QByteArray& bytes);
QString FromAnsi(const char* data, qsizetype size);
QString FromAnsi(const std::string& bytes);
} // namespace platform
