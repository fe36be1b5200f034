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
//     cut to kMaxStringValue characters, and what substitution adds to the whole file is bounded
//     (kMaxExpansion characters); past that bound a reference stays as written.
// A file with a byte-order mark is read as UTF-16LE or UTF-8; without one as UTF-8 when it is valid UTF-8,
// else in the ANSI code page (Windows-1252).
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

namespace platform
{
struct InfLine
{
    bool hasKey = false;
    QString key;        // the text before "=" (empty for a line without one)
    QStringList fields; // the values after "=", or every value of a line without key
};

class InfFile;

// The lines of one section in file order. A line is read from the file's text when it is reached, so going
// through a section holds one line at a time, whatever the size of the file.
class InfLines
{
public:
    class Iterator
    {
    public:
        using value_type = InfLine;
        using difference_type = std::ptrdiff_t;
        using reference = const InfLine&;
        using pointer = const InfLine*;
        using iterator_category = std::input_iterator_tag;

        const InfLine& operator*() const { return m_line; }
        const InfLine* operator->() const { return &m_line; }
        Iterator& operator++();
        bool operator==(const Iterator& other) const { return m_index == other.m_index; }

    private:
        friend class InfLines;
        Iterator(const InfLines* lines, size_t index);
        void Read();

        const InfLines* m_lines = nullptr;
        size_t m_index = 0;
        qsizetype m_budget = 0; // what substitution may still add before this line
        InfLine m_line;
    };

    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, m_count); }
    // The line at index (read from the section's start); at throws std::out_of_range past the end.
    InfLine operator[](size_t index) const;
    InfLine at(size_t index) const;

private:
    friend class InfFile;
    const InfFile* m_inf = nullptr;
    size_t m_section = 0;
    size_t m_first = 0;
    size_t m_count = 0;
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
    // Any INF text, whatever its style. What is held is the text (shared with bytes where it can be) and a
    // few bytes for every line and section: lines are cut into keys and values when they are asked for.
    static InfFile Parse(const QByteArray& bytes);
    static QString Decode(const QByteArray& bytes);

    bool HasSection(const QString& name) const;
    // The lines of a section in file order; none when the file has no such section.
    InfLines Lines(const QString& section) const;
    // The first line of a section with the key; nothing when there is none.
    std::optional<InfLine> FindFirstLine(const QString& section, const QString& key) const;
    // The first value of that line; nothing when there is no such line or it has no value.
    std::optional<QString> Value(const QString& section, const QString& key) const;
    // Whether [Version] carries the signature of a Windows INF.
    bool IsWindowsStyle() const;

private:
    friend class InfLines;

    // The text of the logical line that begins at offset (continuations joined).
    QString LogicalLine(quint32 offset) const;
    // The physical line [from, to) of the text.
    QString Text(qsizetype from, qsizetype to) const;
    // Where the physical line at from ends (its "\n", or the end of the text).
    qsizetype LineEnd(qsizetype from) const;
    qsizetype TextSize() const { return m_wide ? m_utf16.size() : m_size; }
    // The section of a lower-cased name, when the file has it.
    std::optional<size_t> FindSection(const QString& lowerName, quint32 hash) const;
    // The lower-cased name of a section, from its first header.
    QString SectionName(size_t section) const;
    // Line index of a section, cut into key and fields; substitution takes from budget.
    InfLine ReadLine(size_t section, size_t index, qsizetype& budget) const;
    // The value of "%name%" (name lower-cased): the first line of [Strings] with that key.
    std::optional<QString> StringValue(const QString& lowerName) const;
    QString Substitute(const QString& text, qsizetype& budget) const;
    void Insert(size_t section);

    // the text: m_size bytes of UTF-8 from m_begin on (shared with the bytes read where they are UTF-8), or
    // UTF-16
    QByteArray m_utf8;
    qsizetype m_begin = 0;
    qsizetype m_size = 0;
    QString m_utf16;
    bool m_wide = false;

    // where each logical line with content begins, section after section, in file order within a section
    std::vector<quint32> m_lineStarts;
    // per section: its first entry in m_lineStarts (and one entry more at the end), the start of its first
    // header, the hash of its lower-cased name, and what substitution may still add when its lines begin
    std::vector<quint32> m_sectionFirst;
    std::vector<quint32> m_sectionHeader;
    std::vector<quint32> m_sectionHash;
    std::vector<quint32> m_sectionBudget;
    // sections by name hash (open addressing): section + 1, 0 for a free slot
    std::vector<quint32> m_slots;
    // [Strings], and its keys: (hash of the lower-cased key, line of [Strings]), sorted
    std::optional<size_t> m_strings;
    std::vector<std::pair<quint32, quint32>> m_stringKeys;
};
} // namespace platform
