#pragma once
// The reader of every part of machine.json and machine-state.json: its place, its messages, its bounds.
#include "platform/DeviceInstallation.h"
#include "platform/MachineImage.h"
#include "platform/StrictJson.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <optional>
#include <type_traits>
#include <vector>

namespace platform::imagereader
{
using Kind = JsonReader::Kind;

// Bounds on what an image may state; more is reported and cut.
constexpr qsizetype kMaxText = 65536;
constexpr qsizetype kMaxListEntries = 4096;
constexpr qsizetype kMaxClasses = 10000;
constexpr qsizetype kMaxDevices = 100000;
constexpr qsizetype kMaxDrivers = 1000;
constexpr qsizetype kMaxInfs = 10000;
constexpr double kMaxValueSize = 1 << 20;
// The sizes all registry values of an image may declare together.
constexpr quint64 kMaxDeclaredValueBytes = 64ull * 1024 * 1024;
constexpr double kMaxExactDouble = 9007199254740992.0; // 2^53

// What follows when a device's file queue is longer than a list may be.
constexpr const char* kFileQueueCut =
    "; a backup of the device's driver fails rather than keep part of its files";

template <size_t N> int IndexOf(const std::array<const char*, N>& names, const QString& name)
{
    for (size_t i = 0; i < N; ++i)
    {
        if (name == QLatin1StringView(names[i]))
            return static_cast<int>(i);
    }
    return -1;
}

template <size_t N> QString NameList(const std::array<const char*, N>& names)
{
    QString list;
    for (const char* name : names)
    {
        if (!list.isEmpty())
            list += QStringLiteral(", ");
        list += QLatin1StringView(name);
    }
    return list;
}

// Where the reader stands: member names and list positions from the top, put into words only for a message.
class JsonPath
{
public:
    void Push(const char* name) { m_segments.push_back({name, QString(), -1}); }
    void Push(const QString& name) { m_segments.push_back({nullptr, name, -1}); }
    void Push(qsizetype index) { m_segments.push_back({nullptr, QString(), index}); }
    void Pop() { m_segments.pop_back(); }

    // "devices[3].properties.HardwareID[0]"
    QString Text() const
    {
        QString text;
        for (const Segment& segment : m_segments)
        {
            if (segment.index >= 0)
            {
                text += QStringLiteral("[%1]").arg(segment.index);
                continue;
            }
            if (!text.isEmpty())
                text += QLatin1Char('.');
            if (segment.name)
                text += QLatin1StringView(segment.name);
            else
                text += segment.text;
        }
        return text;
    }

private:
    struct Segment
    {
        const char* name;
        QString text;
        qsizetype index;
    };
    std::vector<Segment> m_segments;
};

// The path one step further for as long as it lives.
class Step
{
public:
    template <typename T> Step(JsonPath& path, T segment) : m_path(path) { m_path.Push(segment); }
    ~Step() { m_path.Pop(); }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

private:
    JsonPath& m_path;
};

// Reads the value the JSON reader stands at into facts. Every function reads its value whole, whatever it
// holds; what cannot be read is reported at its path and keeps its default.
class Reader
{
public:
    Reader(JsonReader& json, QStringList& errors, QStringList* warnings = nullptr)
        : m_json(json), m_errors(errors), m_warnings(warnings)
    {
    }

    // A mistake that reads but does not do what it seems meant to: said at the path, and the reading goes on.
    // In a file that is written back, what it changed would be written so: that costs.
    void Warning(const QString& what)
    {
        if (m_warnings && !m_unreadable)
        {
            *m_warnings << m_path.Text() + QStringLiteral(": ") + what;
            Costs(m_writtenBack);
        }
    }

    // A member that cannot be read: said at the path; it keeps its default.
    void Error(const QString& what)
    {
        // once the image cannot be read at all, the rest is only checked for its grammar
        if (!m_unreadable)
        {
            m_errors << m_path.Text() + QStringLiteral(": ") + what;
            Costs(true);
        }
    }

