#include "platform/MachineImage.h"
#include "platform/FileSystem.h"
#include "platform/StrictJson.h"
#include "platform/StringTable.h"
#include "platform/SystemErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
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

std::shared_ptr<MachineImage> MachineImage::Defaults()
{
    return std::shared_ptr<MachineImage>(new MachineImage());
}

namespace
{
// What is wrong with a file, where the system gave no error number.
constexpr int kDamagedId = 1031;
constexpr int kTooLargeId = 1032;
constexpr int kNoRegularFileId = 1033;

// Why a file that did not open for reading did not, in the program's words.
QString WhyNotOpened(const QString& path, qint64 maxBytes)
{
    int error = 0;
    const std::optional<PathKind> kind = KindOfPath(path, Links::Follow, &error);
    if (!kind)
        return SystemErrorText(error != 0 ? error : ENOENT);
    if (*kind == PathKind::Folder)
        return SystemErrorText(EISDIR);
    if (*kind != PathKind::File)
        return LoadStringRes(kNoRegularFileId);
    if (QFileInfo(path).size() > maxBytes)
        return LoadStringRes(kTooLargeId);
    QFile file(path);
    errno = 0;
    if (!file.open(QIODevice::ReadOnly))
        return SystemErrorText(errno != 0 ? errno : EIO);
    return LoadStringRes(kDamagedId); // it opens now: it changed since
}
} // namespace

QString MachineImage::FilePath() const
{
    return QDir(m_folder).filePath(QStringLiteral("machine.json"));
}

std::shared_ptr<MachineImage> MachineImage::Load(const QString& folder)
{
    std::shared_ptr<MachineImage> image(new MachineImage());
    image->m_folder = folder;
    const QString path = QDir(folder).filePath(QStringLiteral("machine.json"));
    constexpr qint64 kMaxImageFile = 256 * 1024 * 1024;
    MachineDeviceFacts facts;
    OsFacts os = image->Os();
    QFile file(path);
    QString error;
    if (!OpenBoundedFile(file, kMaxImageFile, &error))
    {
        image->m_errors << error;
        image->m_readable = false;
        image->m_unreadableReason = WhyNotOpened(path, kMaxImageFile);
    }
    else
    {
        // read piece by piece straight into the facts: the file is never held whole
        JsonReader json(file, kMaxImageFile);
        image->m_readable =
            ReadMachineJson(json, os, facts, image->m_errors, &image->m_warnings, &image->m_devicesReadable);
        if (image->m_readable)
            image->m_osQueries = OsFactsQueries(os);
        else
            image->m_unreadableReason = LoadStringRes(kDamagedId); // not JSON, or not of an image
    }
    if (!image->DevicesReadable())
    {
        // a machine that cannot be read is a machine whose device interface fails, and so is one whose
        // devices or drivers cannot all be read: the defaults in their place would make a scan keep fewer
        // devices than the machine has and replace the last scan with them. The drive tree stays.
        facts = UnreadableDeviceFacts();
    }
    // the installer works for the machine's own processor (a 32-bit program on a 64-bit system sees
    // PROCESSOR_ARCHITEW6432)
    const OsFacts& osFacts = image->Os();
    const QString architecture =
        osFacts.processorArchitew6432.value_or(osFacts.processorArchitecture.value_or(QString())).toLower();
    if (!architecture.isEmpty())
        facts.architecture = architecture;
    // and for its own Windows: the build the kernel reports (what the program describes), else the version
    // query's
    facts.windows.major = osFacts.version.majorVersion;
    facts.windows.minor = osFacts.version.minorVersion;
    facts.windows.build = osFacts.kernelBuild.value_or(osFacts.version.buildNumber);
    facts.windows.productType = osFacts.version.productType;
    facts.windows.suiteMask = osFacts.version.suiteMask;
    image->m_devices = std::make_shared<MachineImageDevices>(folder, std::move(facts));
    for (QStringList* messages : {&image->m_errors, &image->m_warnings})
    {
        for (QString& message : *messages)
        {
            if (!message.startsWith(path))
                message = path + QStringLiteral(": ") + message;
        }
    }
    return image;
}

QString MachineImage::SampleMachineFolder()
{
    return QStringLiteral(BRENVIK_SAMPLE_MACHINE);
}

namespace
{
std::mutex g_currentMutex;
std::shared_ptr<MachineImage> g_current; // guarded by g_currentMutex; empty until first asked for
} // namespace

std::shared_ptr<MachineImage> MachineImage::Current()
{
    std::lock_guard lock(g_currentMutex);
    if (g_current)
        return g_current;
    const QByteArray chosen = qgetenv("BRENVIK_MACHINE");
    const QString folder = chosen.isEmpty() ? SampleMachineFolder() : QString::fromLocal8Bit(chosen);
    g_current = Load(folder);
    for (const QString& error : g_current->Errors())
        std::fprintf(stderr, "Brenvik Drivers: machine image: %s\n", error.toLocal8Bit().constData());
    for (const QString& warning : g_current->Warnings())
        std::fprintf(stderr, "Brenvik Drivers: machine image: %s\n", warning.toLocal8Bit().constData());
    if (!g_current->DevicesReadable())
        std::fprintf(stderr, "Brenvik Drivers: the machine's devices cannot be read; a scan keeps the last "
                             "saved scan\n");
    else if (!g_current->Errors().isEmpty())
        std::fprintf(stderr, "Brenvik Drivers: going on with the defaults for what could not be read\n");
    return g_current;
}

void MachineImage::ForgetCurrentForTesting()
{
    std::lock_guard lock(g_currentMutex);
    g_current.reset();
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
    // the machine looked after is the image, never this host: without facts of its own it has none
    return QString();
}
} // namespace platform
