// The device scan: every device the machine knows, present or not, with its installed driver, into the
// store's device map; the devices without a setup class; the ignore marks of the previous scan; the update
// query; the saved scan.
#include "engine/DataManager.h"
#include "engine/DataStore.h"
#include "engine/EngineHooks.h"

#include "platform/StringTable.h"
#include "platform/SystemErrors.h"

#include <QDate>
#include <QFileInfo>
#include <QSet>
#include <QTime>

#include <cstdio>
#include <cstring>
#include <memory>

using platform::DeviceProperty;
using platform::DeviceRef;

namespace
{
// Buffer sizes of the reads, in bytes unless named otherwise.
constexpr int kDevicePropertyBytes = 1000; // every property the per-index device reading takes
constexpr int kRegistryStringBytes = 1024; // GetDeviceRegistryString's first attempt
constexpr int kClassDescriptionBytes = 1000;
constexpr qsizetype kClasslessClassNameChars = 1024;
constexpr qsizetype kInstanceIdChars = 200;
constexpr int kInfPathBytes = 520;
constexpr int kDriverKeyTextBytes = 512;
constexpr int kMfgBytes = 512;

const QString kUnknownClass = QStringLiteral("Unknown");
const QString kOtherDevices = QStringLiteral("Other Devices");

// A no-op receiver for a scan started without one.
class NoNotifications : public ICallbackHandler
{
};

// The text of a value's data: UTF-16 little-endian up to the first terminator or the end of the data.
QString TextOf(const QByteArray& data)
{
    // UTF-16LE up to the first zero character
    const qsizetype chars = data.size() / 2;
    const uchar* bytes = reinterpret_cast<const uchar*>(data.constData());
    qsizetype length = 0;
    while (length < chars && (bytes[2 * length] | bytes[2 * length + 1]) != 0)
        ++length;
    QString text(length, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0; i < length; ++i)
        out[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return text;
}

// A text value of a registry key read into a buffer of bufferBytes: it must exist, be a REG_SZ and fit.
std::optional<QString> ReadKeyText(const platform::RegistryKey& key, const QString& name, int bufferBytes)
{
    const std::optional<platform::RegistryValue> value = key.Value(name);
    if (!value || value->type != platform::kRegSz || value->data.size() > bufferBytes)
        return std::nullopt;
    return TextOf(value->data);
}

// A key's default value read into a buffer of bufferBytes; empty when it is missing or does not fit.
QString ReadDefaultValue(const platform::RegistryKey& key, int bufferBytes)
{
    const std::optional<platform::RegistryValue> value = key.Value(QString());
    if (!value || value->data.size() > bufferBytes)
        return QString();
    return TextOf(value->data);
}

// Stores device under its hardware identifier; a record already there is freed.
void PutIntoMap(DeviceMap& map, CDeviceInfo* device)
{
    CDeviceInfo*& slot = map[device->m_hardwareId];
    if (slot != device)
    {
        delete slot;
        slot = device;
    }
}

// The texts that many devices have in common and that reading a device makes anew (its class description,
// compatible identifier, driver version and date): one string of each for the whole scan instead of one per
// device. At most kMaxTexts different texts are kept; past that, a text is shared only with one kept before.
class CommonTexts
{
public:
    void Share(CDeviceInfo& device)
    {
        for (QString* text :
             {&device.m_classDescription, &device.m_compatibleId, &device.m_version, &device.m_date})
        {
            const auto kept = m_texts.constFind(*text);
            if (kept != m_texts.cend())
                *text = *kept;
            else if (m_texts.size() < kMaxTexts)
                m_texts.insert(*text);
        }
    }

private:
    static constexpr qsizetype kMaxTexts = 4096;
    QSet<QString> m_texts;
};

bool IgnoredBefore(const DeviceMap& previous, const QString& hardwareId)
{
    const CDeviceInfo* before = CDataStore::FindDeviceInMap(previous, hardwareId);
    return before != nullptr && before->m_ignore == 1;
}

QString WithoutTrailingSpace(QString text)
{
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

// Month and day names of the scan times: English whatever the user's locale.
const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char* const kDayNames[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                 "Friday", "Saturday", "Sunday"};

// "%B %d, %Y %I:%M %p"
QString FormatTime(const QDateTime& time)
{
    const QDate date = time.date();
    const QTime clock = time.time();
    const int hour12 = clock.hour() % 12 == 0 ? 12 : clock.hour() % 12;
    return QString::asprintf("%s %02d, %d %02d:%02d %s", kMonthNames[date.month() - 1], date.day(),
                             date.year(), hour12, clock.minute(), clock.hour() < 12 ? "AM" : "PM");
}
} // namespace

// ---- formatting ----

namespace
{
// Appends the decimal digits of value.
void AppendNumber(char16_t*& out, unsigned value)
{
    char16_t digits[10];
    int count = 0;
    do
    {
        digits[count++] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0)
        *out++ = digits[--count];
}

// Appends value as exactly width decimal digits (zeros in front).
void AppendPadded(char16_t*& out, int value, int width)
{
    for (int i = width - 1; i >= 0; --i)
    {
        out[i] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    }
    out += width;
}
} // namespace

// Every scanned device formats its version and date: written digit by digit, no format parsing.
QString FormatDriverVersion(quint64 version)
{
    char16_t buffer[4 * 5 + 3];
    char16_t* out = buffer;
    for (int shift = 48; shift >= 0; shift -= 16)
    {
        AppendNumber(out, static_cast<unsigned>((version >> shift) & 0xFFFF));
        if (shift != 0)
            *out++ = u'.';
    }
    return QString(reinterpret_cast<const QChar*>(buffer), out - buffer);
}

QString FormatDriverDate(quint64 fileTime)
{
    if (fileTime > 0x7FFFFFFFFFFFFFFFULL)
        return QString(); // not a time the system converts
    constexpr quint64 kTicksPerDay = 864000000000ULL;
    const QDate date = QDate(1601, 1, 1).addDays(static_cast<qint64>(fileTime / kTicksPerDay));
    // "%04d-%02d-%02d"; years stay below 10000 for every FILETIME up to the limit above
    char16_t buffer[16];
    char16_t* out = buffer;
    AppendPadded(out, date.year(), date.year() >= 10000 ? 5 : 4);
    *out++ = u'-';
    AppendPadded(out, date.month(), 2);
    *out++ = u'-';
    AppendPadded(out, date.day(), 2);
    return QString(reinterpret_cast<const QChar*>(buffer), out - buffer);
}

QString FormatScanStartTime(const QDateTime& time)
{
    if (!time.isValid())
        return QString();
    return FormatTime(time);
}

QString FormatScanEndTime(const QDateTime& time)
{
    if (!time.isValid())
        return QString();
    return QLatin1String(kDayNames[time.date().dayOfWeek() - 1]) + QStringLiteral(", ") + FormatTime(time);
}

// ---- the scan ----

namespace
{
constexpr int kScanNotSavedId = 978;
constexpr int kAnsweredInPartId = 979;

// The scan's result could not be saved: the window says so with the German reason every page gives for the
// failed call, standard error with the system's words. The scan stays shown until the program ends; the last
// saved one comes back at the next start.
void TellScanNotSaved(const CDataStore::SaveProblem& problem)
{
    if (problem.settingsOnly)
    {
        // the scan is saved; the settings file written with it is not
        CDataStore::SayNotSaved(problem);
        ShowAppMessage(CDataStore::NotSavedMessage(problem), 0);
        return;
    }
    std::fprintf(stderr, "Brenvik Drivers: the scan could not be saved: %s: %s\n",
                 problem.path.toLocal8Bit().constData(), std::strerror(problem.error));
    ShowAppMessage(ReplaceTwoPlaceholders(platform::LoadStringRes(kScanNotSavedId),
                                          platform::SystemErrorText(problem.error),
                                          QFileInfo(problem.path).path()),
                   0);
}

} // namespace

bool CDataManager::ScanDevices(ICallbackHandler* handler)
{
    NoNotifications none;
    if (handler == nullptr)
        handler = &none;

    // The previous scan's records: kept here for their ignore marks until the new map is in place. The
    // store's map stays empty while the scan builds its own.
    DeviceMap previous = m_store.TakeDevices();
    // the pages count the scan's own map until it becomes the store's
    m_store.PublishScannedCount(0);
    handler->OnScanStarted();
    SetLastUpdateQuery({}); // this scan's query, when it gets that far
    m_cancel.store(0);
    const QString previousStartTime = m_store.m_scanStartTime;
    // the store's texts are read by the pages: the change is made where they are read
    const QString startTime = FormatScanStartTime(m_clock());
    RunStoreChange([&] { m_store.m_scanStartTime = startTime; });
    m_classImageList.reset();
    m_classImageList = m_devices->GetClassImageList();

    DeviceMap devices;
    CommonTexts common;
    int listFailuresInRow = 0;
    int listFailures = 0;
    bool listHad = false;
    for (int index = 0;; ++index)
    {
        auto device = std::make_unique<CDeviceInfo>();
        const int code = EnumDevice(index, *device);
        if (index == 0 && m_cancel.load() != 0)
        {
            StopScan(handler, previous, &devices, previousStartTime);
            return true;
        }
        if (code == kNoMoreDevices)
            break;
        listFailuresInRow = code == kDeviceListUnavailable ? listFailuresInRow + 1 : 0;
        listFailures += code == kDeviceListUnavailable ? 1 : 0;
        listHad = listHad || code != kDeviceListUnavailable;
        if (code == kDeviceRead && !device->m_hardwareId.isEmpty())
        {
            if (IgnoredBefore(previous, device->m_hardwareId))
                device->m_ignore = 1;
            CDeviceInfo* found = device.get();
            if (!found->m_version.isEmpty())
            {
                common.Share(*found);
                PutIntoMap(devices, device.release()); // the map owns it now
                m_store.PublishScannedCount(static_cast<int>(devices.size()));
            }
            handler->OnScanDeviceFound(found);
        }
        device.reset(); // a record the map did not take
        if (m_cancel.load() != 0)
        {
            StopScan(handler, previous, &devices, previousStartTime);
            return true;
        }
        // a device list that cannot be had keeps failing: go on with the classes instead of asking for ever
        if (listFailuresInRow >= kMaxListFailuresInRow)
        {
            // A machine whose devices could not be listed even once (a machine image that cannot be read) has
            // not been scanned: the scan ends as a stopped one, and the saved scan with its ignore marks stays.
            if (!listHad)
            {
                std::fprintf(stderr,
                             "Brenvik Drivers: the machine's device list could not be had: nothing was "
                             "scanned, and the last scan is kept\n");
                StopScan(handler, previous, &devices, previousStartTime);
                return false; // nobody stopped it
            }
            break;
        }
    }
    // a device whose place in the list could not be read is not in the scan: never without a word
    if (listFailures > 0)
        std::fprintf(
            stderr,
            "Brenvik Drivers: the machine's device list could not be had %d times during the scan%s; "
            "the devices it would have given there are not in the scan\n",
            listFailures,
            listFailuresInRow >= kMaxListFailuresInRow ? " (the last 16 in a row ended the device list)"
                                                       : "");

    for (int index = 0;; ++index)
    {
        QString name;
        QString description;
        int valid = 0;
        int image = 0;
        const int code = EnumDeviceClass(index, name, description, valid, image);
        if (code == kNoMoreClasses)
            break;
        if (code == kClassRead && valid != 0 &&
            name.compare(QLatin1String("unknown"), Qt::CaseInsensitive) == 0)
            ScanClasslessDevices(image, previous, devices);
    }

    // The map is complete: it becomes the store's.
    m_store.ReplaceDevices(std::move(devices));
    handler->OnScanSearchingUpdates();
    // The query fills copies of the records; the offers go into the store's records where the pages read them.
    DeviceMap copies;
    {
        auto lock = m_store.LockDevices();
        for (const auto& [key, device] : m_store.m_devices)
        {
            CDeviceInfo* copy = CopyForQuery(*device).release();
            copies.emplace(copy->m_hardwareId, copy);
        }
    }
    // A stop given now, or while the service is asked (the request ends at once), ends the scan as a stopped
    // one: a scan the user stopped is never saved.
    const bool answered = m_cancel.load() == 0 && QueryDriverUpdates(copies);
    if (m_cancel.load() != 0)
    {
        CDataStore::FreeDevices(copies);
        StopScan(handler, previous, nullptr, previousStartTime);
        return true;
    }
    if (!answered)
    {
        CDataStore::FreeDevices(copies);
        KeepLastScan(handler, previous, previousStartTime);
        return false;
    }
    // From here on the scan is no longer stopped: it is saved, and a stop that comes now finds it done.
    // An answer cut or damaged reached only the devices of the offers read: the others were not checked.
    const bool whole = LastUpdateQuery().complete;
    const QString endTime = FormatScanEndTime(m_clock());
    RunStoreChange(
        [&]
        {
            auto lock = m_store.LockDevices();
            for (const auto& [key, copy] : copies)
                if (CDeviceInfo* device = CDataStore::FindDeviceInMap(m_store.m_devices, key))
                    TakeOffer(*device, *copy);
            m_store.m_scanEndTime = endTime;
            m_store.SetDriversChecked(whole ? CDataStore::DriverCheck::Checked
                                            : CDataStore::DriverCheck::ReplyIncomplete);
            // the previous records go where pages may still have looked at them
            CDataStore::FreeDevices(previous);
        });
    CDataStore::FreeDevices(copies);
    CDataStore::SaveProblem problem;
    if (!m_store.SaveScanResults(&problem))
        TellScanNotSaved(problem);
    // the scan answered whole is saved, but every start would read it as answered in part (standard error
    // has said so already)
    if (const std::optional<CDataStore::ReadProblem> left = m_store.UncheckedMarkLeft())
        ShowAppMessage(CDataStore::UncheckedMarkLeftMessage(*left), 0);
    if (!whole)
        ShowAppMessage(ReplaceTwoPlaceholders(platform::LoadStringRes(kAnsweredInPartId),
                                              QString::number(m_store.CountUnchecked()), QString()),
                       0);
    handler->OnScanFinished();
    return false;
}

void CDataManager::KeepLastScan(ICallbackHandler* handler, DeviceMap& previous,
                                const QString& previousStartTime)
{
    // The service was not asked: the devices just read carry no offers, and shown or saved they would all
    // count as current. The last scan stays instead, its records with their offers and ignore marks, its
    // times and config.bin as they were. Without an earlier scan the devices just read stay, marked as not
    // checked; the time shown stays that of the last scan the service answered (none: no time).
    RunStoreChange(
        [&]
        {
            auto lock = m_store.LockDevices();
            m_store.m_scanStartTime = previousStartTime;
            // a last scan answered in part stays so; devices that no answer reached at all are now unchecked
            // because the service was not reached
            const CDataStore::DriverCheck before = m_store.DriversChecked();
            if (previous.empty() || (before != CDataStore::DriverCheck::Checked &&
                                     before != CDataStore::DriverCheck::ReplyIncomplete))
                m_store.SetDriversChecked(CDataStore::DriverCheck::ServiceUnreached);
            if (previous.empty())
                return;
            DeviceMap unchecked = m_store.TakeDevices();
            m_store.ReplaceDevices(std::move(previous));
            previous.clear();
            CDataStore::FreeDevices(unchecked);
        });
    handler->OnScanFinished();
}

void CDataManager::StopScan(ICallbackHandler* handler, DeviceMap& previous, DeviceMap* devices,
                            const QString& previousStartTime)
{
    // Every setting and the saved scan are read again, replacing records and texts the pages read: done where
    // they read them.
    RunStoreChange(
        [&]
        {
            CDataStore::FreeDevices(previous);
            // the devices read so far, unless the saved scan can be read again and takes their place: nobody
            // checked them, and the time shown stays that of the last scan the service answered. Without a
            // map of its own, the scan's map is the store's already.
            if (devices)
            {
                m_store.ReplaceDevices(std::move(*devices));
                devices->clear();
            }
            m_store.m_scanStartTime = previousStartTime;
            m_store.SetDriversChecked(CDataStore::DriverCheck::ScanStopped);
            m_store.LoadSettings();
        });
    handler->OnScanFinished();
}

int CDataManager::EnumDevice(int index, CDeviceInfo& device)
{
    // the list is taken anew for every index
    const std::optional<platform::DeviceList> list = m_devices->ListAllDevices();
    if (!list)
        return kDeviceListUnavailable;
    const std::optional<DeviceRef> ref = list->Enum(index);
    if (!ref)
        return kNoMoreDevices;

    GetClassNames(m_devices->DeviceClass(*ref), device);
    if (m_devices->DevNodeStatus(*ref) == platform::kCmNoSuchDevNode)
    {
        device.m_className = kUnpluggedDevices;
        device.m_classDescription = kUnpluggedDevices;
    }

    QString name;
    if (std::optional<QString> friendly =
            ReadDeviceText(*ref, DeviceProperty::FriendlyName, kDevicePropertyBytes))
    {
        name = *friendly;
    }
    else if (std::optional<QString> description =
                 ReadDeviceText(*ref, DeviceProperty::DeviceDesc, kDevicePropertyBytes))
    {
        name = *description;
        if (device.m_className.startsWith(kUnpluggedDevices, Qt::CaseInsensitive))
        {
            if (std::optional<QString> location =
                    ReadDeviceText(*ref, DeviceProperty::LocationInformation, kDevicePropertyBytes))
                name = name + QStringLiteral(" - ") + *location;
        }
    }
    else
    {
        return kDeviceWithoutName;
    }
    device.m_name = name;
    if (name.startsWith(QLatin1String("Unknown"), Qt::CaseInsensitive))
        return kDevicePassedOver;

    if (std::optional<QString> hardwareId =
            ReadDeviceText(*ref, DeviceProperty::HardwareId, kDevicePropertyBytes))
    {
        device.m_hardwareId = *hardwareId;
        if (hardwareId->startsWith(QLatin1String("SW"), Qt::CaseInsensitive))
            return kDevicePassedOver; // software-enumerated
    }
    if (std::optional<QString> compatibleId =
            ReadDeviceText(*ref, DeviceProperty::CompatibleIds, kDevicePropertyBytes))
        device.m_compatibleId = *compatibleId;

    platform::DriverEntry driver;
    if (FindInstalledDriverInfo(*ref, driver))
    {
        if (driver.detail)
        {
            device.m_infFile = driver.detail->infFileName;
            device.m_infSection = driver.detail->sectionName;
        }
        device.m_manufacturer = driver.info.manufacturer;
        device.m_provider = driver.info.provider;
        device.m_date = FormatDriverDate(driver.info.date);
        device.m_version = FormatDriverVersion(driver.info.version);
    }
    return kDeviceRead;
}

int CDataManager::ClassImageIndex(const QUuid& guid) const
{
    if (!m_classImageList)
        return 0;
    return m_classImageList->IndexOf(guid).value_or(0);
}

bool CDataManager::GetClassNames(const QUuid& classGuid, CDeviceInfo& device)
{
    // a name longer than the first buffer is asked for again with the size the system reports: any length
    const QString name = m_devices->ClassName(classGuid).value_or(QString());
    const int image = ClassImageIndex(classGuid);
    const std::optional<platform::RegistryKey> key = m_devices->OpenClassInstallerKey(classGuid);
    if (!key)
        return false;
    const QString description = ReadDefaultValue(*key, kClassDescriptionBytes);
    device.m_className = name;
    device.m_classDescription = description.isEmpty() ? name : description;
    device.m_classImage = image;
    return true;
}

bool CDataManager::FindInstalledDriverInfo(DeviceRef device, platform::DriverEntry& driver)
{
    driver = platform::DriverEntry();
    if (!m_devices->CanReadInstallParams(device))
        return false;

    // Asked for the installed driver alone, the system builds a class driver list holding just that driver.
    if (m_devices->AcceptsInstalledDriverQuery(device))
    {
        const std::vector<platform::DriverEntry> list = m_devices->InstalledDriverList(device);
        if (list.empty())
            return false;
        driver = list.front();
        return true;
    }

    // Otherwise: the driver key names the INF, its section, provider and description; the installed driver is
    // the entry of that INF's driver list that matches all of them and the device's manufacturer.
    const std::optional<platform::RegistryKey> key = m_devices->OpenDriverKey(device);
    if (!key)
        return false;
    const std::optional<QString> infPath = ReadKeyText(*key, QStringLiteral("InfPath"), kInfPathBytes);
    const std::optional<QString> provider =
        ReadKeyText(*key, QStringLiteral("ProviderName"), kDriverKeyTextBytes);
    const std::optional<QString> section =
        ReadKeyText(*key, QStringLiteral("InfSection"), kDriverKeyTextBytes);
    const std::optional<QString> description =
        ReadKeyText(*key, QStringLiteral("DriverDesc"), kDriverKeyTextBytes);
    if (!infPath || !provider || !section || !description)
        return false;
    const std::optional<QString> manufacturer = ReadDeviceText(device, DeviceProperty::Mfg, kMfgBytes);
    if (!manufacturer)
        return false;
    const std::optional<std::vector<platform::DriverEntry>> list =
        m_devices->SingleInfDriverList(device, *infPath);
    if (!list)
        return false;
    for (const platform::DriverEntry& entry : *list)
    {
        if (entry.info.manufacturer == *manufacturer && entry.info.provider == *provider && entry.detail &&
            entry.detail->sectionName == *section && entry.detail->description == *description)
        {
            driver = entry;
            return true;
        }
    }
    return false;
}

int CDataManager::EnumDeviceClass(int index, QString& name, QString& description, int& valid, int& image)
{
    QUuid guid;
    const quint32 result = m_devices->EnumerateClass(index, guid);
    if (result == platform::kCmInvalidData)
        return kClassInvalid;
    if (result == platform::kCmNoSuchValue)
        return kNoMoreClasses;
    if (result != platform::kCmSuccess)
        return kClassError;

    const QString className = m_devices->ClassName(guid).value_or(QString());
    image = ClassImageIndex(guid);
    std::optional<platform::RegistryKey> key;
    if (m_devices->CanListPresentDevices(guid))
        key = m_devices->OpenClassInstallerKey(guid);
    if (key)
    {
        description = ReadDefaultValue(*key, kClassDescriptionBytes);
        name = className;
        valid = 1; // the class has an installer key; it need not have a present device
    }
    else
    {
        name.clear();
        valid = 0;
    }
    return kClassRead;
}

void CDataManager::ScanClasslessDevices(int image, const DeviceMap& previous, DeviceMap& devices)
{
    const std::optional<platform::DeviceList> list = m_devices->ListAllDevices();
    if (!list)
        return;
    for (int index = 0;; ++index)
    {
        const std::optional<DeviceRef> ref = list->Enum(index);
        if (!ref)
            break;
        // a class name that fits the buffer means the device has a class
        const std::optional<QString> className = m_devices->ClassName(m_devices->DeviceClass(*ref));
        if (className && className->size() < kClasslessClassNameChars)
            continue;

        std::optional<QString> name = GetDeviceRegistryString(*ref, DeviceProperty::FriendlyName);
        if (!name)
            name = GetDeviceRegistryString(*ref, DeviceProperty::DeviceDesc);
        if (!name)
            continue;
        const std::optional<QString> location =
            GetDeviceRegistryString(*ref, DeviceProperty::LocationInformation);

        QString hardwareId;
        if (std::optional<QString> first = GetDeviceRegistryString(*ref, DeviceProperty::HardwareId))
        {
            hardwareId = *first;
        }
        else
        {
            const std::optional<QString> instanceId = m_devices->InstanceId(*ref);
            hardwareId =
                instanceId && instanceId->size() < kInstanceIdChars ? *instanceId : QStringLiteral("?");
        }

        auto* device = new CDeviceInfo();
        device->m_hardwareId = hardwareId;
        device->m_className = kUnknownClass;
        device->m_classDescription = kOtherDevices;
        device->m_name = location ? WithoutTrailingSpace(*name) + QStringLiteral(" - ") + *location : *name;
        if (IgnoredBefore(previous, hardwareId))
            device->m_ignore = 1;
        device->m_classImage = image;
        PutIntoMap(devices, device); // whatever its driver: a device without a class has none
    }
}

std::optional<QString> CDataManager::GetDeviceRegistryString(DeviceRef device, DeviceProperty property)
{
    const std::optional<platform::RegistryValue> value = m_devices->Property(device, property);
    if (!value)
        return std::nullopt;
    // too large for the first buffer: a single text is read again into a buffer of its size, a list is not
    if (value->data.size() > kRegistryStringBytes && value->type != platform::kRegSz)
        return std::nullopt;
    return TextOf(value->data);
}

std::optional<QString> CDataManager::ReadDeviceText(DeviceRef device, DeviceProperty property,
                                                    int bufferBytes) const
{
    const std::optional<platform::RegistryValue> value = m_devices->Property(device, property);
    if (!value || value->data.size() > bufferBytes)
        return std::nullopt; // absent, or longer than the buffer: counts as absent
    return TextOf(value->data);
}
