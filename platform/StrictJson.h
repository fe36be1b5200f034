#pragma once
// One strict JSON reader (RFC 8259) for the files people write by hand: machine.json, machine-state.json and
// the driver service's catalog. Anything the grammar does not allow is an error (an unknown escape such as
// "\V", a raw control character in a text, a trailing comma, a comment, single quotes, bytes that are not
// UTF-8, content after the value); the first one is reported with its line and column and what was expected
// there.
//
// JsonReader reads the text as a stream, value by value, from memory or from a file read piece by piece, so a
// reader that takes what it needs as it goes never holds the whole document. ParseStrictJson builds a
// QJsonValue from it for small files.
#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QFile;
class QIODevice;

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

// A pull reader over one JSON value. Each call reads the next piece of the text; after the first error every
// call fails and Failed() holds. Whoever reads an object or a list reads each of its values whole (a value
// left unread is passed over).
class JsonReader
{
public:
    enum class Kind
    {
        Object,
        Array,
        String,
        Number,
        Bool,
        Null,
        Invalid, // a syntax error (or the source failed)
    };

    // Bytes in memory (a UTF-8 byte-order mark at the start is passed over). With piece > 0 they are handed
    // to the reader piece bytes at a time, as a file would be.
    explicit JsonReader(QByteArray bytes, qsizetype piece = 0);
    // A device read piece by piece; more than maxBytes of it is a problem of the source.
    JsonReader(QIODevice& device, qint64 maxBytes);
    ~JsonReader();
    JsonReader(const JsonReader&) = delete;
    JsonReader& operator=(const JsonReader&) = delete;

    // The kind of the next value, white space before it passed over; nothing is read.
    Kind Peek();
    // The next value, which must be of that kind; false at a syntax error. A value of another kind is an error
    // of the caller: it is passed over and the call fails without a syntax error.
    bool ReadString(QString& text);
    bool ReadNumber(double& number);
    bool ReadBool(bool& value);
    bool ReadNull();
    // Passes over the next value, checking its grammar.
    bool Skip();

    // Enters the object or list that is the next value.
    bool EnterObject();
    bool EnterArray();
    // Within an object: the next member's name (its ':' passed) and true; false at the object's end (which is
    // then left) or at an error.
    bool NextMember(QString& name);
    // Within a list: true when another entry follows; false at the list's end (which is then left) or at an
    // error.
    bool NextEntry();

    // After the top-level value: true when only white space follows.
    bool AtEnd();
    // Within an object or a list: passes over what is left of it and leaves it.
    bool SkipRest();

    bool Failed() const { return m_failed; }
    // The first syntax error; empty when the source failed (see SourceProblem) or nothing failed.
    const JsonSyntaxError& SyntaxError() const { return m_error; }
    // What went wrong with the source itself ("larger than 256 MiB", "cannot be read (...)"); empty when
    // nothing did.
    const QString& SourceProblem() const { return m_sourceProblem; }

private:
    struct Mark
    {
        qsizetype offset = 0;
        int line = 0;
        int column = 0; // 0: not yet counted
    };
    struct Container
    {
        bool object = false;
        bool first = true;
        bool valuePending = false; // a member's or entry's value has not been read yet
    };

    bool Fill(qsizetype need);
    void Compact();
    int CountCharacters(qsizetype from, qsizetype to) const;
    int ColumnAt(qsizetype offset) const;
    int Byte(qsizetype ahead = 0);
    void SkipSpace();
    bool Fail(const QString& what);
    bool FailAtMark(const Mark& mark, const QString& what);
    QString Found();
    char32_t DecodeUtf8(qsizetype& at) const;
    int Hex4(qsizetype at) const;
    void ValueTaken();
    bool StringValue(QString* text, bool reuse);
    void Start();
    bool NumberValue(double& number);
    bool Literal(const char* word);
    bool EnterContainer(Kind wanted);
    bool AdvanceInContainer(char closing, const char* trailingComma, const char* badSeparator);

    QIODevice* m_device = nullptr;
    QByteArray m_source; // bytes in memory not yet handed over (piece > 0)
    qsizetype m_piece = 0;
    qint64 m_maxBytes = 0;
    qint64 m_taken = 0;
    bool m_sourceDone = false;

    QByteArray m_buffer;
    const char* m_data = nullptr;
    qsizetype m_pos = 0;
    qsizetype m_end = 0;
    int m_line = 1;
    qsizetype m_lineStart = 0;  // the current line's start in the buffer
    int m_lineCharactersBefore = 0; // characters of the current line already dropped from the buffer
    Mark* m_mark = nullptr;     // a place an error may still be reported at
    std::vector<Container> m_containers;
    bool m_started = false;
    bool m_failed = false;
    JsonSyntaxError m_error;
    QString m_sourceProblem;
    QString m_scratch;
};

// The reader's next value, whole; nothing at an error (see the reader's SyntaxError and SourceProblem).
std::optional<QJsonValue> ReadJsonValue(JsonReader& reader);

// The value the bytes hold (a UTF-8 byte-order mark at the start is passed over); nothing and the first error
// when they are not one JSON value.
std::optional<QJsonValue> ParseStrictJson(const QByteArray& bytes, JsonSyntaxError* error = nullptr);

// Opens a file for reading if it is a regular file of at most maxBytes. On failure, *error names the file and
// what is wrong ("<path>: cannot be read (No such file or directory)", "<path>: larger than 64 MiB").
bool OpenBoundedFile(QFile& file, qint64 maxBytes, QString* error);

// The bytes of a regular file of at most maxBytes, in memory the size of the file. On failure, *error names
// the file and what is wrong, as OpenBoundedFile's.
std::optional<QByteArray> ReadBoundedFile(const QString& path, qint64 maxBytes, QString* error);

// Reads a JSON document whose top level must be an object as a stream: member(name) is called at each
// top-level member with the reader before the member's value, which it reads (what it leaves is passed over).
// False when the document is not one JSON object; *error then says why ("not valid JSON: line 3, column 7:
// expected ...", "the top level must be an object", or the source's problem).
bool ReadJsonObjectMembers(JsonReader& reader, const std::function<void(const QString& name)>& member,
                           QString* error);

// Reads a JSON file whose top level must be an object. On failure, *error names the file and what is wrong
// ("<path>: cannot be read (No such file or directory)", "<path>: line 3, column 7: expected ...", "<path>:
// larger than 64 MiB", "<path>: the top level must be an object").
std::optional<QJsonObject> ReadJsonObjectFile(const QString& path, qint64 maxBytes, QString* error);
} // namespace platform
