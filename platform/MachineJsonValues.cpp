// The values every part of a machine image holds: texts, lists, numbers, GUIDs, registry values and keys.
#include "platform/MachineImageReader.h"

#include <cmath>

namespace platform::imagereader
{
namespace
{
constexpr std::array kValueMembers{"type", "value", "size"};

bool IsHex(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// "{4d36e968-e325-11ce-bfc1-08002be10318}", each brace optional.
bool IsGuidText(QStringView text)
{
    if (text.startsWith(QLatin1Char('{')))
        text = text.mid(1);
    if (text.endsWith(QLatin1Char('}')))
        text.chop(1);
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < 36; ++i)
    {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != QLatin1Char('-') : !IsHex(text[i]))
            return false;
    }
    return true;
}
} // namespace

// Reports what and passes over the value.
void Reader::Wrong(const QString& what)
{
    Error(what);
    m_json.Skip();
}

std::optional<QString> Reader::Text()
{
    if (m_json.Peek() != Kind::String)
    {
        Wrong(QStringLiteral("expected a text"));
        return std::nullopt;
    }
    QString text;
    if (!m_json.ReadString(text))
        return std::nullopt;
    if (text.size() > kMaxText)
    {
        Cut(QStringLiteral("longer than %1 characters; cut").arg(kMaxText));
        text.truncate(kMaxText);
    }
    return text;
}

std::optional<QStringList> Reader::TextList(bool* cut, const char* whenCut)
{
    // a list not read whole (no list, an entry that is no text, more entries than the bound) is cut
    if (m_json.Peek() != Kind::Array)
    {
        Wrong(QStringLiteral("expected a list of texts") + QLatin1StringView(cut ? whenCut : ""));
        if (cut)
            *cut = true;
        return std::nullopt;
    }
    QStringList texts;
    bool allTexts = true;
    const bool whole = Entries(
        kMaxListEntries,
        QStringLiteral("more than %1 entries; the rest is left out").arg(kMaxListEntries) +
            QLatin1StringView(whenCut),
        [&]
        {
            if (std::optional<QString> text = Text())
                texts << *text;
            else
                allTexts = false;
        },
        cut != nullptr);
    if (cut)
        *cut = !whole || !allTexts;
    return texts;
}

void Reader::Bool(bool& out)
{
    if (m_json.Peek() != Kind::Bool)
    {
        Wrong(QStringLiteral("expected true or false"));
        return;
    }
    m_json.ReadBool(out);
}

// A bool that states a failure: works is its opposite.
void Reader::Fails(bool& works)
{
    bool failing = !works;
    Bool(failing);
    works = !failing;
}

std::optional<quint64> Reader::Unsigned(double max)
{
    double d = -1;
    if (m_json.Peek() == Kind::Number)
    {
        if (!m_json.ReadNumber(d))
            return std::nullopt;
    }
    else
        m_json.Skip();
    if (d < 0 || d > max || d != std::floor(d))
    {
        Error(QStringLiteral("expected a whole number from 0 to %1").arg(static_cast<quint64>(max)));
        return std::nullopt;
    }
    return static_cast<quint64>(d);
}

std::optional<QUuid> Reader::Guid()
{
    QString text;
    if (m_json.Peek() == Kind::String)
    {
        if (!m_json.ReadString(text))
            return std::nullopt;
    }
    else
        m_json.Skip();
    if (!IsGuidText(text))
    {
        Error(QStringLiteral("expected a GUID such as \"{4d36e968-e325-11ce-bfc1-08002be10318}\""));
        return std::nullopt;
    }
    return QUuid::fromString(text);
}

std::optional<quint32> Reader::RegistryType()
{
    static const std::pair<const char*, quint32> kNames[] = {
        {"REG_NONE", kRegNone},     {"REG_SZ", kRegSz},       {"REG_EXPAND_SZ", kRegExpandSz},
        {"REG_BINARY", kRegBinary}, {"REG_DWORD", kRegDword}, {"REG_MULTI_SZ", kRegMultiSz},
    };
    const Kind kind = m_json.Peek();
    if (kind == Kind::Number)
    {
        if (std::optional<quint64> type = Unsigned(0xFFFFFFFFu))
            return static_cast<quint32>(*type);
        return std::nullopt;
    }
    if (kind == Kind::String)
    {
        QString text;
        if (!m_json.ReadString(text))
            return std::nullopt;
        for (const auto& [name, type] : kNames)
        {
            if (text == QLatin1StringView(name))
                return type;
        }
    }
    else
        m_json.Skip();
    Error(QStringLiteral("expected REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_BINARY, REG_NONE "
                         "or a number"));
    return std::nullopt;
}

