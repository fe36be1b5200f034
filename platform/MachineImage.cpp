#include "platform/MachineImage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cstdio>
#include <mutex>

namespace platform
{
OsFacts OsFacts::Windows10Pro64()
{
    OsFacts facts;
    facts.version.majorVersion = 10;
    facts.version.minorVersion = 0;
    facts.version.buildNumber = 19045;
    facts.version.platformId = 2;
    facts.version.productType = 1;
    facts.version.suiteMask = 0x100;
    facts.kernelBuild = 19045;
    facts.productInfo = 48;
    facts.processorArchitecture = QStringLiteral("AMD64");
    return facts;
}

std::optional<OsVersionRecord> OsFactsQueries::QueryVersion(bool extended) const
{
    if (extended ? !m_facts.extendedQueryWorks : !m_facts.basicQueryWorks)
        return std::nullopt;
    OsVersionRecord record = m_facts.version;
    if (!extended)
    {
        // the basic record has no room for these
        record.servicePackMajor = 0;
        record.servicePackMinor = 0;
        record.suiteMask = 0;
        record.productType = 0;
    }
    return record;
}

std::optional<OsVersionRecord> OsFactsQueries::KernelVersion() const
{
    if (!m_facts.kernelBuild)
        return std::nullopt;
    OsVersionRecord record = m_facts.version;
    record.buildNumber = *m_facts.kernelBuild;
    return record;
}

std::optional<quint32> OsFactsQueries::ProductInfo(quint32, quint32) const
{
    return m_facts.productInfo;
}

std::optional<QString> OsFactsQueries::Environment(const QString& name) const
{
    // environment names ignore case on Windows
    if (name.compare(QLatin1String("PROCESSOR_ARCHITECTURE"), Qt::CaseInsensitive) == 0)
        return m_facts.processorArchitecture;
    if (name.compare(QLatin1String("PROCESSOR_ARCHITEW6432"), Qt::CaseInsensitive) == 0)
        return m_facts.processorArchitew6432;
    return std::nullopt;
}

namespace
{
// Reads an unsigned number member; absent keeps the value, null clears an optional, anything else is an error.
bool ReadUnsigned(const QJsonObject& obj, const char* key, quint32 max, quint32& out, QStringList& errors)
{
    const QJsonValue v = obj.value(QLatin1String(key));
    if (v.isUndefined())
        return false;
    const double d = v.toDouble(-1);
    if (!v.isDouble() || d < 0 || d > max || d != static_cast<double>(static_cast<quint64>(d)))
    {
        errors << QStringLiteral("os.%1: expected a whole number from 0 to %2").arg(QLatin1String(key)).arg(max);
        return false;
    }
    out = static_cast<quint32>(d);
    return true;
}

void ReadOptionalUnsigned(const QJsonObject& obj, const char* key, std::optional<quint32>& out,
                          QStringList& errors)
{
    const QJsonValue v = obj.value(QLatin1String(key));
    if (v.isUndefined())
        return;
    if (v.isNull())
    {
        out.reset();
        return;
    }
    quint32 value = 0;
    if (ReadUnsigned(obj, key, 0xFFFFFFFFu, value, errors))
        out = value;
}

void ReadBool(const QJsonObject& obj, const char* key, bool& out, QStringList& errors)
{
    const QJsonValue v = obj.value(QLatin1String(key));
    if (v.isUndefined())
        return;
    if (!v.isBool())
    {
        errors << QStringLiteral("os.%1: expected true or false").arg(QLatin1String(key));
        return;
    }
    out = v.toBool();
}
} // namespace

OsFacts ParseOsFacts(const QJsonObject& os, const OsFacts& base, QStringList& errors)
{
    OsFacts facts = base;
    ReadBool(os, "extendedQuery", facts.extendedQueryWorks, errors);
    ReadBool(os, "basicQuery", facts.basicQueryWorks, errors);
    quint32 value = 0;
    if (ReadUnsigned(os, "major", 0xFFFFFFFFu, value, errors))
        facts.version.majorVersion = value;
    if (ReadUnsigned(os, "minor", 0xFFFFFFFFu, value, errors))
        facts.version.minorVersion = value;
    if (ReadUnsigned(os, "build", 0xFFFFFFFFu, value, errors))
        facts.version.buildNumber = value;
    if (ReadUnsigned(os, "platform", 0xFFFFFFFFu, value, errors))
        facts.version.platformId = value;
    if (ReadUnsigned(os, "productType", 0xFF, value, errors))
        facts.version.productType = static_cast<quint8>(value);
    if (ReadUnsigned(os, "suiteMask", 0xFFFF, value, errors))
        facts.version.suiteMask = static_cast<quint16>(value);
    if (ReadUnsigned(os, "servicePackMajor", 0xFFFF, value, errors))
        facts.version.servicePackMajor = static_cast<quint16>(value);
    if (ReadUnsigned(os, "servicePackMinor", 0xFFFF, value, errors))
        facts.version.servicePackMinor = static_cast<quint16>(value);
    ReadOptionalUnsigned(os, "kernelBuild", facts.kernelBuild, errors);
    ReadOptionalUnsigned(os, "productInfo", facts.productInfo, errors);

    const QJsonValue env = os.value(QLatin1String("environment"));
    if (!env.isUndefined())
    {
        if (!env.isObject())
        {
            errors << QStringLiteral("os.environment: expected an object of names and texts");
        }
        else
        {
            const QJsonObject vars = env.toObject();
            const auto readVar = [&](const char* name, std::optional<QString>& out) {
                const QJsonValue v = vars.value(QLatin1String(name));
                if (v.isUndefined())
                    return;
                if (v.isNull())
                    out.reset();
                else if (v.isString())
                    out = v.toString();
                else
                    errors << QStringLiteral("os.environment.%1: expected a text or null").arg(QLatin1String(name));
            };
            readVar("PROCESSOR_ARCHITECTURE", facts.processorArchitecture);
            readVar("PROCESSOR_ARCHITEW6432", facts.processorArchitew6432);
        }
    }
    return facts;
}

void MachineImage::ReadOs(const QJsonObject& os)
{
    m_osQueries = OsFactsQueries(ParseOsFacts(os, m_osQueries.Facts(), m_errors));
}

std::shared_ptr<MachineImage> MachineImage::Defaults()
{
    return std::shared_ptr<MachineImage>(new MachineImage());
}

std::shared_ptr<MachineImage> MachineImage::Load(const QString& folder)
{
    std::shared_ptr<MachineImage> image(new MachineImage());
    image->m_folder = folder;
    // the drive tree can be used even when machine.json cannot
    image->m_devices = std::make_shared<MachineImageDevices>(folder, MachineDeviceFacts());
    const QString path = QDir(folder).filePath(QStringLiteral("machine.json"));
    QFile file(path);
    // a FIFO in its place would block the opening until a writer came
    if (QFileInfo(path).exists() && !QFileInfo(path).isFile())
    {
        image->m_errors << QStringLiteral("%1: cannot be read (not a regular file)").arg(path);
        return image;
    }
    if (!file.open(QIODevice::ReadOnly))
    {
        image->m_errors << QStringLiteral("%1: cannot be read (%2)").arg(path, file.errorString());
        return image;
    }
    constexpr qint64 kMaxImageFile = 256 * 1024 * 1024;
    if (file.size() > kMaxImageFile)
    {
        image->m_errors << QStringLiteral("%1: larger than 256 MiB").arg(path);
        return image;
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
    {
        image->m_errors << QStringLiteral("%1: not valid JSON at offset %2 (%3)")
                               .arg(path)
                               .arg(parseError.offset)
                               .arg(parseError.errorString());
        return image;
    }
    if (!doc.isObject())
    {
        image->m_errors << QStringLiteral("%1: the top level must be an object").arg(path);
        return image;
    }
    const QJsonObject root = doc.object();
    const QJsonValue os = root.value(QLatin1String("os"));
    if (os.isObject())
        image->ReadOs(os.toObject());
    else if (!os.isUndefined())
        image->m_errors << QStringLiteral("%1: \"os\" must be an object").arg(path);
    MachineDeviceFacts facts = ParseDeviceFacts(root, image->m_errors);
    // the installer works for the machine's own processor (a 32-bit program on a 64-bit system sees
    // PROCESSOR_ARCHITEW6432)
    const OsFacts& osFacts = image->Os();
    const QString architecture =
        osFacts.processorArchitew6432.value_or(osFacts.processorArchitecture.value_or(QString())).toLower();
    if (!architecture.isEmpty())
        facts.architecture = architecture;
    image->m_devices = std::make_shared<MachineImageDevices>(folder, std::move(facts));
    for (QString& error : image->m_errors)
    {
        if (!error.startsWith(path))
            error = path + QStringLiteral(": ") + error;
    }
    return image;
}

QString MachineImage::SampleMachineFolder()
{
    return QStringLiteral(BRENVIK_SAMPLE_MACHINE);
}

std::shared_ptr<MachineImage> MachineImage::Current()
{
    static std::once_flag once;
    static std::shared_ptr<MachineImage> current;
    std::call_once(once, [] {
        const QByteArray chosen = qgetenv("BRENVIK_MACHINE");
        const QString folder = chosen.isEmpty() ? SampleMachineFolder() : QString::fromLocal8Bit(chosen);
        current = Load(folder);
        for (const QString& error : current->Errors())
            std::fprintf(stderr, "Brenvik Drivers: machine image: %s\n", error.toLocal8Bit().constData());
        if (!current->Errors().isEmpty())
            std::fprintf(stderr, "Brenvik Drivers: going on with the defaults for what could not be read\n");
    });
    return current;
}

QString MachineImage::MachineRoot() const
{
    if (!m_folder.isEmpty())
    {
        const QDir dir(m_folder);
        if (QFileInfo(dir.filePath(QStringLiteral("sys"))).isDir() ||
            QFileInfo(dir.filePath(QStringLiteral("proc"))).isDir())
            return m_folder;
    }
    return QStringLiteral("/");
}
} // namespace platform
