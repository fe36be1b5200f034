#pragma once
// One device with its installed driver, the service's offer of a newer driver and the user's ignore mark.
#include <QString>
#include <map>

class CDeviceInfo
{
public:
    CDeviceInfo() = default;
    CDeviceInfo(const CDeviceInfo&) = delete;
    CDeviceInfo& operator=(const CDeviceInfo&) = delete;

    // Not ignored and no newer version offered.
    bool IsCurrent() const;
    // Not ignored and a newer version offered.
    bool IsOutdated() const;
    // The device was not present when it was read.
    bool IsUnplugged() const;
    // True when every state bit that mask requests holds (see DeviceFilter).
    bool MatchesFilter(int mask) const;

    QString m_className;
    QString m_classDescription;
    int m_classImage = 0;
    int m_ignore = 0; // 1 = ignored; every test compares with 1 exactly
    QString m_name;
    QString m_hardwareId;
    QString m_compatibleId;
    QString m_manufacturer;
    QString m_infFile;
    QString m_infSection;
    QString m_provider;
    QString m_version;
    QString m_date;
    QString m_driverSize;
    QString m_driverId;
    QString m_newDate;
    QString m_newVersion;
    QString m_downloadUrl;
};

// State bits of a device record; a filter mask holds when every bit it requests holds.
enum DeviceFilter : int
{
    FilterCurrent = 1,
    FilterOutdated = 2,
    FilterIgnored = 4,
    FilterHasVersion = 8,
    FilterPresent = 16,
    FilterAlways = 32,
};

// Class name of devices that were not present when read.
inline const QString kUnpluggedDevices = QStringLiteral("Unplugged Devices");

// Hardware identifier -> record, ordered by the identifiers' UTF-16 code units (case-sensitive, no locale).
// Only the store's map owns its records; every other map is a selection pointing into it.
using DeviceMap = std::map<QString, CDeviceInfo*>;
