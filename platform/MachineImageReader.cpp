// The machine image reader: machine.json (its "os", "classes", "devices", "infs" and "failures") and the
// machine state's installations, read from strict JSON into facts, with one set of messages naming the member
// by its JSON path ("devices[3].properties.HardwareID[0]: expected a text").
#include "platform/DeviceInstallation.h"
#include "platform/MachineImage.h"
#include "platform/StrictJson.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>

#include <cmath>

namespace platform
{

namespace
{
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

// The fixed text fields of a driver list entry and its details hold this many characters.
constexpr qsizetype kLineLength = 255;
constexpr qsizetype kPathLength = 259;

class Reader
{
public:
    explicit Reader(QStringList& errors) : m_errors(errors) {}

    void Error(const QString& where, const QString& what) { m_errors << where + QStringLiteral(": ") + what; }

    // Reports members that the object should not have, with the members it may have.
    void CheckMembers(const QJsonObject& obj, const QString& where, std::initializer_list<const char*> known)
    {
        for (auto it = obj.begin(); it != obj.end(); ++it)
        {
            bool found = false;
            QStringList valid;
            for (const char* name : known)
            {
                found = found || it.key() == QLatin1String(name);
                valid << QLatin1String(name);
            }
            if (!found)
                Error(where.isEmpty() ? it.key() : where + QLatin1Char('.') + it.key(),
                      QStringLiteral("unknown member (valid: %1)").arg(valid.join(QStringLiteral(", "))));
        }
    }

    // Set when the image declares more than it may at all: the image as a whole cannot be read.
    bool Unreadable() const { return m_unreadable; }

    std::optional<QString> Text(const QJsonValue& v, const QString& where)
    {
        if (!v.isString())
        {
            Error(where, QStringLiteral("expected a text"));
            return std::nullopt;
        }
        QString text = v.toString();
        if (text.size() > kMaxText)
        {
            Error(where, QStringLiteral("longer than %1 characters; cut").arg(kMaxText));
            text.truncate(kMaxText);
        }
        return text;
    }

    std::optional<QStringList> TextList(const QJsonValue& v, const QString& where)
    {
        if (!v.isArray())
        {
            Error(where, QStringLiteral("expected a list of texts"));
            return std::nullopt;
        }
        const QJsonArray array = v.toArray();
        QStringList texts;
        for (qsizetype i = 0; i < array.size(); ++i)
        {
            if (i == kMaxListEntries)
            {
                Error(where,
                      QStringLiteral("more than %1 entries; the rest is left out").arg(kMaxListEntries));
                break;
            }
            if (std::optional<QString> text = Text(array.at(i), where + QStringLiteral("[%1]").arg(i)))
                texts << *text;
        }
        return texts;
    }

    void Bool(const QJsonObject& obj, const char* key, const QString& where, bool& out)
    {
        const QJsonValue v = obj.value(QLatin1String(key));
        if (v.isUndefined())
            return;
        if (!v.isBool())
        {
            Error(where + QLatin1Char('.') + QLatin1String(key), QStringLiteral("expected true or false"));
            return;
        }
        out = v.toBool();
    }

    std::optional<quint64> Unsigned(const QJsonValue& v, const QString& where, double max)
    {
        const double d = v.toDouble(-1);
        if (!v.isDouble() || d < 0 || d > max || d != std::floor(d))
        {
            Error(where,
                  QStringLiteral("expected a whole number from 0 to %1").arg(static_cast<quint64>(max)));
            return std::nullopt;
        }
        return static_cast<quint64>(d);
    }

    std::optional<QUuid> Guid(const QJsonValue& v, const QString& where)
    {
        static const QRegularExpression pattern(QStringLiteral(
            "^\\{?[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\}?$"));
        if (!v.isString() || !pattern.match(v.toString()).hasMatch())
        {
            Error(where,
                  QStringLiteral("expected a GUID such as \"{4d36e968-e325-11ce-bfc1-08002be10318}\""));
            return std::nullopt;
        }
        return QUuid::fromString(v.toString());
    }

