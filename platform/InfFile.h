#pragma once
// Our own reader of setup information files (INF): sections of lines, each line with an optional key and a
// list of comma-separated values. What the setup functions would give for such a file:
//   - section and key names are found without regard to letter case; a section that appears several times is
//     one section with all its lines, in file order;
//   - ";" outside quotes begins a comment; a line whose last character (before any comment) is "\" goes on
//     with the next line;
//   - values are trimmed; a quoted part keeps its blanks, commas, "=" and ";"; "" inside quotes is one quote;
//     a quote left open runs to the end of the line;
//   - "%name%" in keys and values is replaced by the value of name in [Strings] (a name [Strings] lacks stays
//     as written), "%%" by "%"; the values of [Strings] themselves are not replaced. A substituted value is
//     cut to kMaxStringValue characters, and what substitution adds to the whole file is bounded (kMaxExpansion
//     characters); past that bound a reference stays as written.
// A file with a byte-order mark is read as UTF-16LE or UTF-8; without one as UTF-8 when it is valid UTF-8,
// else in the ANSI code page (Windows-1252).
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace platform
{
struct InfLine
{
    bool hasKey = false;
    QString key;        // the text before "=" (empty for a line without one)
    QStringList fields; // the values after "=", or every value of a line without key
};

class InfFile
{
public:
    enum class Status
    {
        Ok,
        Missing,    // no such file
        Unreadable, // cannot be read, or not a regular file
        TooLarge,   // larger than kMaxSize
        WrongStyle, // no [Version] section with the signature of a Windows INF
    };
    static constexpr qint64 kMaxSize = 64 * 1024 * 1024;
    // The longest value "%name%" stands for, in characters.
    static constexpr qsizetype kMaxStringValue = 4096;
    // The most characters substitution adds to one file.
    static constexpr qsizetype kMaxExpansion = 8 * 1024 * 1024;

    // Opens an INF of the Windows style: its [Version] section has a Signature of "$Windows NT$", "$Chicago$"
    // or "$Windows 95$" (any letter case). Nothing when it cannot be opened; status tells why.
    static std::optional<InfFile> Open(const QString& hostPath, Status* status = nullptr);
    // Any INF text, whatever its style.
    static InfFile Parse(const QByteArray& bytes);
    static QString Decode(const QByteArray& bytes);

    bool HasSection(const QString& name) const;
    // The lines of a section in file order; empty when the file has no such section.
    const std::vector<InfLine>& Lines(const QString& section) const;
    // The first line of a section with the key; nothing when there is none.
    std::optional<InfLine> FindFirstLine(const QString& section, const QString& key) const;
    // The first value of that line; nothing when there is no such line or it has no value.
    std::optional<QString> Value(const QString& section, const QString& key) const;
    // Whether [Version] carries the signature of a Windows INF.
    bool IsWindowsStyle() const;

private:
    std::vector<std::vector<InfLine>> m_sections;
    QHash<QString, size_t> m_index; // lower-cased section name -> position in m_sections
};
} // namespace platform
