// The operating-system description of the store: version code, display name, architecture, service port.
#include "engine/DataStore.h"

#include "platform/MachineImage.h"

namespace
{
constexpr quint8 kWorkstation = 1;
constexpr quint16 kSuiteEnterprise = 0x2;
constexpr quint16 kSuiteEmbedded = 0x40;
constexpr quint16 kSuiteDatacenter = 0x80;
constexpr quint16 kSuitePersonal = 0x200;
constexpr quint16 kSuiteBlade = 0x400;

struct VersionRow
{
    const char* name = nullptr;
    const char* code = nullptr;
};

// The kernel's own version record, or zeros when it cannot be had.
platform::OsVersionRecord QueryRtlVersion(const platform::IOsQueries& os)
{
    return os.KernelVersion().value_or(platform::OsVersionRecord{});
}

VersionRow NtVersionRow(const platform::OsVersionRecord& v, const platform::IOsQueries& os)
{
    const bool workstation = v.productType == kWorkstation;
    const quint32 major = v.majorVersion;
    const quint32 minor = v.minorVersion;
    if (major == 10)
    {
        if (minor != 0 || !workstation)
            return {};
        if (QueryRtlVersion(os).buildNumber >= 22000)
            return {"Microsoft Windows 11", "10.0.22000"};
        return {"Microsoft Windows 10", "10.0.0"};
    }
    if (major == 6)
    {
        switch (minor)
        {
        case 3:
            return {workstation ? "Microsoft Windows 8.1" : "Microsoft Windows Server 2012 R2", "6.2.0"};
        case 2:
            return {workstation ? "Microsoft Windows 8" : "Microsoft Windows Server 2012", "6.2.0"};
        case 1:
            return {workstation ? "Microsoft Windows 7" : "Microsoft Windows Server 2008 R2", "6.1.0"};
        case 0:
            return workstation ? VersionRow{"Microsoft Windows Vista", "6.0.3"}
                               : VersionRow{"Microsoft Windows Server 2008", "6.0.1"};
        default:
            return {};
        }
    }
    if (major == 5)
    {
        switch (minor)
        {
        case 2:
            return workstation ? VersionRow{"Microsoft Windows XP", "5.2.0"}
                               : VersionRow{"Microsoft Windows Server 2003", "5.2.3"};
        case 1:
            return {(v.suiteMask & kSuiteEmbedded) ? "Microsoft Windows XP-Embedded" : "Microsoft Windows XP",
                    "5.1.1"};
        case 0:
            return {"Microsoft Windows 2000", "5.0.1"};
        default:
            return {};
        }
    }
    if (major <= 4)
        return {"Microsoft Windows NT", "4.0.1"};
    return {};
}

const char* ProductEdition(quint32 productType)
{
    switch (productType)
    {
    case 1: return " Ultimate";
    case 2: return " Home Basic";
    case 3: return " Home Premium";
    case 4: return " Enterprise";
    case 6: return " Business";
    case 7: return " Standard";
    case 8: return " Datacenter";
    case 9: return " Small Business Server";
    case 10: return " Enterprise";
    case 11: return " Starter";
    case 12: return " Datacenter Edition (core installation)";
    case 13: return " Standard Edition (core installation)";
    case 14: return " Enterprise (core installation)";
    case 15: return " Enterprise for Itanium";
    case 17: return " Web Server Edition";
    case 18: return " Cluster Server";
    case 25: return " Small Business Server Premium";
    case 48: return " Pro";
    case 100: return " Home Single Language";
    case 101: return " Home";
    case 122: return " Education";
    default: return "";
    }
}

// Editions before version 6, from the product type and the suite mask.
const char* SuiteEdition(const platform::OsVersionRecord& v)
{
    const quint16 suite = v.suiteMask;
    if (v.productType == kWorkstation)
    {
        if (v.majorVersion == 4)
            return " Workstation 4.0 ";
        if (suite & kSuitePersonal)
            return " Home Edition";
        return " Professional";
    }
    if (v.productType != 2 && v.productType != 3)
        return "";
    if (v.majorVersion == 5 && v.minorVersion == 2)
    {
        if (suite & kSuiteDatacenter)
            return " Datacenter Edition";
        if (suite & kSuiteEnterprise)
            return " Enterprise Edition";
        if (suite == kSuiteBlade) // the whole mask, not a bit test
            return " Web Edition";
        return " Standard Edition";
    }
    if (v.majorVersion == 5 && v.minorVersion == 0)
    {
        if (suite & kSuiteDatacenter)
            return " Datacenter Server";
        if (suite & kSuiteEnterprise)
            return " Advanced Server ";
        return " Server ";
    }
    if (suite & kSuiteEnterprise)
        return "-Server 4.0, Enterprise Edition-";
    return "-Server 4.0-";
}

// An environment value read into a buffer of 10 characters: a longer value is not read at all.
QString ReadEnvironment10(const platform::IOsQueries& os, const QString& name)
{
    const QString value = os.Environment(name).value_or(QString());
    return value.size() < 10 ? value : QString();
}
} // namespace