    // A 64-bit number written as a decimal or "0x" hexadecimal text, or as a JSON number up to 2^53.
    std::optional<quint64> Number64(const QJsonValue& v, const QString& where, bool& handled)
    {
        handled = true;
        if (v.isDouble())
            return Unsigned(v, where, kMaxExactDouble);
        if (!v.isString())
        {
            handled = false;
            return std::nullopt;
        }
        const QString text = v.toString();
        bool ok = false;
        quint64 value = 0;
        static const QRegularExpression decimal(QStringLiteral("^[0-9]+$"));
        if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            value = text.mid(2).toULongLong(&ok, 16);
        else if (decimal.match(text).hasMatch())
            value = text.toULongLong(&ok, 10);
        else
        {
            // a date ("05/17/2023") or a version ("1.2.3.4") in some form: their own messages tell
            handled = false;
            return std::nullopt;
        }
        if (!ok)
        {
            Error(where, QStringLiteral("not a 64-bit number"));
            return std::nullopt;
        }
        return value;
    }

    std::optional<quint64> DriverDate(const QJsonValue& v, const QString& where)
    {
        bool handled = false;
        if (std::optional<quint64> value = Number64(v, where, handled); handled)
            return value;
        const QDate date = QDate::fromString(v.toString(), QStringLiteral("yyyy-MM-dd"));
        if (!v.isString() || !date.isValid() || date.year() < 1601)
        {
            QString message =
                QStringLiteral("expected a date \"yyyy-mm-dd\" or a FILETIME as a decimal or 0x text");
            // the form INF files use (DriverVer): month/day/year
            static const QRegularExpression infForm(QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{4})$"));
            if (const QRegularExpressionMatch m = infForm.match(v.toString()); v.isString() && m.hasMatch())
                message += QStringLiteral(" (\"%1\" is written \"%2-%3-%4\")")
                               .arg(v.toString(), m.captured(3))
                               .arg(m.captured(1).toInt(), 2, 10, QLatin1Char('0'))
                               .arg(m.captured(2).toInt(), 2, 10, QLatin1Char('0'));
            Error(where, message);
            return std::nullopt;
        }
        constexpr quint64 kTicksPerDay = 864000000000ULL;
        return static_cast<quint64>(QDate(1601, 1, 1).daysTo(date)) * kTicksPerDay;
    }

    std::optional<quint64> DriverVersion(const QJsonValue& v, const QString& where)
    {
        bool handled = false;
        if (std::optional<quint64> value = Number64(v, where, handled); handled)
            return value;
        const QStringList parts = v.toString().split(QLatin1Char('.'));
        quint64 version = 0;
        bool good = v.isString() && parts.size() == 4;
        for (int i = 0; good && i < 4; ++i)
        {
            bool ok = false;
            const uint part = parts.at(i).toUInt(&ok);
            good = ok && part <= 0xFFFF;
            version = (version << 16) | part;
        }
        if (!good)
        {
            Error(where,
                  QStringLiteral("expected a version \"a.b.c.d\" (each 0 to 65535) or a 64-bit number as a "
                                 "decimal or 0x text"));
            return std::nullopt;
        }
        return version;
    }

    std::optional<quint32> RegistryType(const QJsonValue& v, const QString& where)
    {
        static const std::pair<const char*, quint32> kNames[] = {
            {"REG_NONE", kRegNone},     {"REG_SZ", kRegSz},       {"REG_EXPAND_SZ", kRegExpandSz},
            {"REG_BINARY", kRegBinary}, {"REG_DWORD", kRegDword}, {"REG_MULTI_SZ", kRegMultiSz},
        };
        if (v.isString())
        {
            for (const auto& [name, type] : kNames)
            {
                if (v.toString() == QLatin1String(name))
                    return type;
            }
        }
        else if (v.isDouble())
        {
            if (std::optional<quint64> type = Unsigned(v, where, 0xFFFFFFFFu))
                return static_cast<quint32>(*type);
            return std::nullopt;
        }
        Error(where,
              QStringLiteral("expected REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_BINARY, REG_NONE "
                             "or a number"));
        return std::nullopt;
    }

