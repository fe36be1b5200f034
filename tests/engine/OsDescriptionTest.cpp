#include "StoreFixture.h"

#include <gtest/gtest.h>

namespace
{
struct OsCase
{
    const char* name;
    quint32 major, minor;
    quint32 platformId;
    quint8 productType;
    quint16 suite;
    std::optional<quint32> kernelBuild;
    std::optional<quint32> productInfo;
    const char* arch;   // PROCESSOR_ARCHITECTURE
    const char* wow;    // PROCESSOR_ARCHITEW6432, nullptr: not set
    const char* code;
    const char* osName;
    const char* architecture;
    bool vista;
    int port;
    bool extendedFails = false;
    bool basicFails = false;
};

const std::optional<quint32> none;

// clang-format off
const OsCase kCases[] = {
    {"win11Pro64", 10, 0, 2, 1, 0x100, 22000u, 48u, "x86", "AMD64", "10.0.22000", "Microsoft Windows 11 Pro 64 bit", "amd64", true, 443},
    {"win10Home", 10, 0, 2, 1, 0x300, 19045u, 101u, "AMD64", nullptr, "10.0.0", "Microsoft Windows 10 Home 64 bit", "amd64", true, 443},
    {"win10KernelCallFails", 10, 0, 2, 1, 0, none, 4u, "AMD64", nullptr, "10.0.0", "Microsoft Windows 10 Enterprise 64 bit", "amd64", true, 443},
    {"server2016", 10, 0, 2, 3, 0x110, 14393u, 7u, "AMD64", nullptr, "", " Standard 64 bit", "amd64", true, 443},
    {"win10MinorOne", 10, 1, 2, 1, 0, 19045u, 48u, "AMD64", nullptr, "", " Pro 64 bit", "amd64", true, 443},
    {"win81", 6, 3, 2, 1, 0, 9600u, 100u, "x86", nullptr, "6.2.0", "Microsoft Windows 8.1 Home Single Language 32 bit", "x86", true, 443},
    {"server2012R2", 6, 3, 2, 3, 0, none, 8u, "AMD64", nullptr, "6.2.0", "Microsoft Windows Server 2012 R2 Datacenter 64 bit", "amd64", true, 443},
    {"win8", 6, 2, 2, 1, 0, none, 122u, "AMD64", nullptr, "6.2.0", "Microsoft Windows 8 Education 64 bit", "amd64", true, 443},
    {"server2012", 6, 2, 2, 2, 0, none, 12u, "AMD64", nullptr, "6.2.0", "Microsoft Windows Server 2012 Datacenter Edition (core installation) 64 bit", "amd64", true, 443},
    {"win7HomePremium32", 6, 1, 2, 1, 0x300, none, 3u, "x86", nullptr, "6.1.0", "Microsoft Windows 7 Home Premium 32 bit", "x86", true, 443},
    {"win7Ultimate", 6, 1, 2, 1, 0, none, 1u, "AMD64", nullptr, "6.1.0", "Microsoft Windows 7 Ultimate 64 bit", "amd64", true, 443},
    {"win7Starter", 6, 1, 2, 1, 0, none, 11u, "x86", nullptr, "6.1.0", "Microsoft Windows 7 Starter 32 bit", "x86", true, 443},
    {"server2008R2", 6, 1, 2, 3, 0, none, 13u, "AMD64", nullptr, "6.1.0", "Microsoft Windows Server 2008 R2 Standard Edition (core installation) 64 bit", "amd64", true, 443},
    {"vistaBusiness", 6, 0, 2, 1, 0, none, 6u, "x86", nullptr, "6.0.3", "Microsoft Windows Vista Business 32 bit", "x86", true, 443},
    {"vistaHomeBasic", 6, 0, 2, 1, 0, none, 2u, "x86", nullptr, "6.0.3", "Microsoft Windows Vista Home Basic 32 bit", "x86", true, 443},
    {"server2008", 6, 0, 2, 3, 0, none, 14u, "x86", nullptr, "6.0.1", "Microsoft Windows Server 2008 Enterprise (core installation) 32 bit", "x86", true, 443},
    {"server2008Itanium", 6, 0, 2, 3, 0, none, 15u, "IA64", nullptr, "6.0.1", "Microsoft Windows Server 2008 Enterprise for Itanium", "", true, 443},
    {"server2008Web", 6, 0, 2, 3, 0, none, 17u, "x86", nullptr, "6.0.1", "Microsoft Windows Server 2008 Web Server Edition 32 bit", "x86", true, 443},
    {"server2008Cluster", 6, 0, 2, 3, 0, none, 18u, "x86", nullptr, "6.0.1", "Microsoft Windows Server 2008 Cluster Server 32 bit", "x86", true, 443},
    {"sbsServer", 6, 0, 2, 3, 0, none, 9u, "x86", nullptr, "6.0.1", "Microsoft Windows Server 2008 Small Business Server 32 bit", "x86", true, 443},
    {"sbsPremium", 6, 0, 2, 3, 0, none, 25u, "x86", nullptr, "6.0.1", "Microsoft Windows Server 2008 Small Business Server Premium 32 bit", "x86", true, 443},
    {"enterpriseTen", 6, 1, 2, 1, 0, none, 10u, "x86", nullptr, "6.1.0", "Microsoft Windows 7 Enterprise 32 bit", "x86", true, 443},
    {"unknownProductType", 6, 1, 2, 1, 0, none, 49u, "x86", nullptr, "6.1.0", "Microsoft Windows 7 32 bit", "x86", true, 443},
    {"productInfoMissing", 6, 1, 2, 1, 0, none, none, "x86", nullptr, "6.1.0", "Microsoft Windows 7 32 bit", "x86", true, 443},
    {"sixFour", 6, 4, 2, 1, 0, none, 48u, "AMD64", nullptr, "", " Pro 64 bit", "amd64", true, 443},
    {"xpHome", 5, 1, 2, 1, 0x200, none, none, "x86", nullptr, "5.1.1", "Microsoft Windows XP Home Edition 32 bit", "x86", false, 80},
    {"xpEmbedded", 5, 1, 2, 1, 0x40, none, none, "x86", nullptr, "5.1.1", "Microsoft Windows XP-Embedded Professional 32 bit", "x86", false, 80},
    {"xp64", 5, 2, 2, 1, 0, none, none, "AMD64", nullptr, "5.2.0", "Microsoft Windows XP Professional 64 bit", "amd64", false, 80},
    {"server2003Web", 5, 2, 2, 3, 0x400, none, none, "x86", nullptr, "5.2.3", "Microsoft Windows Server 2003 Web Edition 32 bit", "x86", false, 80},
    {"server2003Enterprise", 5, 2, 2, 3, 0x402, none, none, "x86", nullptr, "5.2.3", "Microsoft Windows Server 2003 Enterprise Edition 32 bit", "x86", false, 80},
    {"server2003Datacenter", 5, 2, 2, 2, 0x480, none, none, "x86", nullptr, "5.2.3", "Microsoft Windows Server 2003 Datacenter Edition 32 bit", "x86", false, 80},
    {"server2003Standard", 5, 2, 2, 3, 0x410, none, none, "x86", nullptr, "5.2.3", "Microsoft Windows Server 2003 Standard Edition 32 bit", "x86", false, 80},
    {"win2000Pro", 5, 0, 2, 1, 0, none, none, "x86", nullptr, "5.0.1", "Microsoft Windows 2000 Professional 32 bit", "x86", false, 80},
    {"win2000Datacenter", 5, 0, 2, 3, 0x80, none, none, "x86", nullptr, "5.0.1", "Microsoft Windows 2000 Datacenter Server 32 bit", "x86", false, 80},
    {"win2000Advanced", 5, 0, 2, 3, 0x2, none, none, "x86", nullptr, "5.0.1", "Microsoft Windows 2000 Advanced Server  32 bit", "x86", false, 80},
    {"win2000Server", 5, 0, 2, 2, 0, none, none, "x86", nullptr, "5.0.1", "Microsoft Windows 2000 Server  32 bit", "x86", false, 80},
    {"fiveThree", 5, 3, 2, 1, 0, none, none, "x86", nullptr, "", " Professional 32 bit", "x86", true, 443},
    {"nt4Workstation", 4, 0, 2, 1, 0, none, none, "x86", nullptr, "4.0.1", "Microsoft Windows NT Workstation 4.0 Microsoft Windows 95  32 bit", "x86", false, 80},
    {"nt4ServerEnterprise", 4, 0, 2, 3, 0x2, none, none, "x86", nullptr, "4.0.1", "Microsoft Windows NT-Server 4.0, Enterprise Edition-Microsoft Windows 95  32 bit", "x86", false, 80},
    {"nt4Server", 4, 0, 2, 3, 0, none, none, "x86", nullptr, "4.0.1", "Microsoft Windows NT-Server 4.0-Microsoft Windows 95  32 bit", "x86", false, 80},
    {"nt351OtherProductType", 3, 51, 2, 0, 0, none, none, "x86", nullptr, "4.0.1", "Microsoft Windows NT 32 bit", "x86", false, 80},
    {"win95", 4, 0, 1, 0, 0, none, none, "x86", nullptr, "", "Microsoft Windows 95  32 bit", "x86", true, 443},
    {"win98", 4, 10, 1, 0, 0, none, none, "x86", nullptr, "", "Microsoft Windows 98  32 bit", "x86", true, 443},
    {"winMe", 4, 90, 1, 0, 0, none, none, "x86", nullptr, "", "Microsoft Windows Millennium Edition 32 bit", "x86", true, 443},
    {"win32s", 3, 10, 0, 0, 0, none, none, "x86", nullptr, "", "Microsoft Win32s\r\n 32 bit", "x86", true, 443},
    {"otherPlatform", 10, 0, 3, 1, 0, none, 48u, "AMD64", nullptr, "", " 64 bit", "amd64", true, 443},
    {"majorSeven", 7, 0, 2, 1, 0, none, 48u, "AMD64", nullptr, "", " Pro 64 bit", "amd64", true, 443},
    {"majorEleven", 11, 0, 2, 1, 0, none, 48u, "AMD64", nullptr, "", " Pro 64 bit", "amd64", true, 443},
    {"basicQueryOnlyHasNoProductType", 6, 1, 2, 1, 0x300, none, 3u, "x86", nullptr, "6.1.0", "Microsoft Windows Server 2008 R2 32 bit", "x86", true, 443, true},
    {"basicQueryOnlyXp", 5, 1, 2, 1, 0x240, none, none, "x86", nullptr, "5.1.1", "Microsoft Windows XP 32 bit", "x86", false, 80, true},
    {"bothQueriesFail", 6, 1, 2, 1, 0, none, 3u, "x86", nullptr, "", " 32 bit", "x86", true, 443, true, true},
    {"arm64", 10, 0, 2, 1, 0, 19045u, 48u, "ARM64", nullptr, "10.0.0", "Microsoft Windows 10 Pro", "", true, 443},
    {"wowArm64FallsBackToX86", 10, 0, 2, 1, 0, 19045u, 48u, "x86", "ARM64", "10.0.0", "Microsoft Windows 10 Pro 32 bit", "x86", true, 443},
    {"lowerCaseAmd64", 10, 0, 2, 1, 0, 19045u, 48u, "x86", "amd64", "10.0.0", "Microsoft Windows 10 Pro 64 bit", "amd64", true, 443},
    {"tenCharacterValueIsNotRead", 10, 0, 2, 1, 0, 19045u, 48u, "AMD64     ", nullptr, "10.0.0", "Microsoft Windows 10 Pro", "", true, 443},
};
// clang-format on
} // namespace