void CDataStore::DetectOsVersion()
{
    if (!m_env.os)
        return;
    const platform::IOsQueries& os = *m_env.os;
    std::optional<platform::OsVersionRecord> version = os.QueryVersion(true);
    const bool extended = version.has_value();
    if (!extended)
        version = os.QueryVersion(false);
    if (!version)
        return;
    const platform::OsVersionRecord& v = *version;
    m_isNt6OrLater = v.majorVersion >= 6;

    switch (v.platformId)
    {
    case 0: // Win32s
        m_osName += QStringLiteral("Microsoft Win32s\r\n");
        return;
    case 1: // Windows 9x
        break;
    case 2: // Windows NT
    {
        const VersionRow row = NtVersionRow(v, os);
        if (row.name)
        {
            m_osName += QLatin1String(row.name);
            m_osVersionCode = QLatin1String(row.code);
        }
        if (extended)
        {
            if (v.majorVersion >= 6)
                m_osName += QLatin1String(
                    ProductEdition(os.ProductInfo(v.majorVersion, v.minorVersion).value_or(0)));
            else
                m_osName += QLatin1String(SuiteEdition(v));
        }
        break;
    }
    default:
        return;
    }

    if (v.majorVersion == 4)
    {
        if (v.minorVersion == 0)
            m_osName += QStringLiteral("Microsoft Windows 95 ");
        else if (v.minorVersion == 10)
            m_osName += QStringLiteral("Microsoft Windows 98 ");
        else if (v.minorVersion == 90)
            m_osName += QStringLiteral("Microsoft Windows Millennium Edition");
    }
}

void CDataStore::DetectArchitecture()
{
    if (!m_env.os)
        return;
    const QString amd64 = QStringLiteral("amd64");
    const QString wow = ReadEnvironment10(*m_env.os, QStringLiteral("PROCESSOR_ARCHITEW6432"));
    if (wow.compare(amd64, Qt::CaseInsensitive) == 0)
    {
        m_architecture = amd64;
        m_osName += QStringLiteral(" 64 bit");
        return;
    }
    const QString arch = ReadEnvironment10(*m_env.os, QStringLiteral("PROCESSOR_ARCHITECTURE"));
    if (arch.compare(amd64, Qt::CaseInsensitive) == 0)
    {
        m_architecture = amd64;
        m_osName += QStringLiteral(" 64 bit");
    }
    else if (arch.compare(QLatin1String("x86"), Qt::CaseInsensitive) == 0)
    {
        m_architecture = QStringLiteral("x86");
        m_osName += QStringLiteral(" 32 bit");
    }
}

bool CDataStore::IsVistaOrLater() const
{
    const QString& code = m_osVersionCode;
    if (code.size() > 1 && code[1] == QLatin1Char('.'))
    {
        const char16_t first = code[0].unicode();
        const int major = (first >= u'0' && first <= u'9') ? first - u'0' : 0; // a non-digit reads as 0
        return major >= 6;
    }
    return true;
}

void CDataStore::SetServicePort(int port)
{
    auto lock = LockSettings();
    m_servicePort = IsVistaOrLater() ? port : 80;
}

int CDataStore::GetServerPort() const
{
    auto lock = LockSettings();
    return IsVistaOrLater() ? m_servicePort : 80;
}