    // A registry value: a text (REG_SZ), a list of texts (REG_MULTI_SZ), or {"type", "value", "size"}.
    // Nothing for null and for what cannot be read.
    std::optional<RegistryValue> Value(const QJsonValue& v, const QString& where)
    {
        if (v.isNull())
            return std::nullopt;
        if (v.isString())
        {
            if (std::optional<QString> text = Text(v, where))
                return RegistryValue::Text(*text);
            return std::nullopt;
        }
        if (v.isArray())
        {
            if (std::optional<QStringList> texts = TextList(v, where))
                return RegistryValue::TextList(*texts);
            return std::nullopt;
        }
        if (!v.isObject())
        {
            Error(where, QStringLiteral(
                             "expected a text, a list of texts, null or {\"type\", \"value\", \"size\"}"));
            return std::nullopt;
        }
        const QJsonObject obj = v.toObject();
        CheckMembers(obj, where, {"type", "value", "size"});
        RegistryValue value;
        const QJsonValue data = obj.value(QLatin1String("value"));
        if (data.isArray())
        {
            if (std::optional<QStringList> texts = TextList(data, where + QStringLiteral(".value")))
                value = RegistryValue::TextList(*texts);
        }
        else if (data.isDouble())
        {
            if (std::optional<quint64> number = Unsigned(data, where + QStringLiteral(".value"), 0xFFFFFFFFu))
            {
                for (int shift = 0; shift < 32; shift += 8)
                    value.data.append(static_cast<char>((*number >> shift) & 0xFF));
            }
        }
        else if (!data.isUndefined())
        {
            if (std::optional<QString> text = Text(data, where + QStringLiteral(".value")))
                value = RegistryValue::Text(*text);
        }
        const QJsonValue type = obj.value(QLatin1String("type"));
        if (!type.isUndefined())
        {
            if (std::optional<quint32> t = RegistryType(type, where + QStringLiteral(".type")))
                value.type = *t;
        }
        else if (data.isArray())
            value.type = kRegMultiSz;
        else if (data.isDouble())
            value.type = kRegDword;
        const QJsonValue size = obj.value(QLatin1String("size"));
        if (!size.isUndefined())
        {
            // the size the system reports: the data is cut, or filled up with zero bytes
            if (std::optional<quint64> s = Unsigned(size, where + QStringLiteral(".size"), kMaxValueSize))
            {
                // a small file may declare many large values: the total is bounded before anything is filled
                m_declaredBytes += *s;
                if (m_declaredBytes > kMaxDeclaredValueBytes)
                {
                    if (!m_unreadable)
                        Error(where + QStringLiteral(".size"),
                              QStringLiteral("the registry values' sizes add up to more than %1 MiB; the "
                                             "image cannot be read")
                                  .arg(kMaxDeclaredValueBytes / (1024 * 1024)));
                    m_unreadable = true;
                    return std::nullopt;
                }
                value.data.resize(static_cast<qsizetype>(*s), '\0');
            }
        }
        return value;
    }

    std::optional<RegistryKey> Key(const QJsonValue& v, const QString& where)
    {
        if (v.isNull() || v.isUndefined())
            return std::nullopt;
        if (!v.isObject())
        {
            Error(where, QStringLiteral("expected an object of value names and values, or null"));
            return std::nullopt;
        }
        RegistryKey key;
        const QJsonObject obj = v.toObject();
        for (auto it = obj.begin(); it != obj.end(); ++it)
        {
            if (std::optional<RegistryValue> value = Value(it.value(), where + QLatin1Char('.') + it.key()))
                key.Set(it.key(), *value);
        }
        return key;
    }

