#pragma once
// A settings file with the behaviour of the Windows profile functions that the program relies on:
// sections and keys are found without regard to case (the first match wins), values are trimmed and lose one
// pair of matching surrounding quotes, a read returns at most 254 characters, a write replaces the first
// matching key in place (or appends the key to its section, or a new section at the end), and every other
// line of the file is kept. The file is Windows-1252 text, or UTF-16LE text when it begins with the UTF-16LE
// byte-order mark; lines may end with LF or CRLF; written lines end with LF. A Unicode file is written in
// Unicode again, and so is a Windows-1252 file as soon as a line holds a character the code page lacks (the
// whole file then becomes UTF-16LE with the byte-order mark, so nothing is lost as "?").
//
// A file larger than kKeepLimit is not kept in memory: each read walks the file on disk, keeping of a line no
// more than a read can return, writes are remembered, and Save copies the file piece by piece with them in
// place. Its cost is then in proportion to what is kept, not to the file.
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace platform
{
class IniFile
{
public:
    // keepLimit: the largest file kept in memory as lines (tests pass -1 to walk every file on disk).
    explicit IniFile(QString path, qint64 keepLimit = kKeepLimit);

    // Reads the file. A missing or unreadable file leaves the contents empty and returns false. prefetch: of
    // a file that is not kept, these keys are read as Prefetch reads them, in the one walk that tells whether
    // the file is text.
    bool Load(const QList<std::pair<QString, QString>>& prefetch = {});
    // Whether the file read is text: it holds no NUL and no other control character than tab, the line
    // breaks and form feed (checked as UTF-16 units in a Unicode file, which must also pair every surrogate
    // and end with a whole unit). A file of zeros that a crash left, or any binary file, is not; its lines
    // are read all the same, and callers decide what to do with them.
    bool HoldsText() const { return m_holdsText; }
    // Whether the lines are kept in memory (the file was not larger than kKeepLimit).
    bool Kept() const { return !m_streamed; }

    // For a file that is not kept: reads these keys in one walk, so that their reads need none of their own.
    void Prefetch(const QList<std::pair<QString, QString>>& keys);

    // The raw value (trimmed, quotes removed, not cut; of a file that is not kept, from the line's first
    // kLineHead characters), or nothing when the key is absent.
    std::optional<QString> Value(const QString& section, const QString& key) const;

    // The profile read into a 255-character buffer: at most 254 characters; def when the key is absent.
    QString GetString(const QString& section, const QString& key, const QString& def = QString()) const;

    // The profile integer read: def when the key is absent or its value empty; otherwise an optional sign and the leading
    // decimal digits of the value ("80abc" gives 80, "abc" gives 0).
    int GetInt(const QString& section, const QString& key, int def) const;

    // Replaces or adds key=value in memory.
    void SetString(const QString& section, const QString& key, const QString& value);
    // Whether a value written is read back the same: GetString gives it whole, not cut to kProfileReadLimit
    // characters, not trimmed, without a pair of surrounding quotes lost, without a line break or NUL
    // changed.
    static bool KeepsWhole(const QString& value);

    // Removes the first matching key. True when one was removed.
    bool Remove(const QString& section, const QString& key);

    // The names of all section headers, in file order.
    QStringList Sections() const;

    // Writes the contents atomically with the given permission bits. False on failure (the old file stays).
    bool Save(int mode = 0600) const;
    // Whether Save writes UTF-16LE: the file was read as such, or a line does not fit the code page.
    bool WritesUnicode() const;

    const QString& Path() const { return m_path; }
    // The lines kept in memory (none for a file that is not kept).
    const QStringList& Lines() const { return m_lines; }

    static constexpr int kProfileReadLimit = 254;
    // Files up to this size are kept in memory as lines.
    static constexpr qint64 kKeepLimit = 1024 * 1024;
    // Of a line of a file that is not kept, a read sees at most this many characters (and the last one).
    static constexpr qsizetype kLineHead = 4096;

private:
    // A write to a file that is not kept; removed: the key goes.
    struct Edit
    {
        QString section;
        QString key;
        QString value;
        bool removed = false;
    };
    std::optional<QString> StreamedValue(const QString& section, const QString& key) const;
    // Prefetch's walk; holdsText, when given, is cleared when the walk meets bytes that are no text. False
    // when the file could not be walked to its end.
    bool PrefetchInWalk(const QList<std::pair<QString, QString>>& keys, bool* holdsText);
    bool SaveStreamed(int mode) const;

    QString m_path;
    QStringList m_lines;
    bool m_unicode = false; // the file read began with the UTF-16LE byte-order mark
    bool m_holdsText = true;
    qint64 m_keepLimit = kKeepLimit;
    bool m_streamed = false;
    std::vector<Edit> m_edits;
    std::vector<std::pair<std::pair<QString, QString>, std::optional<QString>>> m_prefetched;
};
} // namespace platform
