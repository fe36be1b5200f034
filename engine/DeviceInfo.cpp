/*
 * Answers state questions about one device record; the filter test collects each requested state
 * bit that holds and matches only when every requested bit does.
 */
#include "engine/DeviceInfo.h"

bool CDeviceInfo::IsCurrent() const
{
    return m_ignore != 1 && m_newVersion.isEmpty();
}

bool CDeviceInfo::IsOutdated() const
{
    return m_ignore != 1 && !m_newVersion.isEmpty();
}

bool CDeviceInfo::IsUnplugged() const
{
    return m_className == kUnpluggedDevices;
}

bool CDeviceInfo::MatchesFilter(int mask) const
{
    int result = (mask & FilterAlways) ? FilterAlways : 0;
    if ((mask & FilterOutdated) && IsOutdated())
        result |= FilterOutdated;
    if ((mask & FilterCurrent) && IsCurrent())
        result |= FilterCurrent;
    if ((mask & FilterIgnored) && m_ignore == 1)
        result |= FilterIgnored;
    if ((mask & FilterHasVersion) && !m_version.isEmpty())
        result |= FilterHasVersion;
    if ((mask & FilterPresent) && !IsUnplugged())
        result |= FilterPresent;
    // Example: mask 18 (outdated and present) on an outdated but unplugged device gives 2, so it
    // fails; a mask of 0 or 32 always matches.
    return result == mask;
}