    // More than a bound allows: said at the path, and cut or left out. kept: the value keeps it known that it
    // was cut (a file queue's "fileQueueCut"), so that nothing takes it for the whole.
    void Cut(const QString& what, bool kept = false)
    {
        if (!m_unreadable)
        {
            m_errors << m_path.Text() + QStringLiteral(": ") + what;
            Costs(m_writtenBack && !kept);
        }
    }

    // While it lives, what cannot be read here costs something or nothing: in machine.json the members that
    // say which devices the machine has and which drivers they have installed cost, for their defaults would
    // make a scan keep fewer devices than the machine has; in a file that is written back with what was read
    // (machine-state.json) everything costs, what was cut and mistakes that read too.
    class Costly
    {
    public:
        Costly(Reader& reader, bool costly) : m_reader(reader), m_before(reader.m_costly)
        {
            m_reader.m_costly = m_reader.m_writtenBack || costly;
        }
        ~Costly() { m_reader.m_costly = m_before; }
        Costly(const Costly&) = delete;
        Costly& operator=(const Costly&) = delete;

    private:
        Reader& m_reader;
        const bool m_before;
    };
    // The file is written back with what was read: everything costs (see Costly).
    void WrittenBack()
    {
        m_writtenBack = true;
        m_costly = true;
    }
    // Whether something that costs was not read as written.
    bool Lost() const { return m_lost; }

    JsonPath& Path() { return m_path; }
    JsonReader& Json() { return m_json; }

    // Set when the image declares more than it may at all: the image as a whole cannot be read.
    bool Unreadable() const { return m_unreadable; }

    // Reads the members of the object at the reader: read(i) at the value of a member named names[i]; a
    // member of another name is reported with the valid names and passed over.
    template <size_t N, typename Read> void Members(const std::array<const char*, N>& names, Read&& read)
    {
        if (!m_json.EnterObject())
            return;
        while (m_json.NextMember(m_name))
        {
            const int index = IndexOf(names, m_name);
            if (index < 0)
            {
                const Step step(m_path, QString(m_name));
                Error(QStringLiteral("unknown member (valid: %1)").arg(NameList(names)));
                continue; // the value is passed over
            }
            const Step step(m_path, names[static_cast<size_t>(index)]);
            read(index);
        }
    }

    // Reads the members of the object at the reader, whatever their names: read(name) at each value.
    template <typename Read> void AnyMembers(Read&& read)
    {
        if (!m_json.EnterObject())
            return;
        while (m_json.NextMember(m_name))
        {
            const QString name = m_name;
            const Step step(m_path, name);
            read(name);
        }
    }

    // Reads the entries of the list at the reader: read() at each, up to max (more: tooMany is reported and
    // the rest is left out). False when entries were left out; cutKept: the caller keeps that known.
    template <typename Read>
    bool Entries(qsizetype max, const QString& tooMany, Read&& read, bool cutKept = false)
    {
        if (!m_json.EnterArray())
            return true;
        for (qsizetype i = 0; m_json.NextEntry(); ++i)
        {
            if (i == max || m_unreadable)
            {
                if (i == max)
                    Cut(tooMany, cutKept);
                m_json.SkipRest();
                return i != max;
            }
            const Step step(m_path, i);
            read();
        }
        return true;
    }

    // A list member of the top level: each entry read by read(); nothing but an error when it is not a list.
    // The list of a member met again replaces the earlier one.
    template <typename T, typename Read> void List(std::vector<T>& items, qsizetype max, Read read)
    {
        items.clear();
        if (m_json.Peek() != Kind::Array)
        {
            Wrong(QStringLiteral("expected a list"));
            return;
        }
        Entries(max, QStringLiteral("more than %1 entries; the rest is left out").arg(max),
                [&]
                {
                    if (std::optional<T> item = read())
                        items.push_back(std::move(*item));
                });
        items.shrink_to_fit(); // kept for as long as the machine is: no spare room
    }