TEST(OsDescription, VersionTablesEditionsAndArchitecture)
{
    for (const OsCase& c : kCases)
    {
        SCOPED_TRACE(c.name);
        StoreFixture fx;
        fx.os = platform::OsFacts{};
        fx.os.extendedQueryWorks = !c.extendedFails;
        fx.os.basicQueryWorks = !c.basicFails;
        fx.os.version.majorVersion = c.major;
        fx.os.version.minorVersion = c.minor;
        fx.os.version.platformId = c.platformId;
        fx.os.version.productType = c.productType;
        fx.os.version.suiteMask = c.suite;
        fx.os.kernelBuild = c.kernelBuild;
        fx.os.productInfo = c.productInfo;
        fx.os.processorArchitecture = QString::fromLatin1(c.arch);
        if (c.wow)
            fx.os.processorArchitew6432 = QString::fromLatin1(c.wow);
        auto store = fx.Make();
        EXPECT_EQ(store->GetOsVersionCode(), QString::fromLatin1(c.code));
        EXPECT_EQ(store->GetOsName(), QString::fromLatin1(c.osName));
        EXPECT_EQ(store->GetArchitecture(), QString::fromLatin1(c.architecture));
        EXPECT_EQ(store->IsVistaOrLater(), c.vista);
        EXPECT_EQ(store->GetServerPort(), c.port);
        EXPECT_EQ(store->m_isNt6OrLater, !c.basicFails && c.major >= 6);
    }
}