    std::optional<DriverEntry> Driver(const QJsonValue& v, const QString& where, const QString& defaultInf)
    {
        if (!v.isObject())
        {
            Error(where, QStringLiteral("expected a driver object"));
            return std::nullopt;
        }
        const QJsonObject obj = v.toObject();
        CheckMembers(
            obj, where,
            {"description", "manufacturer", "provider", "date", "version", "inf", "section", "details"});
        DriverEntry entry;
        DriverDetail detail;
        detail.infFileName = defaultInf;
        const auto text = [&](const char* key, qsizetype limit, QString& out)
        {
            const QJsonValue value = obj.value(QLatin1String(key));
            if (value.isUndefined())
                return;
            if (std::optional<QString> t = Text(value, where + QLatin1Char('.') + QLatin1String(key)))
                out = t->left(limit); // the system's fixed fields hold no more
        };
        text("description", kLineLength, entry.info.description);
        text("manufacturer", kLineLength, entry.info.manufacturer);
        text("provider", kLineLength, entry.info.provider);
        text("inf", kPathLength, detail.infFileName);
        text("section", kLineLength, detail.sectionName);
        detail.description = entry.info.description;
        if (const QJsonValue date = obj.value(QLatin1String("date")); !date.isUndefined())
            entry.info.date = DriverDate(date, where + QStringLiteral(".date")).value_or(0);
        if (const QJsonValue version = obj.value(QLatin1String("version")); !version.isUndefined())
            entry.info.version = DriverVersion(version, where + QStringLiteral(".version")).value_or(0);
        bool details = true;
        Bool(obj, "details", where, details);
        if (details)
            entry.detail = detail;
        return entry;
    }

    std::vector<DriverEntry> DriverList(const QJsonValue& v, const QString& where, const QString& defaultInf)
    {
        std::vector<DriverEntry> drivers;
        if (!v.isArray())
        {
            Error(where, QStringLiteral("expected a list of drivers"));
            return drivers;
        }
        const QJsonArray array = v.toArray();
        for (qsizetype i = 0; i < array.size(); ++i)
        {
            if (i == kMaxDrivers)
            {
                Error(where, QStringLiteral("more than %1 drivers; the rest is left out").arg(kMaxDrivers));
                break;
            }
            if (std::optional<DriverEntry> entry =
                    Driver(array.at(i), where + QStringLiteral("[%1]").arg(i), defaultInf))
                drivers.push_back(std::move(*entry));
        }
        return drivers;
    }

    std::optional<ClassFacts> Class(const QJsonValue& v, const QString& where)
    {
        if (!v.isObject())
        {
            Error(where, QStringLiteral("expected a class object; left out"));
            return std::nullopt;
        }
        const QJsonObject obj = v.toObject();
        CheckMembers(obj, where,
                     {"guid", "name", "description", "image", "installerKey", "cmResult", "presentDevices"});
        ClassFacts facts;
        const std::optional<QUuid> guid =
            Guid(obj.value(QLatin1String("guid")), where + QStringLiteral(".guid"));
        if (!guid)
        {
            Error(where, QStringLiteral("a class without a GUID is left out"));
            return std::nullopt;
        }
        facts.guid = *guid;
        if (const QJsonValue name = obj.value(QLatin1String("name")); !name.isUndefined() && !name.isNull())
            facts.name = Text(name, where + QStringLiteral(".name"));
        if (const QJsonValue image = obj.value(QLatin1String("image"));
            !image.isUndefined() && !image.isNull())
        {
            if (std::optional<quint64> index = Unsigned(image, where + QStringLiteral(".image"), 0x7FFFFFFF))
                facts.image = static_cast<int>(*index);
        }
        bool installerKey = true;
        Bool(obj, "installerKey", where, installerKey);
        if (installerKey)
        {
            RegistryKey key;
            if (const QJsonValue description = obj.value(QLatin1String("description"));
                !description.isUndefined())
            {
                if (std::optional<RegistryValue> value =
                        Value(description, where + QStringLiteral(".description")))
                    key.Set(QString(), *value);
            }
            facts.installerKey = key;
        }
        if (const QJsonValue cm = obj.value(QLatin1String("cmResult")); !cm.isUndefined())
            facts.cmResult = static_cast<quint32>(
                Unsigned(cm, where + QStringLiteral(".cmResult"), 0xFFFFFFFFu).value_or(kCmSuccess));
        Bool(obj, "presentDevices", where, facts.presentDevices);
        return facts;
    }

    std::optional<DeviceProperty> PropertyName(const QString& name)
    {
        static const std::pair<const char*, DeviceProperty> kNames[] = {
            {"FriendlyName", DeviceProperty::FriendlyName},
            {"DeviceDesc", DeviceProperty::DeviceDesc},
            {"LocationInformation", DeviceProperty::LocationInformation},
            {"HardwareID", DeviceProperty::HardwareId},
            {"CompatibleIDs", DeviceProperty::CompatibleIds},
            {"Mfg", DeviceProperty::Mfg},
        };
        for (const auto& [text, property] : kNames)
        {
            if (name == QLatin1String(text))
                return property;
        }
        return std::nullopt;
    }