    // The kinds of value every part holds (platform/MachineJsonValues.cpp).
    void Wrong(const QString& what);
    std::optional<QString> Text();
    // cut, when given, tells whether entries were left out; whenCut ends the message that says so.
    std::optional<QStringList> TextList(bool* cut = nullptr, const char* whenCut = "");
    void Bool(bool& out);
    void Fails(bool& works);
    std::optional<quint64> Unsigned(double max);
    std::optional<QUuid> Guid();
    std::optional<quint32> RegistryType();
    std::optional<RegistryValue> Value();
    std::optional<RegistryKey> Key();

    // A date or a version as the image writes it: a text, or a number (then in number).
    struct Stamp
    {
        bool isText = false;
        bool isNumber = false;
        QString text;
        double number = 0;
    };

    // Drivers and their dates and versions (platform/MachineJsonDrivers.cpp).
    std::optional<Stamp> ReadStamp();
    std::optional<quint64> Number64(const Stamp& stamp, bool& handled, const QString& instead);
    std::optional<quint64> DriverDate();
    std::optional<quint64> DriverVersion();
    std::optional<DriverEntry> Driver(const QString& defaultInf);
    std::vector<DriverEntry> DriverList(const QString& defaultInf);

    // The members of machine.json, each in its own file: "format" (platform/MachineImageReader.cpp), "os"
    // (platform/MachineJsonOs.cpp), "classes" (platform/MachineJsonClasses.cpp), "devices"
    // (platform/MachineJsonDevices.cpp), "infs" (platform/MachineJsonInfs.cpp), "failures"
    // (platform/MachineJsonFailures.cpp).
    void Format();
    void Os(OsFacts& facts);
    void Environment(OsFacts& facts);
    std::optional<ClassFacts> Class();
    std::optional<DeviceFacts> Device();
    void Properties(DeviceFacts& facts);
    void Infs(MachineDeviceFacts& facts);
    void Failures(MachineDeviceFacts& facts);
    void DeviceListFailures(MachineDeviceFacts& facts);

    // An installation of machine-state.json (platform/MachineStateJson.cpp).
    std::optional<InstalledDriver> Installed();

    // The one copy of a short text or value that many entries of an image repeat (a manufacturer, a provider,
    // an install section, a compatible identifier).
    template <typename T> T Shared(const T& value)
    {
        constexpr qsizetype kMaxShared = 256;
        if (value.size() > kMaxShared)
            return value;
        QSet<T>& set = Pool<T>();
        const auto it = set.constFind(value);
        if (it != set.constEnd())
            return *it;
        set.insert(value);
        return value;
    }

private:
    template <typename T> QSet<T>& Pool()
    {
        if constexpr (std::is_same_v<T, QString>)
            return m_sharedTexts;
        else
            return m_sharedBytes;
    }

    QSet<QString> m_sharedTexts;
    QSet<QByteArray> m_sharedBytes;
    JsonReader& m_json;
    QStringList& m_errors;
    QStringList* m_warnings;
    JsonPath m_path;
    QString m_name; // the member name being read, its memory used again
    quint64 m_declaredBytes = 0;
    bool m_unreadable = false;
    bool m_costly = false;      // what cannot be read here costs (see Costly)
    bool m_writtenBack = false; // everything costs
    bool m_lost = false;        // something that costs was not read as written

    void Costs(bool costs)
    {
        if (costs && m_costly)
            m_lost = true;
    }
};

// Says the mistakes of a readable machine.json in warnings (platform/MachineJsonChecks.cpp).
void CheckDriverKeys(const MachineDeviceFacts& facts, QStringList& warnings);
// Puts the fault of a file that cannot be read as a whole in errors (platform/MachineImageReader.cpp).
void ReplaceWithFault(QStringList& errors, qsizetype before, const QString& fault);
} // namespace platform::imagereader