TEST(OsDescription, VistaRuleOnVersionCodes)
{
    const std::pair<const char*, bool> cases[] = {{"", true},       {"10.0.0", true}, {"6.0.3", true},
                                                  {"5.2.0", false}, {"a.b", false},   {"6", true},
                                                  {"4.0.1", false}, {"9.1", true},    {"10.0.22000", true}};
    StoreFixture fx;
    auto store = fx.Make();
    for (const auto& [code, vista] : cases)
    {
        store->m_osVersionCode = QString::fromLatin1(code);
        EXPECT_EQ(store->IsVistaOrLater(), vista) << code;
    }
}

TEST(OsDescription, ServicePortFollowsTheVersionRule)
{
    StoreFixture fx;
    auto store = fx.Make();
    EXPECT_EQ(store->m_servicePort, 443); // set while the system was not yet detected
    store->m_osVersionCode = QStringLiteral("5.1.1");
    store->SetServicePort(443);
    EXPECT_EQ(store->m_servicePort, 80);
    EXPECT_EQ(store->GetServerPort(), 80);
    store->m_osVersionCode = QStringLiteral("6.1.0");
    store->SetServicePort(8443);
    EXPECT_EQ(store->GetServerPort(), 8443);
    store->m_servicePort = 443;
    store->m_osVersionCode = QStringLiteral("5.0.1");
    EXPECT_EQ(store->GetServerPort(), 80);

    // a stopped scan reloads the settings, and then the detected system decides
    StoreFixture xp;
    xp.os.version.majorVersion = 5;
    xp.os.version.minorVersion = 1;
    auto old = xp.Make();
    EXPECT_EQ(old->m_servicePort, 443);
    old->LoadSettings();
    EXPECT_EQ(old->m_servicePort, 80);
}