    std::optional<DeviceFacts> Device(const QJsonValue& v, const QString& where)
    {
        if (!v.isObject())
        {
            Error(where, QStringLiteral("expected a device object; left out"));
            return std::nullopt;
        }
        const QJsonObject obj = v.toObject();
        CheckMembers(obj, where,
                     {"instanceId", "instanceIdFails", "classGuid", "status", "properties", "installParams",
                      "installedDriverFlag", "classDrivers", "driverKey", "singleInfList", "fileQueue",
                      "selectDriverFails", "classInstallerFails", "installFails", "installNeedsRestart"});
        DeviceFacts facts;
        if (const QJsonValue id = obj.value(QLatin1String("instanceId")); !id.isUndefined())
            facts.instanceId = Text(id, where + QStringLiteral(".instanceId")).value_or(QString());
        bool instanceIdFails = false;
        Bool(obj, "instanceIdFails", where, instanceIdFails);
        facts.instanceIdWorks = !instanceIdFails;
        if (const QJsonValue guid = obj.value(QLatin1String("classGuid"));
            !guid.isUndefined() && !guid.isNull())
            facts.classGuid = Guid(guid, where + QStringLiteral(".classGuid")).value_or(QUuid());
        if (const QJsonValue status = obj.value(QLatin1String("status")); !status.isUndefined())
            facts.status = static_cast<quint32>(
                Unsigned(status, where + QStringLiteral(".status"), 0xFFFFFFFFu).value_or(kCmSuccess));

        const QJsonValue props = obj.value(QLatin1String("properties"));
        if (props.isObject())
        {
            const QJsonObject p = props.toObject();
            for (auto it = p.begin(); it != p.end(); ++it)
            {
                const QString at = where + QStringLiteral(".properties.") + it.key();
                const std::optional<DeviceProperty> property = PropertyName(it.key());
                if (!property)
                {
                    Error(at,
                          QStringLiteral("unknown property (FriendlyName, DeviceDesc, LocationInformation, "
                                         "HardwareID, CompatibleIDs, Mfg)"));
                    continue;
                }
                if (std::optional<RegistryValue> value = Value(it.value(), at))
                    facts.properties[*property] = *value;
            }
        }
        else if (!props.isUndefined())
        {
            Error(where + QStringLiteral(".properties"), QStringLiteral("expected an object"));
        }

        Bool(obj, "installParams", where, facts.installParams);
        const QJsonValue classDrivers = obj.value(QLatin1String("classDrivers"));
        facts.installedDriverFlag = !classDrivers.isUndefined();
        Bool(obj, "installedDriverFlag", where, facts.installedDriverFlag);
        if (!classDrivers.isUndefined())
            facts.classDrivers = DriverList(classDrivers, where + QStringLiteral(".classDrivers"), QString());
        facts.driverKey = Key(obj.value(QLatin1String("driverKey")), where + QStringLiteral(".driverKey"));
        Bool(obj, "singleInfList", where, facts.singleInfList);
        if (const QJsonValue queue = obj.value(QLatin1String("fileQueue")); !queue.isUndefined())
        {
            if (std::optional<QStringList> targets = TextList(queue, where + QStringLiteral(".fileQueue")))
                facts.fileQueue.assign(targets->begin(), targets->end());
        }
        const auto fails = [&](const char* key, bool& works)
        {
            bool failing = !works;
            Bool(obj, key, where, failing);
            works = !failing;
        };
        fails("selectDriverFails", facts.selectDriver);
        fails("classInstallerFails", facts.classInstaller);
        fails("installFails", facts.installWorks);
        Bool(obj, "installNeedsRestart", where, facts.installRestart);
        return facts;
    }

