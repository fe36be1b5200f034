#pragma once
// The machine the program describes and scans. On Linux there is no Windows to ask, so every fact about the
// machine's Windows comes from a machine image: a folder with machine.json and a drive tree C/....
// BRENVIK_MACHINE=<folder> selects the image; unset, the sample machine shipped with the program is used.
#include "platform/DeviceInstallation.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace platform
{
// The extended version record of the operating system (what the version query fills).
struct OsVersionRecord
{
    quint32 majorVersion = 0;
    quint32 minorVersion = 0;
    quint32 buildNumber = 0;
    quint32 platformId = 0; // 0 Win32s, 1 Windows 9x, 2 Windows NT
    quint16 servicePackMajor = 0;
    quint16 servicePackMinor = 0;
    quint16 suiteMask = 0;
    quint8 productType = 0; // 1 workstation, 2 domain controller, 3 server
};

// Operating-system queries the engine asks; each may fail as on the real system.
class IOsQueries
{
public:
    virtual ~IOsQueries() = default;
    // The version query with the extended record (extended = true) or the basic one. Nothing when it fails.
    // The basic record carries no product type and no suite mask (both 0).
    virtual std::optional<OsVersionRecord> QueryVersion(bool extended) const = 0;
    // The kernel's own version record; nothing when the kernel function cannot be reached or fails.
    virtual std::optional<OsVersionRecord> KernelVersion() const = 0;
    // The product type for a version; nothing when the product-information function is missing.
    virtual std::optional<quint32> ProductInfo(quint32 major, quint32 minor) const = 0;
    // A process environment value of the machine; nothing when it is not set.
    virtual std::optional<QString> Environment(const QString& name) const = 0;
};

// The operating-system facts of a machine image, as machine.json's "os" section states them.
struct OsFacts
{
    bool extendedQueryWorks = true;
    bool basicQueryWorks = true;
    OsVersionRecord version;
    std::optional<quint32> kernelBuild;  // absent: the kernel version call fails
    std::optional<quint32> productInfo;  // absent: the product-information function is missing
    std::optional<QString> processorArchitecture;
    std::optional<QString> processorArchitew6432;

    // Windows 10 Pro 64-bit, build 19045, as the sample machine.
    static OsFacts Windows10Pro64();
};

class OsFactsQueries : public IOsQueries
{
public:
    explicit OsFactsQueries(OsFacts facts) : m_facts(std::move(facts)) {}
    std::optional<OsVersionRecord> QueryVersion(bool extended) const override;
    std::optional<OsVersionRecord> KernelVersion() const override;
    std::optional<quint32> ProductInfo(quint32 major, quint32 minor) const override;
    std::optional<QString> Environment(const QString& name) const override;
    const OsFacts& Facts() const { return m_facts; }

private:
    OsFacts m_facts;
};

class MachineImage
{
public:
    // Loads <folder>/machine.json. Problems are collected in Errors(), each naming the file. A file that
    // cannot be read as a whole (missing, unreadable, not JSON, the top level not an object, more declared
    // than any image may) makes an image whose device interface fails (Readable() false). So does a member
    // that says which devices the machine has and which drivers they have installed and cannot be read
    // (DevicesReadable() false; the operating system is read); any other member that cannot be read keeps its
    // default and the rest is read.
    static std::shared_ptr<MachineImage> Load(const QString& folder);
    // An image with the defaults only (no folder).
    static std::shared_ptr<MachineImage> Defaults();

    // The image BRENVIK_MACHINE names, else the shipped sample machine; loaded at the first call and kept.
    // Problems are written to standard error, naming the file.
    static std::shared_ptr<MachineImage> Current();
    // Tests: the next Current() reads the chosen image anew (holders of the last one keep it).
    static void ForgetCurrentForTesting();
    static QString SampleMachineFolder();

    const QString& Folder() const { return m_folder; }
    const QStringList& Errors() const { return m_errors; }
    // Mistakes of a readable image that the machine still runs with, each naming the file and the member's
    // JSON path ("<file>: devices[2].driverKey.InfPath: ...").
    const QStringList& Warnings() const { return m_warnings; }
    // False when machine.json could not be read as a whole: the machine's devices cannot be listed.
    bool Readable() const { return m_readable; }
    // Why machine.json could not be read as a whole, in the program's German words for the window (the
    // missing file, the system's reason, a file too large or damaged); empty when it was read.
    const QString& UnreadableReason() const { return m_unreadableReason; }
    // <folder>/machine.json
    QString FilePath() const;
    // False when the machine's devices cannot be listed: machine.json could not be read as a whole, or a
    // member that says which devices the machine has and which drivers they have installed could not be read.
    bool DevicesReadable() const { return m_readable && m_devicesReadable; }
    const OsFacts& Os() const { return m_osQueries.Facts(); }
    const IOsQueries& OsQueries() const { return m_osQueries; }
    // The device installation of the machine: its setup classes, devices, drivers and drive tree.
    std::shared_ptr<const IDeviceInstallation> Devices() const { return m_devices; }
    // The machine's driver installer; what it installs changes Devices()' answers.
    std::shared_ptr<IDriverInstaller> Installer() const { return m_devices; }
    // Applies the installations recorded for a data folder and records later ones there (see
    // MachineImageDevices::AttachState). Returns the problems of the state file.
    QStringList AttachState(const QString& dataFolder) { return m_devices->AttachState(dataFolder); }

    // The folder that stands for "/" when the machine description reads firmware tables, /sys and /proc:
    // the image folder when it has a sys/ or proc/ folder, else empty (the image has no hardware facts, and
    // the host's are never taken for them).
    QString MachineRoot() const;

private:
    MachineImage()
        : m_osQueries(OsFacts::Windows10Pro64()),
          m_devices(std::make_shared<MachineImageDevices>(QString(), MachineDeviceFacts()))
    {
    }
    QString m_folder;
    QStringList m_errors;
    QStringList m_warnings;
    bool m_readable = true;
    QString m_unreadableReason;
    bool m_devicesReadable = true;
    OsFactsQueries m_osQueries;
    std::shared_ptr<MachineImageDevices> m_devices;
};

// Reads a whole machine.json as a stream (platform/MachineImageReader.cpp): "os" into os (starting from what
// it holds), the device installation into devices. What cannot be read is appended to errors by its JSON path
// and keeps its default; mistakes that read but do not do what they seem meant to (an INF file the image does
// not list, a driver key that matches no driver) are appended to warnings. False when the image as a whole
// cannot be read: not JSON, not an object, or more declared than any image may; errors then end with why.
// devicesWhole, when given, tells for a readable image whether every member that says which devices the
// machine has and which drivers they have installed could be read (what a bound cut does not count): without
// it, a scan of the defaults would keep fewer devices than the machine has.
bool ReadMachineJson(JsonReader& json, OsFacts& os, MachineDeviceFacts& devices, QStringList& errors,
                     QStringList* warnings = nullptr, bool* devicesWhole = nullptr);
} // namespace platform
