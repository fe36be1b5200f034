#pragma once
// One strict JSON reader (RFC 8259) for the files people write by hand: machine.json, machine-state.json and
// the driver service's catalog. Anything the grammar does not allow is an error (an unknown escape such as
// "\V", a raw control character in a text, a trailing comma, a comment, single quotes, bytes that are not
// UTF-8, content after the value); the first one is reported with its line and column and what was expected
// there.
#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace platform
{
struct JsonSyntaxError
{
    int line = 0;   // from 1
    int column = 0; // from 1, in characters
    QString what;   // "invalid escape '\V' in string (write a backslash as \\)"

    // "line 12, column 31: <what>"
    QString Text() const;
};

// Lists and objects nested deeper than this are refused.
constexpr int kMaxJsonDepth = 512;

// The value the bytes hold (a UTF-8 byte-order mark at the start is passed over); nothing and the first error
// when they are not one JSON value.
std::optional<QJsonValue> ParseStrictJson(const QByteArray& bytes, JsonSyntaxError* error = nullptr);

// The bytes of a regular file of at most maxBytes. On failure, *error names the file and what is wrong
// ("<path>: cannot be read (No such file or directory)", "<path>: larger than 64 MiB").
std::optional<QByteArray> ReadBoundedFile(const QString& path, qint64 maxBytes, QString* error);

// Reads a JSON file whose top level must be an object. On failure, *error names the file and what is wrong
// ("<path>: cannot be read (No such file or directory)", "<path>: line 3, column 7: expected ...", "<path>:
// larger than 64 MiB", "<path>: the top level must be an object").
std::optional<QJsonObject> ReadJsonObjectFile(const QString& path, qint64 maxBytes, QString* error);
} // namespace platform