    // A list member of root: each entry read by read(); nothing but an error when it is not a list.
    template <typename T, typename Read>
    std::vector<T> List(const QJsonObject& root, const char* key, qsizetype max, Read read)
    {
        std::vector<T> items;
        const QJsonValue v = root.value(QLatin1String(key));
        if (v.isUndefined())
            return items;
        if (!v.isArray())
        {
            Error(QLatin1String(key), QStringLiteral("expected a list"));
            return items;
        }
        const QJsonArray array = v.toArray();
        for (qsizetype i = 0; i < array.size(); ++i)
        {
            if (i == max)
            {
                Error(QLatin1String(key),
                      QStringLiteral("more than %1 entries; the rest is left out").arg(max));
                break;
            }
            if (std::optional<T> item =
                    read(array.at(i), QStringLiteral("%1[%2]").arg(QLatin1String(key)).arg(i)))
                items.push_back(std::move(*item));
            if (m_unreadable)
                break;
        }
        return items;
    }

private:
    QStringList& m_errors;
    quint64 m_declaredBytes = 0;
    bool m_unreadable = false;
};
} // namespace

MachineDeviceFacts ParseDeviceFacts(const QJsonObject& root, QStringList& errors, bool* unreadable)
{
    Reader reader(errors);
    MachineDeviceFacts facts;
    const struct Done
    {
        Reader& reader;
        bool* unreadable;
        ~Done()
        {
            if (unreadable)
                *unreadable = reader.Unreadable();
        }
    } done{reader, unreadable};
    facts.classes =
        reader.List<ClassFacts>(root, "classes", kMaxClasses,
                                [&](const QJsonValue& v, const QString& at) { return reader.Class(v, at); });
    facts.devices = reader.List<DeviceFacts>(root, "devices", kMaxDevices,
                                             [&](const QJsonValue& v, const QString& at)
                                             { return reader.Device(v, at); });

    const QJsonValue infs = root.value(QLatin1String("infs"));
    if (infs.isObject())
    {
        const QJsonObject obj = infs.toObject();
        qsizetype count = 0;
        for (auto it = obj.begin(); it != obj.end(); ++it)
        {
            const QString at = QStringLiteral("infs.") + it.key();
            if (++count > kMaxInfs)
            {
                reader.Error(QStringLiteral("infs"),
                             QStringLiteral("more than %1 INF files; the rest is left out").arg(kMaxInfs));
                break;
            }
            if (it.key().isEmpty() || it.key().contains(QLatin1Char('\\')) ||
                it.key().contains(QLatin1Char('/')))
            {
                reader.Error(
                    at, QStringLiteral("expected a plain INF file name such as \"oem12.inf\"; left out"));
                continue;
            }
            if (!it.value().isObject())
            {
                reader.Error(at, QStringLiteral("expected an object with \"drivers\""));
                continue;
            }
            const QJsonObject inf = it.value().toObject();
            reader.CheckMembers(inf, at, {"drivers"});
            std::vector<DriverEntry> drivers;
            if (const QJsonValue list = inf.value(QLatin1String("drivers")); !list.isUndefined())
                drivers = reader.DriverList(list, at + QStringLiteral(".drivers"),
                                            QStringLiteral("C:\\Windows\\INF\\") + it.key());
            facts.infs.emplace_back(it.key(), std::move(drivers));
        }
    }
    else if (!infs.isUndefined())
    {
        reader.Error(QStringLiteral("infs"), QStringLiteral("expected an object of INF file names"));
    }

    const QJsonValue failures = root.value(QLatin1String("failures"));
    if (failures.isObject())
    {
        const QJsonObject obj = failures.toObject();
        reader.CheckMembers(obj, QStringLiteral("failures"),
                            {"classImageList", "deviceList", "classGuidsFromName", "deviceListDetail",
                             "fileQueue", "installer"});
        const auto fails = [&](const char* key, bool& works)
        {
            bool failing = !works;
            reader.Bool(obj, key, QStringLiteral("failures"), failing);
            works = !failing;
        };
        fails("classImageList", facts.classImageList);
        fails("classGuidsFromName", facts.classGuidsFromName);
        fails("deviceListDetail", facts.deviceListDetail);
        fails("fileQueue", facts.fileQueue);
        fails("installer", facts.installer);
        const QJsonValue list = obj.value(QLatin1String("deviceList"));
        if (list.isBool())
        {
            facts.deviceListAlwaysFails = list.toBool();
        }
        else if (list.isArray())
        {
            const QJsonArray attempts = list.toArray();
            for (qsizetype i = 0; i < attempts.size() && i < kMaxListEntries; ++i)
            {
                if (std::optional<quint64> n = reader.Unsigned(
                        attempts.at(i), QStringLiteral("failures.deviceList[%1]").arg(i), 0x7FFFFFFF))
                    facts.deviceListFailures.insert(static_cast<int>(*n));
            }
        }
        else if (!list.isUndefined())
        {
            reader.Error(QStringLiteral("failures.deviceList"),
                         QStringLiteral("expected true, false or a list of attempt numbers"));
        }
    }
    else if (!failures.isUndefined())
    {
        reader.Error(QStringLiteral("failures"), QStringLiteral("expected an object"));
    }
    return facts;
}

OsFacts ParseOsFacts(const QJsonObject& os, const OsFacts& base, QStringList& errors)
{
    Reader reader(errors);
    reader.CheckMembers(os, QStringLiteral("os"),
                        {"extendedQuery", "basicQuery", "major", "minor", "build", "platform", "productType",
                         "suiteMask", "servicePackMajor", "servicePackMinor", "kernelBuild", "productInfo",
                         "environment"});
    OsFacts facts = base;
    const QString where = QStringLiteral("os");
    reader.Bool(os, "extendedQuery", where, facts.extendedQueryWorks);
    reader.Bool(os, "basicQuery", where, facts.basicQueryWorks);
    const auto number = [&](const char* key, quint32 max) -> std::optional<quint32>
    {
        const QJsonValue v = os.value(QLatin1String(key));
        if (v.isUndefined())
            return std::nullopt;
        if (std::optional<quint64> value =
                reader.Unsigned(v, where + QLatin1Char('.') + QLatin1String(key), max))
            return static_cast<quint32>(*value);
        return std::nullopt;
    };
    facts.version.majorVersion = number("major", 0xFFFFFFFFu).value_or(facts.version.majorVersion);
    facts.version.minorVersion = number("minor", 0xFFFFFFFFu).value_or(facts.version.minorVersion);
    facts.version.buildNumber = number("build", 0xFFFFFFFFu).value_or(facts.version.buildNumber);
    facts.version.platformId = number("platform", 0xFFFFFFFFu).value_or(facts.version.platformId);
    facts.version.productType =
        static_cast<quint8>(number("productType", 0xFF).value_or(facts.version.productType));
    facts.version.suiteMask =
        static_cast<quint16>(number("suiteMask", 0xFFFF).value_or(facts.version.suiteMask));
    facts.version.servicePackMajor =
        static_cast<quint16>(number("servicePackMajor", 0xFFFF).value_or(facts.version.servicePackMajor));
    facts.version.servicePackMinor =
        static_cast<quint16>(number("servicePackMinor", 0xFFFF).value_or(facts.version.servicePackMinor));
    // null: the function is missing or fails
    const auto optionalNumber = [&](const char* key, std::optional<quint32>& out)
    {
        const QJsonValue v = os.value(QLatin1String(key));
        if (v.isNull())
            out.reset();
        else if (std::optional<quint32> value = number(key, 0xFFFFFFFFu))
            out = value;
    };
    optionalNumber("kernelBuild", facts.kernelBuild);
    optionalNumber("productInfo", facts.productInfo);

    const QJsonValue env = os.value(QLatin1String("environment"));
    if (!env.isUndefined())
    {
        if (!env.isObject())
        {
            reader.Error(QStringLiteral("os.environment"),
                         QStringLiteral("expected an object of names and texts"));
        }
        else
        {
            const QJsonObject vars = env.toObject();
            reader.CheckMembers(vars, QStringLiteral("os.environment"),
                                {"PROCESSOR_ARCHITECTURE", "PROCESSOR_ARCHITEW6432"});
            const auto readVar = [&](const char* name, std::optional<QString>& out)
            {
                const QJsonValue v = vars.value(QLatin1String(name));
                if (v.isUndefined())
                    return;
                if (v.isNull())
                    out.reset();
                else if (v.isString())
                    out = v.toString();
                else
                    reader.Error(QStringLiteral("os.environment.%1").arg(QLatin1String(name)),
                                 QStringLiteral("expected a text or null"));
            };
            readVar("PROCESSOR_ARCHITECTURE", facts.processorArchitecture);
            readVar("PROCESSOR_ARCHITEW6432", facts.processorArchitew6432);
        }
    }
    return facts;
}

bool ParseMachineJson(const QJsonObject& root, OsFacts& os, MachineDeviceFacts& devices, QStringList& errors)
{
    Reader reader(errors);
    reader.CheckMembers(root, QString(),
                        {"format", "description", "os", "classes", "devices", "infs", "failures"});
    // "description" says in words what machine the image is, for the people who keep it
    if (const QJsonValue description = root.value(QLatin1String("description")); !description.isUndefined())
        reader.Text(description, QStringLiteral("description"));
    const QJsonValue osSection = root.value(QLatin1String("os"));
    if (osSection.isObject())
        os = ParseOsFacts(osSection.toObject(), os, errors);
    else if (!osSection.isUndefined())
        reader.Error(QStringLiteral("os"), QStringLiteral("expected an object"));
    bool unreadable = false;
    devices = ParseDeviceFacts(root, errors, &unreadable);
    return !unreadable;
}

// ---- the state of installations ----

std::vector<InstalledDriver> ParseInstalledDrivers(const QJsonObject& root, QStringList& errors)
{
    Reader reader(errors);
    reader.CheckMembers(root, QString(), {"format", "installed"});
    return reader.List<InstalledDriver>(
        root, "installed", kMaxDevices,
        [&](const QJsonValue& v, const QString& where) -> std::optional<InstalledDriver>
        {
            if (!v.isObject())
            {
                reader.Error(where, QStringLiteral("expected an object; left out"));
                return std::nullopt;
            }
            const QJsonObject obj = v.toObject();
            reader.CheckMembers(obj, where, {"device", "instanceId", "driver", "fileQueue"});
            InstalledDriver installed;
            const std::optional<quint64> device = reader.Unsigned(
                obj.value(QLatin1String("device")), where + QStringLiteral(".device"), kMaxDevices);
            const std::optional<QString> instanceId =
                reader.Text(obj.value(QLatin1String("instanceId")), where + QStringLiteral(".instanceId"));
            std::optional<DriverEntry> driver = reader.Driver(obj.value(QLatin1String("driver")),
                                                              where + QStringLiteral(".driver"), QString());
            if (!device || !instanceId || !driver)
                return std::nullopt;
            installed.device = static_cast<int>(*device);
            installed.instanceId = *instanceId;
            installed.driver = std::move(*driver);
            if (const QJsonValue queue = obj.value(QLatin1String("fileQueue")); !queue.isUndefined())
            {
                if (std::optional<QStringList> targets =
                        reader.TextList(queue, where + QStringLiteral(".fileQueue")))
                    installed.fileQueue.assign(targets->begin(), targets->end());
            }
            return installed;
        });
}

QJsonObject InstalledDriversJson(const std::vector<InstalledDriver>& installed)
{
    QJsonArray list;
    for (const InstalledDriver& entry : installed)
    {
        const DriverInfo& info = entry.driver.info;
        QJsonObject driver{
            {QStringLiteral("description"), info.description},
            {QStringLiteral("manufacturer"), info.manufacturer},
            {QStringLiteral("provider"), info.provider},
            {QStringLiteral("date"), QStringLiteral("0x%1").arg(info.date, 16, 16, QLatin1Char('0'))},
            {QStringLiteral("version"), QStringLiteral("0x%1").arg(info.version, 16, 16, QLatin1Char('0'))}};
        if (entry.driver.detail)
        {
            driver.insert(QStringLiteral("inf"), entry.driver.detail->infFileName);
            driver.insert(QStringLiteral("section"), entry.driver.detail->sectionName);
        }
        else
        {
            driver.insert(QStringLiteral("details"), false);
        }
        QJsonArray queue;
        for (const QString& target : entry.fileQueue)
            queue.append(target);
        list.append(QJsonObject{{QStringLiteral("device"), entry.device},
                                {QStringLiteral("instanceId"), entry.instanceId},
                                {QStringLiteral("driver"), driver},
                                {QStringLiteral("fileQueue"), queue}});
    }
    return QJsonObject{{QStringLiteral("format"), 1}, {QStringLiteral("installed"), list}};
}

} // namespace platform
