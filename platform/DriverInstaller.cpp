// The machine image's driver installer: what the system does when it installs a driver package for the
// devices of one hardware identifier. The package's INF names the driver for the identifier (its
// [Manufacturer] and models sections), the files the driver copies (CopyFiles and DestinationDirs) and its
// catalog. The package is staged in the driver store as it came, the INF becomes an "oem<n>.inf" of the INF
// folder, its catalog "oem<n>.cat" of the catalog root, and the files land where the INF sends them.
// Everything goes into the data folder's state (never into the image), and the devices' installed driver
// changes at once.
#include "platform/DeviceInstallation.h"
#include "platform/FileCopy.h"
#include "platform/FileSystem.h"
#include "platform/InfFile.h"
#include "platform/MachinePath.h"
#include "platform/Paths.h"
#include "platform/SystemErrors.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <tuple>
#include <utility>

namespace platform
{
namespace
{
using SharedLock = std::shared_lock<std::shared_mutex>;

const QString kInfFolder = QStringLiteral("C:\\Windows\\INF");
const QString kCatalogFolder =
    QStringLiteral("C:\\Windows\\System32\\CatRoot\\{F750E6C3-38EE-11D1-85E5-00C04FC295EE}");
constexpr int kDefaultDirId = 11; // the system folder, when an INF names no destination
constexpr qsizetype kLineLength = 255;

// The driver an INF offers for a hardware identifier.
struct Model
{
    QString manufacturer;
    QString description;
    QString section; // the install section as the models line names it
};

struct PlannedCopy
{
    QString source; // host path in the package's folder
    QString target; // machine path
};

// A file name as Windows accepts it in a folder: no path, no reserved character, no control character.
bool IsWindowsFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name)
    {
        if (c.unicode() < 0x20 || QStringView(u"\\/:*?\"<>|").contains(c))
            return false;
    }
    return true;
}

std::vector<QString> TextsOf(const RegistryValue& value)
{
    std::vector<QString> texts;
    QString current;
    for (qsizetype i = 0; i + 1 < value.data.size(); i += 2)
    {
        const char16_t c = static_cast<char16_t>(static_cast<uchar>(value.data[i]) |
                                                 (static_cast<uchar>(value.data[i + 1]) << 8));
        if (c == 0)
        {
            if (current.isEmpty())
                break;
            texts.push_back(current);
            current.clear();
        }
        else
        {
            current.append(QChar(c));
        }
    }
    if (!current.isEmpty())
        texts.push_back(current);
    return texts;
}