// A registry value: a text (REG_SZ), a list of texts (REG_MULTI_SZ), or {"type", "value", "size"}.
// Nothing for null and for what cannot be read.
std::optional<RegistryValue> Reader::Value()
{
    switch (m_json.Peek())
    {
    case Kind::Null:
        m_json.ReadNull();
        return std::nullopt;
    case Kind::String:
        if (std::optional<QString> text = Text())
            return RegistryValue::Text(*text);
        return std::nullopt;
    case Kind::Array:
        if (std::optional<QStringList> texts = TextList())
            return RegistryValue::TextList(*texts);
        return std::nullopt;
    case Kind::Object:
        break;
    case Kind::Invalid:
        return std::nullopt;
    default:
        Wrong(QStringLiteral("expected a text, a list of texts, null or {\"type\", \"value\", \"size\"}"));
        return std::nullopt;
    }
    RegistryValue value;
    std::optional<quint32> type;
    bool typeGiven = false;
    quint32 typeOfData = kRegSz; // the type the form of "value" stands for
    std::optional<quint64> size;
    bool unreadable = false;
    Members(kValueMembers,
            [&](int member)
            {
                switch (member)
                {
                case 0: // type
                {
                    // a type that cannot be read leaves the value with the type of its data's form
                    const Costly harmless(*this, false);
                    typeGiven = true;
                    type = RegistryType();
                    break;
                }
                case 1: // value
                    value.data.clear();
                    typeOfData = kRegSz;
                    if (m_json.Peek() == Kind::Array)
                    {
                        typeOfData = kRegMultiSz;
                        if (std::optional<QStringList> texts = TextList())
                            value.data = RegistryValue::TextList(*texts).data;
                    }
                    else if (m_json.Peek() == Kind::Number)
                    {
                        typeOfData = kRegDword;
                        if (std::optional<quint64> number = Unsigned(0xFFFFFFFFu))
                        {
                            for (int shift = 0; shift < 32; shift += 8)
                                value.data.append(static_cast<char>((*number >> shift) & 0xFF));
                        }
                    }
                    else if (std::optional<QString> text = Text())
                        value.data = RegistryValue::Text(*text).data;
                    break;
                case 2: // size: what the system reports; the data is cut, or filled up with zero bytes
                {
                    // a size that cannot be read (or is beyond the bound) leaves the value with its data's
                    const Costly harmless(*this, false);
                    size = Unsigned(kMaxValueSize);
                    if (size)
                    {
                        // a small file may declare many large values: the total is bounded before anything
                        // is filled
                        m_declaredBytes += *size;
                        if (m_declaredBytes > kMaxDeclaredValueBytes)
                        {
                            Error(QStringLiteral("the registry values' sizes add up to more than %1 MiB; the "
                                                 "image cannot be read")
                                      .arg(kMaxDeclaredValueBytes / (1024 * 1024)));
                            m_unreadable = true;
                            unreadable = true;
                        }
                    }
                    break;
                }
                }
            });
    if (unreadable || m_json.Failed())
        return std::nullopt;
    // a list of texts stays a list when the type cannot be read; a number is a REG_DWORD unless typed
    if (type)
        value.type = *type;
    else if (typeOfData == kRegMultiSz || !typeGiven)
        value.type = typeOfData;
    if (size)
        value.data.resize(static_cast<qsizetype>(*size), '\0');
    return value;
}

std::optional<RegistryKey> Reader::Key()
{
    const Kind kind = m_json.Peek();
    if (kind == Kind::Null)
    {
        m_json.ReadNull();
        return std::nullopt;
    }
    if (kind != Kind::Object)
    {
        Wrong(QStringLiteral("expected an object of value names and values, or null"));
        return std::nullopt;
    }
    RegistryKey key;
    AnyMembers(
        [&](const QString& name)
        {
            if (std::optional<RegistryValue> value = Value())
                key.Set(name, *value);
        });
    return key;
}
} // namespace platform::imagereader