bool ListHas(const DeviceProperties& properties, DeviceProperty property, const QString& id)
{
    const RegistryValue* value = properties.Find(property);
    if (!value)
        return false;
    for (const QString& text : TextsOf(*value))
    {
        if (text.compare(id, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// What a models section is for: the machine's processor and Windows. The architecture is as INF decorations
// name it ("amd64", "x86", "arm64").
struct Platform
{
    QString architecture;
    WindowsVersion windows;
};

// A TargetOSVersion decoration of a [Manufacturer] line, NT[arch][.[major][.[minor][.[product type][.[suite
// mask][.[build]]]]]]; a number is decimal or "0x" hexadecimal, and one left out is 0 (for the product type
// and the suite mask: any).
struct Decoration
{
    QString architecture; // empty: any processor
    quint32 major = 0;
    quint32 minor = 0;
    quint32 productType = 0;
    quint32 suiteMask = 0;
    quint32 build = 0;
    bool hasBuildField = false; // the sixth part is there (even when empty)
};

// Windows reads the build part of a decoration from Windows 10 build 14310 (version 1607) on; an older
// Windows knows five parts at most, and a decoration with a sixth is none it takes.
bool ReadsBuildNumbers(const WindowsVersion& windows)
{
    return std::make_tuple(windows.major, windows.minor, windows.build) >= std::make_tuple(10u, 0u, 14310u);
}

// A 32-bit x86 Windows takes the plain models section and a decoration without a processor; every other
// processor takes only a decoration that names it.
bool TakesUndecorated(const QString& architecture)
{
    return architecture.compare(QLatin1String("x86"), Qt::CaseInsensitive) == 0;
}

std::optional<Decoration> ParseDecoration(const QString& text)
{
    if (!text.startsWith(QLatin1String("NT"), Qt::CaseInsensitive))
        return std::nullopt;
    const QStringList parts = text.mid(2).split(QLatin1Char('.'));
    Decoration decoration;
    quint32* const numbers[] = {&decoration.major, &decoration.minor, &decoration.productType,
                                &decoration.suiteMask, &decoration.build};
    if (parts.size() > 1 + static_cast<qsizetype>(std::size(numbers)))
        return std::nullopt; // more than Windows reads: not a decoration it takes
    decoration.architecture = parts.at(0);
    decoration.hasBuildField = parts.size() == 1 + static_cast<qsizetype>(std::size(numbers));
    for (qsizetype i = 1; i < parts.size(); ++i)
    {
        const QString& part = parts.at(i);
        if (part.isEmpty())
            continue;
        const bool hex = part.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
        bool ok = false;
        *numbers[i - 1] = (hex ? part.mid(2) : part).toUInt(&ok, hex ? 16 : 10);
        if (!ok)
            return std::nullopt;
    }
    return decoration;
}

// Whether Windows takes a decoration's models section on this machine: its processor (or, on x86 only, none),
// a build part only where Windows reads one, a version not newer than the machine's (the build counts only
// within the same major and minor version), and the product type and every suite it names.
bool Applies(const Decoration& decoration, const Platform& platform)
{
    const WindowsVersion& windows = platform.windows;
    if (decoration.architecture.isEmpty()
            ? !TakesUndecorated(platform.architecture)
            : decoration.architecture.compare(platform.architecture, Qt::CaseInsensitive) != 0)
        return false;
    if (decoration.hasBuildField && !ReadsBuildNumbers(windows))
        return false;
    const auto version = std::make_pair(decoration.major, decoration.minor);
    const auto own = std::make_pair(windows.major, windows.minor);
    if (version > own || (version == own && decoration.build > windows.build))
        return false;
    if (decoration.productType != 0 && decoration.productType != windows.productType)
        return false;
    return (windows.suiteMask & decoration.suiteMask) == decoration.suiteMask;
}

// The models section of a [Manufacturer] line for this machine, as Windows picks it: of the decorations that
// apply, the one with the highest version (major, minor, build); at the same version one that names the
// processor, then the product type, then suites, before one that does not; at a tie the first listed. When
// none applies, the plain name on x86 and nothing elsewhere. Nothing when the section picked is not in the
// file. *why, when given, then says why the line has none for this machine.
std::optional<QString> ModelsSection(const InfFile& inf, const InfFields& fields, const Platform& platform,
                                     QString* why = nullptr)
{
    const QString base = fields.value(0);
    if (base.isEmpty())
    {
        if (why)
            *why = QStringLiteral("it names no models section");
        return std::nullopt;
    }
    using Rank = std::tuple<quint32, quint32, quint32, bool, bool, bool>;
    std::optional<Rank> best;
    std::optional<QString> section;
    if (TakesUndecorated(platform.architecture))
        section = base;
    QStringList unread; // decorations for this processor with a build part this Windows does not read
    QStringList withoutProcessor;
    for (qsizetype i = 1; i < fields.size(); ++i)
    {
        const std::optional<Decoration> decoration = ParseDecoration(fields.at(i));
        if (!decoration)
            continue;
        if (decoration->architecture.isEmpty() && !TakesUndecorated(platform.architecture))
            withoutProcessor << fields.at(i);
        else if (decoration->hasBuildField && !ReadsBuildNumbers(platform.windows))
            unread << fields.at(i);
        if (!Applies(*decoration, platform))
            continue;
        const Rank rank{decoration->major,
                        decoration->minor,
                        decoration->build,
                        !decoration->architecture.isEmpty(),
                        decoration->productType != 0,
                        decoration->suiteMask != 0};
        if (!best || rank > *best)
        {
            best = rank;
            section = base + QLatin1Char('.') + fields.at(i);
        }
    }
    if (section && inf.HasSection(*section))
        return section;
    if (!why)
        return std::nullopt;
    if (section)
    {
        *why = QStringLiteral("its models section [%1] is not in the file").arg(*section);
        return std::nullopt;
    }
    QStringList reasons;
    if (!withoutProcessor.isEmpty() || fields.size() == 1 || inf.HasSection(base))
        reasons << QStringLiteral(
                       "a Windows for %1 takes only a decoration naming its processor (NT%1), never "
                       "one without a processor or the plain section [%2]")
                       .arg(platform.architecture, base);
    if (!unread.isEmpty())
        reasons << QStringLiteral("a Windows before 10.0.14310 reads no decoration with a build number (%1)")
                       .arg(unread.join(QStringLiteral(", ")));
    if (reasons.isEmpty())
        reasons << QStringLiteral("none of its decorations is for this processor and Windows");
    *why = QStringLiteral("no models section is for this machine: ") + reasons.join(QStringLiteral("; "));
    return std::nullopt;
}

// The driver for hardwareId. *without, when given, gets a line for each [Manufacturer] line that has no
// models section for this machine, saying why.
std::optional<Model> FindModel(const InfFile& inf, const QString& hardwareId, const Platform& platform,
                               QStringList* without = nullptr)
{
    for (const InfLine& manufacturer : inf.Lines(QStringLiteral("Manufacturer")))
    {
        QString why;
        const std::optional<QString> models =
            ModelsSection(inf, manufacturer.fields, platform, without ? &why : nullptr);
        if (!models)
        {
            if (without)
                without->push_back(
                    QStringLiteral("[Manufacturer] %1: %2")
                        .arg(manufacturer.hasKey ? manufacturer.key : manufacturer.fields.value(0), why));
            continue;
        }
        for (const InfLine& line : inf.Lines(*models))
        {
            for (qsizetype i = 1; i < line.fields.size(); ++i)
            {
                if (line.fields.at(i).compare(hardwareId, Qt::CaseInsensitive) == 0 &&
                    !line.fields.at(0).isEmpty())
                {
                    Model model;
                    model.manufacturer =
                        manufacturer.hasKey ? manufacturer.key : manufacturer.fields.value(0);
                    model.description = line.key;
                    model.section = line.fields.at(0);
                    return model;
                }
            }
        }
    }
    return std::nullopt;
}

// The section that installs on this machine: decorated for its processor, for Windows NT, or plain.
std::optional<QString> InstallSection(const InfFile& inf, const QString& section, const QString& architecture)
{
    for (const QString& name :
         {section + QStringLiteral(".NT") + architecture, section + QStringLiteral(".NT"), section})
    {
        if (inf.HasSection(name))
            return name;
    }
    return std::nullopt;
}

// The machine folder a directory identifier of an INF stands for.
QString DirIdFolder(int dirId, const QString& driverStore, const QString& architecture)
{
    const QString spoolArch = architecture == QLatin1String("x86")     ? QStringLiteral("W32X86")
                              : architecture == QLatin1String("arm64") ? QStringLiteral("arm64")
                                                                       : QStringLiteral("x64");
    switch (dirId)
    {
    case 10:
    case 25:
        return QStringLiteral("C:\\Windows");
    case 11:
    case 66002:
        return QStringLiteral("C:\\Windows\\System32");
    case 12:
        return QStringLiteral("C:\\Windows\\System32\\drivers");
    case 13:
        return driverStore;
    case 17:
        return kInfFolder;
    case 18:
        return QStringLiteral("C:\\Windows\\Help");
    case 20:
        return QStringLiteral("C:\\Windows\\Fonts");
    case 23:
    case 66003:
        return QStringLiteral("C:\\Windows\\System32\\spool\\drivers\\color");
    case 24:
    case 30:
    case 54:
        return QStringLiteral("C:");
    case 50:
        return QStringLiteral("C:\\Windows\\System");
    case 51:
        return QStringLiteral("C:\\Windows\\System32\\spool");
    case 52:
        return QStringLiteral("C:\\Windows\\System32\\spool\\drivers");
    case 55:
    case 66001:
        return QStringLiteral("C:\\Windows\\System32\\spool\\prtprocs\\") + spoolArch;
    case 66000:
        return QStringLiteral("C:\\Windows\\System32\\spool\\drivers\\") + spoolArch + QStringLiteral("\\3");
    case 16422:
        return QStringLiteral("C:\\Program Files");
    case 16427:
        return QStringLiteral("C:\\Program Files\\Common Files");
    default:
        return QString();
    }
}

// Where the files of a copy section go: its own DestinationDirs line, else DefaultDestDir, else the system
// folder. Nothing for a directory identifier we do not know or a sub-folder that leaves the folder; *why
// then says which.
std::optional<QString> DestinationFolder(const InfFile& inf, const QString& copySection,
                                         const QString& driverStore, const QString& architecture,
                                         QString* why)
{
    std::optional<InfLine> line = inf.FindFirstLine(QStringLiteral("DestinationDirs"), copySection);
    if (!line)
        line = inf.FindFirstLine(QStringLiteral("DestinationDirs"), QStringLiteral("DefaultDestDir"));
    int dirId = kDefaultDirId;
    QString sub;
    if (line && !line->fields.isEmpty())
    {
        bool ok = false;
        dirId = line->fields.at(0).toInt(&ok);
        sub = line->fields.value(1);
        if (!ok)
        {
            *why = QStringLiteral("[DestinationDirs] of %1 names no directory identifier (\"%2\")")
                       .arg(copySection, line->fields.at(0));
            return std::nullopt;
        }
    }
    QString folder = DirIdFolder(dirId, driverStore, architecture);
    if (folder.isEmpty())
    {
        *why = QStringLiteral("the destination of %1 is the directory identifier %2, which names no folder "
                              "known here")
                   .arg(copySection, QString::number(dirId));
        return std::nullopt;
    }
    for (const QString& part : sub.split(QLatin1Char('\\'), Qt::SkipEmptyParts))
    {
        if (!IsWindowsFileName(part))
        {
            *why = QStringLiteral("the destination of %1 has the sub-folder \"%2\", which leaves its folder")
                       .arg(copySection, sub);
            return std::nullopt;
        }
        folder += QLatin1Char('\\') + part;
    }
    return folder;
}

// Why there is no regular file at path (the system's reason, or that something else is there); nothing when
// there is one.
std::optional<QString> WhyNoRegularFile(const QString& path)
{
    int error = 0;
    const std::optional<PathKind> kind = KindOfPath(path, Links::Follow, &error);
    if (!kind)
        return SystemErrorWords(error);
    if (*kind != PathKind::File)
        return QStringLiteral("no regular file");
    return std::nullopt;
}

// The files the install section copies, in order, each target once (a later entry for it wins). Nothing
// when one of them cannot be had; *why then names it and says why.
std::optional<std::vector<PlannedCopy>> PlanCopies(const InfFile& inf, const QString& installSection,
                                                   const QString& packageFolder, const QString& driverStore,
                                                   const QString& architecture, QString* why)
{
    std::vector<PlannedCopy> copies;
    const auto add = [&](const QString& folder, const QString& target, const QString& source)
    {
        for (const QString& name : {target, source})
        {
            if (!IsWindowsFileName(name))
            {
                *why = QStringLiteral("\"%1\" of %2 is no plain file name").arg(name, installSection);
                return false;
            }
        }
        PlannedCopy copy{packageFolder + QLatin1Char('/') + source, folder + QLatin1Char('\\') + target};
        if (const std::optional<QString> missing = WhyNoRegularFile(copy.source))
        {
            // the package lacks a file of the driver
            *why = QStringLiteral("%1 is not in the package (%2)").arg(copy.source, *missing);
            return false;
        }
        for (PlannedCopy& earlier : copies)
        {
            if (earlier.target.compare(copy.target, Qt::CaseInsensitive) == 0)
            {
                earlier = copy;
                return true;
            }
        }
        copies.push_back(copy);
        return true;
    };
    for (const InfLine& line : inf.Lines(installSection))
    {
        if (!line.hasKey || line.key.compare(QLatin1String("CopyFiles"), Qt::CaseInsensitive) != 0)
            continue;
        for (const QString& entry : line.fields)
        {
            if (entry.isEmpty())
                continue;
            if (entry.startsWith(QLatin1Char('@')))
            {
                const std::optional<QString> folder =
                    DestinationFolder(inf, QStringLiteral("DefaultDestDir"), driverStore, architecture, why);
                if (!folder || !add(*folder, entry.mid(1), entry.mid(1)))
                    return std::nullopt;
                continue;
            }
            if (!inf.HasSection(entry))
            {
                *why = QStringLiteral("the copy section [%1] of %2 is missing").arg(entry, installSection);
                return std::nullopt;
            }
            const std::optional<QString> folder =
                DestinationFolder(inf, entry, driverStore, architecture, why);
            if (!folder)
                return std::nullopt;
            for (const InfLine& file : inf.Lines(entry))
            {
                const QString target = file.hasKey ? file.key : file.fields.value(0);
                const QString source =
                    !file.hasKey && !file.fields.value(1).isEmpty() ? file.fields.value(1) : target;
                if (!add(*folder, target, source))
                    return std::nullopt;
            }
        }
    }
    return copies;
}

// "mm/dd/yyyy" of DriverVer as a FILETIME; 0 when it cannot be read.
quint64 DriverDate(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('/'));
    if (parts.size() != 3)
        return 0;
    const QDate date(parts.at(2).toInt(), parts.at(0).toInt(), parts.at(1).toInt());
    if (!date.isValid() || date.year() < 1601)
        return 0;
    constexpr quint64 kTicksPerDay = 864000000000ULL;
    return static_cast<quint64>(QDate(1601, 1, 1).daysTo(date)) * kTicksPerDay;
}

// "a.b.c.d" of DriverVer (missing parts count 0) as four 16-bit numbers.
quint64 DriverVersion(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    quint64 version = 0;
    for (int i = 0; i < 4; ++i)
    {
        bool ok = true;
        const uint part = i < parts.size() ? parts.at(i).trimmed().toUInt(&ok) : 0;
        version = (version << 16) | (ok && part <= 0xFFFF ? part : 0);
    }
    return version;
}

// Copies source to the relative path below folder, making the folders on the way; false when a part on the
// way is no real folder (a symbolic link, a file) or anything cannot be written (*error: the system's
// error number).
bool CopyIntoTree(const FolderHandle& folder, const QString& relative, const QString& source, int* error)
{
    const QStringList parts = relative.split(QLatin1Char('/'));
    std::optional<FolderHandle> current;
    const FolderHandle* at = &folder;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i)
    {
        current = at->CreateChild(parts.at(i), nullptr, error);
        if (!current)
            return false;
        at = &*current;
    }
    return at->CopyFileIn(source, parts.back(), error);
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > InfFile::kMaxSize)
        return QByteArray();
    return file.readAll();
}
} // namespace

bool MachineImageDevices::Available() const
{
    SharedLock lock(m_mutex);
    return m_facts.installer;
}

bool MachineImageDevices::UpdateDriverForPlugAndPlayDevices(const QString& hardwareId, const QString& infPath,
                                                            quint32 /*flags: installs whatever is installed*/,
                                                            bool* restart, QString* failure)
{
    const auto fail = [failure](const QString& reason)
    {
        if (failure)
            *failure = reason;
        return false;
    };
    const QString infName = QFileInfo(infPath).fileName();
    std::lock_guard installing(m_installMutex);
    Platform platform;
    QString stateFolder;
    QString stateUnreadable;
    {
        SharedLock lock(m_mutex);
        if (!m_facts.installer)
            return fail(QStringLiteral("the machine's driver installer cannot be reached"));
        platform = {m_facts.architecture, m_facts.windows};
        stateFolder = m_stateFolder;
        stateUnreadable = m_stateUnreadable;
    }
    const QString& architecture = platform.architecture;
    if (stateFolder.isEmpty())
        return fail(QStringLiteral("there is no data folder to record the installation in"));
    // the state is written with every installation it records: one that could not be read is left as it is
    if (!stateUnreadable.isEmpty())
        return fail(QStringLiteral("the machine's state cannot be read, and it is not written over: %1")
                        .arg(stateUnreadable));
    // and it is read again before it is written: a file that changed since it was read (by hand, by another
    // program) and can no longer be read is left as it is too; one that reads is what this installation adds
    // to
    StateFileRead recorded = ReadStateFile(stateFolder);
    if (!recorded.whole)
    {
        {
            std::unique_lock lock(m_mutex);
            m_stateUnreadable = recorded.Why();
        }
        return fail(QStringLiteral("the machine's state cannot be read, and it is not written over: %1")
                        .arg(recorded.Why()));
    }
    if (hardwareId.isEmpty())
        return fail(QStringLiteral("no hardware identifier was given"));

    const std::optional<InfFile> inf = InfFile::Open(infPath);
    if (!inf)
        return fail(
            QStringLiteral("%1 cannot be read as an INF file (missing, unreadable, too large or without "
                           "a Windows signature in [Version])")
                .arg(infPath));
    QStringList withoutModels;
    const std::optional<Model> model = FindModel(*inf, hardwareId, platform, &withoutModels);
    if (!model)
    {
        // an INF that names the device by another of its identifiers is the usual cause: say which one
        QString other;
        {
            SharedLock lock(m_mutex);
            for (const DeviceFacts& device : m_facts.devices)
            {
                if (!other.isEmpty())
                    break;
                if (!ListHas(device.properties, DeviceProperty::HardwareId, hardwareId) &&
                    !ListHas(device.properties, DeviceProperty::CompatibleIds, hardwareId))
                    continue;
                for (const DeviceProperty property :
                     {DeviceProperty::HardwareId, DeviceProperty::CompatibleIds})
                {
                    const RegistryValue* value = device.properties.Find(property);
                    if (!value)
                        continue;
                    for (const QString& id : TextsOf(*value))
                    {
                        if (other.isEmpty() && id.compare(hardwareId, Qt::CaseInsensitive) != 0 &&
                            FindModel(*inf, id, platform))
                            other = id;
                    }
                }
            }
        }
        const WindowsVersion& windows = platform.windows;
        QString reason =
            QStringLiteral(
                "%1 offers no driver for %2 in its [Manufacturer] models for %3 Windows %4.%5 build "
                "%6 (product type %7, suites 0x%8)")
                .arg(infName, hardwareId, architecture)
                .arg(windows.major)
                .arg(windows.minor)
                .arg(windows.build)
                .arg(windows.productType)
                .arg(windows.suiteMask, 0, 16);
        if (!withoutModels.isEmpty())
            reason += QStringLiteral("; ") + withoutModels.join(QStringLiteral("; "));
        if (!other.isEmpty())
            reason += QStringLiteral("; it lists %1, another identifier of that device, but the driver is "
                                     "installed only for the identifier given")
                          .arg(other);
        return fail(reason);
    }
    const std::optional<QString> installSection = InstallSection(*inf, model->section, architecture);
    if (!installSection)
        return fail(QStringLiteral("%1 has no install section %2 (nor %2.NT%3 or %2.NT)")
                        .arg(infName, model->section, architecture));

    // the present devices of the identifier
    struct Target
    {
        int index;
        QString instanceId;
        bool restart;
    };
    std::vector<Target> targets;
    {
        SharedLock lock(m_mutex);
        for (size_t i = 0; i < m_facts.devices.size(); ++i)
        {
            const DeviceFacts& device = m_facts.devices[i];
            if (device.status == kCmNoSuchDevNode)
                continue;
            if (!ListHas(device.properties, DeviceProperty::HardwareId, hardwareId) &&
                !ListHas(device.properties, DeviceProperty::CompatibleIds, hardwareId))
                continue;
            if (!device.installWorks)
                return fail(
                    QStringLiteral("installing a driver on the device %1 fails").arg(device.instanceId));
            targets.push_back({static_cast<int>(i), device.instanceId, device.installRestart});
        }
    }
    if (targets.empty())
        return fail(QStringLiteral("no present device has %1 among its hardware or compatible identifiers")
                        .arg(hardwareId));

    const QByteArray infBytes = ReadAll(infPath);
    const QFileInfo infInfo(infPath);
    const QString packageFolder = infInfo.absolutePath();
    const QString driverStore =
        QStringLiteral("C:\\Windows\\System32\\DriverStore\\FileRepository\\") +
        infInfo.fileName().toLower() + QLatin1Char('_') + architecture + QLatin1Char('_') +
        QString::fromLatin1(QCryptographicHash::hash(infBytes, QCryptographicHash::Md5).toHex().left(16));
    QString why;
    const std::optional<std::vector<PlannedCopy>> copies =
        PlanCopies(*inf, *installSection, packageFolder, driverStore, architecture, &why);
    if (!copies)
        return fail(QStringLiteral("the files of %1's install section %2 cannot be had: %3")
                        .arg(infName, *installSection, why));

    // the INF's name in the INF folder: the "oem<n>.inf" that already holds the same text, else a new one
    static const QRegularExpression oemName(QStringLiteral("^oem(\\d{1,9})\\.inf$"),
                                            QRegularExpression::CaseInsensitiveOption);
    QString installedInf;
    int highest = -1;
    for (const QString& folder : HostFolders(kInfFolder))
    {
        // a folder whose names cannot all be had would let the new name fall on an INF installed before
        int error = 0;
        const std::optional<std::vector<FolderEntry>> entries =
            ListFolder(QFile::encodeName(folder), Links::Follow, Links::Follow, &error);
        if (!entries)
            return fail(QStringLiteral("the INF folder %1 cannot be listed, so no name can be chosen for %2 "
                                       "that replaces no installed INF: %3")
                            .arg(folder, infName, SystemErrorWords(error)));
        for (const FolderEntry& found : *entries)
        {
            const QString entry = QFile::decodeName(found.name);
            const QRegularExpressionMatch match = oemName.match(entry);
            if (!match.hasMatch())
                continue;
            highest = std::max(highest, match.captured(1).toInt());
            if (installedInf.isEmpty() && found.kind == PathKind::File &&
                QFileInfo(folder + QLatin1Char('/') + entry).size() == infBytes.size() &&
                ReadAll(folder + QLatin1Char('/') + entry) == infBytes)
                installedInf = QStringLiteral("oem%1.inf").arg(match.captured(1).toInt());
        }
    }
    const bool newInf = installedInf.isEmpty();
    if (newInf)
        installedInf = QStringLiteral("oem%1.inf").arg(highest + 1);
    // the package is staged in the driver store as it came (INF, catalog and files under their own names),
    // the INF and the catalog are installed under the INF's "oem" name, the files where the INF sends them
    std::vector<PlannedCopy> all = *copies;
    const auto stage = [&](const QString& source)
    {
        const QString target = driverStore + QLatin1Char('\\') + QFileInfo(source).fileName();
        for (const PlannedCopy& copy : all)
        {
            if (copy.target.compare(target, Qt::CaseInsensitive) == 0)
                return;
        }
        all.push_back({source, target});
    };
    stage(infPath);
    for (const PlannedCopy& copy : *copies)
        stage(copy.source);
    if (newInf)
        all.push_back({infPath, kInfFolder + QLatin1Char('\\') + installedInf});
    for (const QString& key : {QStringLiteral("CatalogFile.NT") + architecture,
                               QStringLiteral("CatalogFile.NT"), QStringLiteral("CatalogFile")})
    {
        const std::optional<QString> catalog = inf->Value(QStringLiteral("Version"), key);
        if (!catalog)
            continue;
        const QString source = packageFolder + QLatin1Char('/') + *catalog;
        if (IsWindowsFileName(*catalog) && KindOfPath(source, Links::Follow) == PathKind::File)
        {
            stage(source);
            all.push_back({source, kCatalogFolder + QLatin1Char('\\') + installedInf.chopped(4) +
                                       QStringLiteral(".cat")});
        }
        break;
    }

    // the files, into the state's drive tree: every folder on the way is a real folder (a symbolic link
    // there would lead the writes out of the data folder), every file is written anew and renamed into place
    int error = 0;
    const auto cannotWrite = [&]
    {
        return fail(QStringLiteral("the machine's state in %1 cannot be written: %2")
                        .arg(stateFolder, SystemErrorWords(error)));
    };
    const std::optional<FolderHandle> state = FolderHandle::Open(stateFolder, &error);
    if (!state)
        return cannotWrite();
    const std::optional<FolderHandle> overlay =
        state->CreateChild(QStringLiteral("machine-state"), nullptr, &error);
    if (!overlay)
        return cannotWrite();
    const QString overlayRoot = QFileInfo(overlay->Path()).canonicalFilePath();
    if (overlayRoot.isEmpty())
    {
        error = ENOENT;
        return cannotWrite();
    }
    for (const PlannedCopy& copy : all)
    {
        const std::optional<QString> host = ResolveMachinePath(overlayRoot, copy.target);
        if (!host || !host->startsWith(overlayRoot + QLatin1Char('/')))
            return fail(QStringLiteral("%1 names no place in the machine's state").arg(copy.target));
        if (!CopyIntoTree(*overlay, host->mid(overlayRoot.size() + 1), copy.source, &error))
            return fail(QStringLiteral("%1 cannot be copied to %2 in the machine's state: %3")
                            .arg(copy.source, copy.target, SystemErrorWords(error)));
    }

    // the devices' new driver, recorded before it is shown
    InstalledDriver record;
    DriverInfo& info = record.driver.info;
    info.description = model->description.left(kLineLength);
    info.manufacturer = model->manufacturer.left(kLineLength);
    info.provider = inf->Value(QStringLiteral("Version"), QStringLiteral("Provider"))
                        .value_or(QString())
                        .left(kLineLength);
    if (const std::optional<InfLine> version =
            inf->FindFirstLine(QStringLiteral("Version"), QStringLiteral("DriverVer")))
    {
        info.date = DriverDate(version->fields.value(0));
        info.version = DriverVersion(version->fields.value(1));
    }
    record.driver.detail = DriverDetail{kInfFolder + QLatin1Char('\\') + installedInf,
                                        model->section.left(kLineLength), info.description};
    for (const PlannedCopy& copy : *copies)
        record.fileQueue.push_back(copy.target);

    // the installations the file records; without a file, those this run knows
    std::vector<InstalledDriver> installed = std::move(recorded.installed);
    bool sameAsKnown = true;
    {
        SharedLock lock(m_mutex);
        if (!recorded.present)
            installed = m_installed;
        else
            sameAsKnown = InstalledDriversJson(installed) == InstalledDriversJson(m_installed);
    }
    for (const Target& target : targets)
    {
        record.device = target.index;
        record.instanceId = target.instanceId;
        const auto same =
            std::find_if(installed.begin(), installed.end(),
                         [&](const InstalledDriver& entry) { return entry.device == target.index; });
        if (same != installed.end())
            *same = record;
        else
            installed.push_back(record);
    }
    const QByteArray json = QJsonDocument(InstalledDriversJson(installed)).toJson();
    if (!WriteFileAtomically(stateFolder + QStringLiteral("/machine-state.json"), json, 0600))
        return fail(QStringLiteral("%1/machine-state.json cannot be written: %2")
                        .arg(stateFolder, SystemErrorWords(errno)));
    {
        std::unique_lock lock(m_mutex);
        if (!sameAsKnown)
        {
            // the file recorded other installations than this run applied: the machine is what it says
            ApplyAll(std::move(installed));
        }
        else
        {
            m_installed = std::move(installed);
            for (const Target& target : targets)
            {
                record.device = target.index;
                record.instanceId = target.instanceId;
                Apply(record);
            }
        }
    }
    for (const Target& target : targets)
    {
        if (target.restart && restart)
            *restart = true;
    }
    return true;
}
} // namespace platform
