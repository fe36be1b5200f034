// The web-service transport and the driver update query against real servers on 127.0.0.1.
#include "MessageRecorder.h"
#include "StoreFixture.h"
#include "support/EnvGuard.h"

#include "engine/DataManager.h"
#include "platform/MachineImage.h"

#include "tools/httpserver/LoopbackServer.h"
#include "tools/httpserver/TinyProxy.h"
#include "tools/httpserver/TestCertificates.h"

#include "drivers.pb.h"

#include <gtest/gtest.h>

namespace
{
const QString kConnectionFailure =
    QStringLiteral("Verbindung zum Datenbank-Server fehlgeschlagen. Bitte versuchen Sie es später nochmal.");

// Points the service address at a loopback server for the lifetime of the object.
struct ServiceAt
{
    explicit ServiceAt(const std::string& base) { env.Set("BRENVIK_SERVICE", QString::fromStdString(base)); }
    EnvGuard env;
};

// A store and an engine without devices of their own (the query gets its map from the test).
struct QueryFixture
{
    QueryFixture()
    {
        store = files.Make();
        engine = std::make_unique<CDataManager>(*store, platform::MachineImage::Defaults()->Devices());
        engine->m_timeout = 5000;
    }
    StoreFixture files;
    std::unique_ptr<CDataStore> store;
    std::unique_ptr<CDataManager> engine;
    RecordingMessages messages;
};

std::string Reply(const std::function<void(halvane::Drivers&)>& fill)
{
    halvane::Drivers drivers;
    fill(drivers);
    return drivers.SerializePartialAsString();
}

halvane::DeviceDriver* Offer(halvane::Drivers& d, const char* hwid, const char* version, const char* url = "u",
                             const char* id = "i")
{
    halvane::DeviceDriver* offer = d.add_driver();
    offer->set_hardware_id(hwid);
    offer->set_driver_date("2024-01-01");
    offer->set_driver_version(version);
    offer->set_download_url(url);
    offer->set_driver_size("12");
    offer->set_driver_id(id);
    return offer;
}

QByteArray Hex(const std::string& bytes)
{
    return QByteArray::fromStdString(bytes).toHex(' ');
}
} // namespace

// ---- transport ----

TEST(ServiceTransport, PostsTheBodyWithTheAgentAndNoExtraHeaders)
{
    QueryFixture fx;
    loophttp::Server server([](const loophttp::Request&) { return loophttp::Response(200, std::string("ok\0yes", 6)); });
    ASSERT_TRUE(server.Ok());
    ServiceAt service(server.BaseUrl());
    ServiceRequest request;
    request.host = QStringLiteral("ignored.example");
    request.port = 443;
    request.agent = QStringLiteral("Halvane");
    request.path = QStringLiteral("/newupdates/");
    request.body = QByteArray("\x0a\x00\x12", 3);
    request.errorFlag = 1;
    ASSERT_TRUE(fx.engine->PostRequest(request));
    EXPECT_EQ(request.received, 6);
    EXPECT_EQ(request.reply, QByteArray("ok\0yes", 6));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/newupdates/");
    EXPECT_EQ(requests[0].Header("User-Agent"), "Halvane");
    EXPECT_FALSE(requests[0].HasHeader("Content-Type"));
    EXPECT_FALSE(requests[0].HasHeader("Expect"));
    EXPECT_EQ(requests[0].body, std::string("\x0a\x00\x12", 3));
    EXPECT_TRUE(fx.messages.shown.empty());
}

TEST(ServiceTransport, FailuresShowTheConnectionMessageOnlyWhenAsked)
{
    for (int flag : {1, 0})
    {
        SCOPED_TRACE(flag);
        QueryFixture fx;
        ServiceAt service("http://127.0.0.1:" + std::to_string(loophttp::FreeLoopbackPort()));
        ServiceRequest request;
        request.agent = QStringLiteral("Halvane");
        request.path = QStringLiteral("/client_version/brenvik/");
        request.errorFlag = flag;
        EXPECT_FALSE(fx.engine->PostRequest(request));
        ASSERT_EQ(fx.messages.shown.size(), flag ? 1u : 0u);
        if (flag)
        {
            EXPECT_EQ(fx.messages.shown[0].caption, "Brenvik Drivers");
            EXPECT_EQ(fx.messages.shown[0].text, kConnectionFailure);
            EXPECT_EQ(fx.messages.shown[0].style, 6);
        }
    }
}

TEST(ServiceTransport, HttpsToATrustedServiceOnlyWhenTheCertificateIsTrusted)
{
    TempFolder certs;
    const auto files = loophttp::WriteTestCertificates(certs.Path().toStdString());
    ASSERT_TRUE(files.has_value());
    for (bool trusted : {true, false})
    {
        SCOPED_TRACE(trusted);
        QueryFixture fx;
        loophttp::ServerOptions options;
        options.certificateFile = trusted ? files->serverCertFile : files->untrustedCertFile;
        options.keyFile = trusted ? files->serverKeyFile : files->untrustedKeyFile;
        loophttp::Server server([](const loophttp::Request&) { return loophttp::Response(200, "x"); }, options);
        ASSERT_TRUE(server.Ok());
        ServiceAt service(server.BaseUrl());
        EnvGuard ca;
        ca.Set("BRENVIK_CA_FILE", QString::fromStdString(files->caFile));
        ServiceRequest request;
        request.agent = QStringLiteral("Halvane");
        request.path = QStringLiteral("/newupdates/");
        request.errorFlag = 1;
        EXPECT_EQ(fx.engine->PostRequest(request), trusted);
        EXPECT_EQ(fx.messages.shown.size(), trusted ? 0u : 1u);
    }
}

TEST(ServiceTransport, ProxyFromTheSettingsCarriesCredentialsOnlyWhenBothAreSet)
{
    ASSERT_FALSE(loophttp::TinyProxy::Executable().empty())
        << "tinyproxy is not installed: scripts/install-deps.sh installs it (package tinyproxy-bin)";
    loophttp::Server server([](const loophttp::Request&) { return loophttp::Response(200, "through"); });
    ASSERT_TRUE(server.Ok());
    ServiceAt service(server.BaseUrl());
    struct Case
    {
        const char* name;
        const char* user;
        const char* password;
        bool ok;
        size_t messages;
    };
    // the proxy demands "bob"/"secret"; a refused login fails without a message
    const Case cases[] = {
        {"bothSet", "bob", "secret", true, 0},
        {"onlyUserSoNoneSent", "bob", "", false, 0},
        {"wrongPassword", "bob", "wrong", false, 0},
    };
    TempFolder proxyFolder;
    loophttp::TinyProxy proxy({proxyFolder.Path().toStdString(), "bob", "secret"});
    ASSERT_TRUE(proxy.Ok()) << proxy.Error();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        QueryFixture fx;
        fx.store->m_proxyEnabled = 1;
        fx.store->m_proxyServer = QStringLiteral("127.0.0.1");
        fx.store->m_proxyPort = proxy.Port();
        fx.store->m_proxyUserName = QString::fromLatin1(c.user);
        fx.store->m_proxyPassword = QString::fromLatin1(c.password);
        ServiceRequest request;
        request.agent = QStringLiteral("Halvane");
        request.path = QStringLiteral("/newupdates/");
        request.errorFlag = 1;
        EXPECT_EQ(fx.engine->PostRequest(request), c.ok) << proxy.Log();
        EXPECT_EQ(fx.messages.shown.size(), c.messages);
        if (c.ok)
        {
            EXPECT_EQ(request.reply, "through");
        }
    }
    // a proxy that is not there is a connection failure like any other
    QueryFixture fx;
    fx.store->m_proxyEnabled = 1;
    fx.store->m_proxyServer = QStringLiteral("127.0.0.1");
    fx.store->m_proxyPort = loophttp::FreeLoopbackPort();
    ServiceRequest request;
    request.errorFlag = 1;
    EXPECT_FALSE(fx.engine->PostRequest(request));
    EXPECT_EQ(fx.messages.shown.size(), 1u);
}

TEST(ServiceTransport, AFailureThroughTheProxyNamesTheProxyOnStandardErrorOnly)
{
    loophttp::Server server([](const loophttp::Request&) { return loophttp::Response(200, "never"); });
    ASSERT_TRUE(server.Ok());
    ServiceAt service(server.BaseUrl());
    QueryFixture fx;
    const int port = loophttp::FreeLoopbackPort();
    fx.store->m_proxyEnabled = 1;
    fx.store->m_proxyServer = QStringLiteral("127.0.0.1");
    fx.store->m_proxyPort = port;
    fx.store->m_proxyUserName = QStringLiteral("bob");
    fx.store->m_proxyPassword = QStringLiteral("s3cret-word");
    ServiceRequest request;
    request.path = QStringLiteral("/newupdates/");
    request.errorFlag = 1;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(fx.engine->PostRequest(request));
    const std::string err = testing::internal::GetCapturedStderr();
    // the window's message stays the connection failure; the log says which proxy and why
    ASSERT_EQ(fx.messages.shown.size(), 1u);
    EXPECT_EQ(fx.messages.shown[0].text, kConnectionFailure);
    EXPECT_NE(err.find("/newupdates/ through the proxy 127.0.0.1:" + std::to_string(port) + " failed: "),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(request.error.toStdString()), std::string::npos) << err;
    EXPECT_EQ(err.find("s3cret-word"), std::string::npos) << err;

    // a request straight to the service is not the proxy's: it says nothing there
    fx.store->m_proxyEnabled = 0;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(fx.engine->PostRequest(request));
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("proxy"), std::string::npos);
}

// ---- the update query ----

TEST(UpdateQuery, RequestCarriesTheSystemAndOneAsciiEntryPerDeviceInMapOrder)
{
    QueryFixture fx;
    std::string body;
    loophttp::Server server([&](const loophttp::Request& r) {
        body = r.body;
        return loophttp::Response(200, "");
    });
    ServiceAt service(server.BaseUrl());
    fx.store->m_osVersionCode = QStringLiteral("6.1.0");
    fx.store->m_architecture = QStringLiteral("x86");

    DeviceMap empty;
    fx.engine->QueryDriverUpdates(empty);
    EXPECT_EQ(Hex(body), QByteArray("12 15 0a 07 57 69 6e 64 6f 77 73 12 05 36 2e 31 2e 30 1a 03 78 38 36"));

    CDeviceInfo nameless, unknown, network;
    nameless.m_hardwareId = QString(); // not sent
    unknown.m_hardwareId = QStringLiteral("?");
    unknown.m_className = QStringLiteral("Unknown");
    network.m_hardwareId = QStringLiteral("PCI\\VEN_8086");
    network.m_name = QString::fromUtf8("Netzwerkgerät Größe");
    network.m_version = QStringLiteral("1.2.3.4");
    network.m_date = QStringLiteral("2023-01-02");
    network.m_infFile = QStringLiteral("C:\\Windows\\INF\\oem3.inf");
    network.m_infSection = QStringLiteral("E1.NT");
    network.m_driverSize = QStringLiteral("99");
    network.m_compatibleId = QStringLiteral("PCI\\CC_0200");
    network.m_className = QStringLiteral("Net");
    DeviceMap devices{{QString(), &nameless}, {QStringLiteral("?"), &unknown}, {network.m_hardwareId, &network}};
    fx.engine->QueryDriverUpdates(devices);
    halvane::Drivers sent;
    ASSERT_TRUE(sent.ParseFromString(body));
    ASSERT_EQ(sent.driver_size(), 2);
    EXPECT_EQ(sent.driver(0).hardware_id(), "?");
    EXPECT_EQ(sent.driver(0).device_class(), "Unknown");
    const halvane::DeviceDriver& d = sent.driver(1);
    EXPECT_EQ(d.hardware_id(), "PCI\\VEN_8086");
    EXPECT_EQ(d.device_name(), "Netzwerkger?t Gr??e");
    EXPECT_EQ(d.driver_version(), "1.2.3.4");
    EXPECT_EQ(d.driver_date(), "2023-01-02");
    EXPECT_EQ(d.inf_file(), "C:\\Windows\\INF\\oem3.inf");
    EXPECT_EQ(d.inf_section(), "E1.NT");
    EXPECT_EQ(d.driver_size(), "99");
    EXPECT_EQ(d.device_class(), "Net");
    ASSERT_EQ(d.compatids_size(), 1);
    EXPECT_EQ(d.compatids(0).compatid(), "PCI\\CC_0200");
    EXPECT_FALSE(d.has_download_url());
    EXPECT_FALSE(d.has_driver_id());
    // every field is present even when empty: tags 0A 12 1A 22 2A 42 4A 52 62
    const std::string entry = sent.driver(0).SerializeAsString();
    EXPECT_EQ(Hex(entry), QByteArray("0a 01 3f 12 00 1a 00 22 00 2a 00 42 00 4a 07 55 6e 6b 6e 6f 77 6e 52 00 62 02 0a 00"));
    // driver entries come before the system on the wire
    EXPECT_EQ(static_cast<unsigned char>(body[0]), 0x0a);
    // written entry by entry, the body is byte for byte the encoding of the whole message
    EXPECT_EQ(Hex(sent.SerializePartialAsString()), Hex(body));
}

TEST(UpdateQuery, RepliesWriteOffersOnlyIntoExactlyMatchingRecords)
{
    struct Case
    {
        const char* name;
        int status;
        std::string reply;
        size_t messages;
        // expected new version and address of records "A" and "B" ("-": unchanged from "old")
        const char* aVersion;
        const char* aUrl;
        const char* bVersion;
    };
    const std::string full = Reply([](halvane::Drivers& d) {
        Offer(d, "A", "2.0", "http://x/1_a.exe", "7");
        Offer(d, "b", "9.9"); // differs in case only: ignored
        Offer(d, "Z", "1.0"); // unknown device
    });
    const std::string twice = Reply([](halvane::Drivers& d) {
        Offer(d, "A", "2.0", "first");
        Offer(d, "A", "3.0", "second");
    });
    const std::string missingFields = Reply([](halvane::Drivers& d) {
        halvane::DeviceDriver* offer = d.add_driver();
        offer->set_hardware_id("A");
        offer->set_driver_size("5"); // no version, no date, no address: the record's offer is emptied
    });
    std::string cut = Reply([](halvane::Drivers& d) {
        Offer(d, "A", "2.0", "http://x/complete.exe");
        Offer(d, "B", "4.0", "http://x/this-address-is-cut-short.exe");
    });
    cut.resize(cut.size() - 10);
    const std::string latin = Reply([](halvane::Drivers& d) { Offer(d, "A", "2.0", "u", "\xe4"); });
    const Case cases[] = {
        {"offers", 200, full, 0, "2.0", "http://x/1_a.exe", "-"},
        {"error", 200, "error", 1, "-", "-", "-"},
        {"ErrorAnyCase", 200, "ERROR", 1, "-", "-", "-"},
        {"laterEntryWins", 200, twice, 0, "3.0", "second", "-"},
        {"missingFieldsEmptyTheOffer", 200, missingFields, 0, "", "", "-"},
        {"cutEntryIsDropped", 200, cut, 0, "2.0", "http://x/complete.exe", "-"},
        {"codePageText", 200, latin, 0, "2.0", "u", "-"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        QueryFixture fx;
        loophttp::Server server([&](const loophttp::Request&) { return loophttp::Response(c.status, c.reply); });
        ServiceAt service(server.BaseUrl());
        CDeviceInfo a, b;
        a.m_hardwareId = QStringLiteral("A");
        b.m_hardwareId = QStringLiteral("B");
        for (CDeviceInfo* d : {&a, &b})
        {
            d->m_newVersion = QStringLiteral("old");
            d->m_downloadUrl = QStringLiteral("old");
        }
        DeviceMap devices{{a.m_hardwareId, &a}, {b.m_hardwareId, &b}};
        fx.engine->QueryDriverUpdates(devices);
        EXPECT_EQ(fx.messages.shown.size(), c.messages);
        const auto expect = [](const char* value) { return QString::fromUtf8(value == std::string("-") ? "old" : value); };
        EXPECT_EQ(a.m_newVersion, expect(c.aVersion));
        EXPECT_EQ(a.m_downloadUrl, expect(c.aUrl));
        EXPECT_EQ(b.m_newVersion, expect(c.bVersion));
        if (std::string(c.name) == "codePageText")
        {
            EXPECT_EQ(a.m_driverId, QString::fromUtf8("ä"));
        }
        if (std::string(c.name) == "offers")
        {
            EXPECT_EQ(a.m_newDate, "2024-01-01");
            EXPECT_EQ(a.m_driverSize, "12");
            EXPECT_EQ(a.m_driverId, "7");
        }
    }
}

// Only a driver list the service sent with status 200 is an answer. An error status (whatever its body
// holds) and a reply of which not one entry reads fail the query as a transport failure does: the
// connection-failure message once, no record changed, the reason kept for the console scan. An empty reply is
// an empty list, and entries before damage count (said on standard error).
TEST(UpdateQuery, AnErrorStatusOrAReplyWithoutOneWholeEntryIsAFailedQuery)
{
    const std::string offerA = Reply([](halvane::Drivers& d) { Offer(d, "A", "2.0"); });
    halvane::Drivers systemOnly;
    systemOnly.mutable_os()->set_name("Windows");
    systemOnly.mutable_os()->set_version("10.0.19045");
    systemOnly.mutable_os()->set_arch("amd64");
    const struct
    {
        const char* name;
        int status;
        std::string body;
        bool answered;
        const char* aVersion; // "-": unchanged
        const char* said;     // part of the reason (not answered) or of the warning on standard error
    } cases[] = {
        {"serverErrorWithOffers", 500, offerA, false, "-", "HTTP status 500"},
        {"serverErrorEmpty", 500, "", false, "-", "HTTP status 500"},
        {"notFoundPage", 404, "<html><body>Not Found</body></html>", false, "-", "HTTP status 404"},
        {"unavailableWithOffers", 503, offerA, false, "-", "HTTP status 503"},
        {"garbage", 200, std::string("\xff\xff\xff", 3), false, "-", "not one complete entry in its 3 bytes"},
        {"htmlPage", 200, "<html><body>Wartung</body></html>", false, "-", "could not be read"},
        {"errorWithNewline", 200, "error\n", false, "-", "could not be read"},
        {"onlyEntryCut", 200, offerA.substr(0, offerA.size() - 3), false, "-", "could not be read"},
        {"unknownFieldsOnly", 200,
         std::string("\x1a\x03"
                     "abc\x20\x07",
                     7),
         false, "-", "could not be read"},
        {"empty", 200, "", true, "-", ""},
        {"systemPartOnly", 200, systemOnly.SerializeAsString(), true, "-", ""},
        {"offerThenDamage", 200, offerA + "\xff", true, "2.0", "was damaged after 1 complete offers"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        QueryFixture fx;
        loophttp::Server server([&](const loophttp::Request&)
                                { return loophttp::Response(c.status, c.body); });
        ASSERT_TRUE(server.Ok());
        ServiceAt service(server.BaseUrl());
        CDeviceInfo a;
        a.m_hardwareId = QStringLiteral("A");
        a.m_newVersion = QStringLiteral("old");
        DeviceMap devices{{a.m_hardwareId, &a}};
        testing::internal::CaptureStderr();
        const bool answered = fx.engine->QueryDriverUpdates(devices);
        const std::string err = testing::internal::GetCapturedStderr();

        EXPECT_EQ(answered, c.answered);
        const UpdateQueryOutcome outcome = fx.engine->LastUpdateQuery();
        EXPECT_TRUE(outcome.asked);
        EXPECT_EQ(outcome.answered, c.answered);
        EXPECT_EQ(a.m_newVersion, QString::fromUtf8(std::string(c.aVersion) == "-" ? "old" : c.aVersion));
        if (c.answered)
        {
            EXPECT_TRUE(fx.messages.shown.empty());
            EXPECT_TRUE(outcome.problem.isEmpty());
            if (*c.said)
                EXPECT_NE(err.find(c.said), std::string::npos) << err;
            else
                EXPECT_EQ(err.find("the service's reply to the device list was"), std::string::npos) << err;
        }
        else
        {
            ASSERT_EQ(fx.messages.shown.size(), 1u);
            EXPECT_EQ(fx.messages.shown[0].text, kConnectionFailure);
            EXPECT_EQ(fx.messages.shown[0].style, 6);
            EXPECT_TRUE(outcome.problem.contains(QString::fromUtf8(c.said))) << outcome.problem.toStdString();
        }
    }
}

TEST(UpdateQuery, ReplyLongerThanTheCapacityUsesTheEntriesBeforeTheCut)
{
    QueryFixture fx;
    std::vector<CDeviceInfo> records(2000);
    DeviceMap devices;
    for (size_t i = 0; i < records.size(); ++i)
    {
        records[i].m_hardwareId = QStringLiteral("DEV_%1").arg(i, 4, 10, QLatin1Char('0'));
        devices[records[i].m_hardwareId] = &records[i];
    }
    const std::string reply = Reply([&](halvane::Drivers& d) {
        for (const auto& entry : devices)
            Offer(d, entry.first.toStdString().c_str(), "2.0", "http://downloads.example/packages/a_long_name.exe",
                  "driver-identifier");
    });
    ASSERT_GT(reply.size(), 65534u);
    loophttp::Server server([&](const loophttp::Request&) { return loophttp::Response(200, reply); });
    ServiceAt service(server.BaseUrl());
    testing::internal::CaptureStderr();
    EXPECT_TRUE(fx.engine->QueryDriverUpdates(devices));
    // the cut is never silent: the devices past it have no offer and were not checked
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("the service's reply to the device list was cut at its capacity after "),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("(65534 bytes read); the devices it did not reach were not checked"), std::string::npos)
        << err;
    size_t offered = 0;
    for (const CDeviceInfo& r : records)
    {
        if (r.m_newVersion.isEmpty())
            continue;
        ++offered;
        // no offer carries a cut address or identifier
        EXPECT_EQ(r.m_downloadUrl, "http://downloads.example/packages/a_long_name.exe");
        EXPECT_EQ(r.m_driverId, "driver-identifier");
    }
    EXPECT_GT(offered, 100u);
    EXPECT_LT(offered, records.size());
    // the caller learns that the answer did not reach every device, and how many offers it held
    const UpdateQueryOutcome outcome = fx.engine->LastUpdateQuery();
    EXPECT_TRUE(outcome.answered);
    EXPECT_FALSE(outcome.complete);
    EXPECT_EQ(outcome.offers, static_cast<int>(offered));
    EXPECT_TRUE(fx.messages.shown.empty());
}

// A reply of exactly the capacity that the service sent whole is no cut reply: every device was checked.
TEST(UpdateQuery, AWholeReplyOfExactlyTheCapacityIsComplete)
{
    QueryFixture fx;
    CDeviceInfo record;
    record.m_hardwareId = QStringLiteral("DEV_1");
    DeviceMap devices{{record.m_hardwareId, &record}};
    // one offer whose address is as long as makes the whole reply 65,534 bytes
    std::string reply;
    size_t url = 65400;
    for (; reply.size() != 65534u; ++url)
    {
        ASSERT_LT(url, 65534u);
        reply = Reply([&](halvane::Drivers& d) { Offer(d, "DEV_1", "2.0", std::string(url, 'u').c_str()); });
    }
    loophttp::Server server([&](const loophttp::Request&) { return loophttp::Response(200, reply); });
    ServiceAt service(server.BaseUrl());
    testing::internal::CaptureStderr();
    EXPECT_TRUE(fx.engine->QueryDriverUpdates(devices));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("the service's reply to the device list was"), std::string::npos) << err;
    EXPECT_TRUE(fx.engine->LastUpdateQuery().complete);
    EXPECT_EQ(fx.engine->LastUpdateQuery().offers, 1);
    EXPECT_EQ(record.m_newVersion, "2.0");
    EXPECT_EQ(record.m_downloadUrl, QString(static_cast<qsizetype>(url - 1), QLatin1Char('u')));
}

// Every entry decoded before damaged bytes is applied; only an entry whose own bytes are cut or malformed is
// dropped. Standard error says where the reply was damaged or cut: after how many offers, and how many whole
// offers came after the damage. An answer with an offer for every device asked about reached them all,
// damaged or cut after them or not: it is whole.
TEST(UpdateQuery, EntriesBeforeDamagedBytesAreAllApplied)
{
    const auto offers = [](std::initializer_list<const char*> ids) {
        return Reply([&](halvane::Drivers& d) {
            for (const char* id : ids)
                Offer(d, id, "2.0", "http://x/complete.exe");
        });
    };
    // an entry whose length fits but whose content is malformed (a field number 0 inside it)
    const std::string malformedEntry("\x0a\x03\x00\x01\x02", 5);
    // an os field declaring far more bytes than the reply holds
    std::string longOs = offers({"A", "B", "C"});
    longOs += std::string("\x12\xff\xff\x07", 4) + std::string(70000, 'x');
    std::string twoThenLongOs = offers({"A", "B"});
    twoThenLongOs += std::string("\x12\xff\xff\x07", 4) + std::string(70000, 'x');
    std::string damageThenLongOs = offers({"A"}) + malformedEntry + offers({"B"});
    damageThenLongOs += std::string("\x12\xff\xff\x07", 4) + std::string(70000, 'x');
    struct Case
    {
        const char* name;
        std::string reply;
        const char* offered; // the records that get the offer
        const char* said;    // on standard error
    };
    const char* const kNotReached = "; the devices it did not reach were not checked";
    const char* const kReachedAll = "; every device it was asked about has its offer all the same";
    const Case cases[] = {
        {"twoOffersThenABadByte", offers({"A", "B"}) + "\xff", "AB", "was damaged after 2 complete offers ("},
        {"twoOffersThenAnInvalidWireType", offers({"A", "B"}) + "\x0f", "AB",
         "was damaged after 2 complete offers ("},
        {"twoOffersThenAFieldNumberZero", offers({"A", "B"}) + std::string("\x00\x01", 2), "AB",
         "was damaged after 2 complete offers ("},
        {"twoOffersThenALongOsCutAtTheCapacity", twoThenLongOs, "AB",
         "was cut at its capacity after 2 complete offers (65534 bytes read)"},
        {"malformedEntryBetweenOffers", offers({"A"}) + malformedEntry + offers({"C"}), "AC",
         "was damaged after 1 complete offers; 1 more complete offers followed the damage ("},
        {"damagedThenCutAtTheCapacity", damageThenLongOs, "AB",
         "was damaged after 1 complete offers; 1 more complete offers followed the damage, and it was cut at "
         "its "
         "capacity (65534 bytes read)"},
        {"badByteBetweenOffers", offers({"A"}) + "\xff" + offers({"B"}), "A",
         "was damaged after 1 complete offers ("},
        {"lastOfferCutInsideItsAddress",
         offers({"A", "B", "C"}).substr(0, offers({"A", "B", "C"}).size() - 3), "AB",
         "was damaged after 2 complete offers ("},
        // every device has its offer before the damage or the cut: the answer reached them all
        {"threeOffersThenALongOsCutAtTheCapacity", longOs, "ABC",
         "was cut at its capacity after 3 complete offers (65534 bytes read)"},
        {"threeOffersThenABadByte", offers({"A", "B", "C"}) + "\xff", "ABC",
         "was damaged after 3 complete offers ("},
        {"malformedEntryAmongOffersForEveryDevice", offers({"A"}) + malformedEntry + offers({"B", "C"}),
         "ABC", "was damaged after 1 complete offers; 2 more complete offers followed the damage ("},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        QueryFixture fx;
        loophttp::Server server([&](const loophttp::Request&) { return loophttp::Response(200, c.reply); });
        ServiceAt service(server.BaseUrl());
        CDeviceInfo records[3];
        DeviceMap devices;
        for (int i = 0; i < 3; ++i)
        {
            records[i].m_hardwareId = QString(QChar('A' + i));
            devices[records[i].m_hardwareId] = &records[i];
        }
        testing::internal::CaptureStderr();
        fx.engine->QueryDriverUpdates(devices);
        const std::string err = testing::internal::GetCapturedStderr();
        QString offered;
        for (const CDeviceInfo& r : records)
        {
            if (r.m_newVersion.isEmpty())
                continue;
            offered += r.m_hardwareId;
            EXPECT_EQ(r.m_downloadUrl, "http://x/complete.exe");
        }
        EXPECT_EQ(offered, QString::fromLatin1(c.offered));
        // the devices without an offer were not reached: the answer is known to be incomplete
        const bool reachedAll = offered.size() == 3;
        EXPECT_TRUE(fx.engine->LastUpdateQuery().answered);
        EXPECT_EQ(fx.engine->LastUpdateQuery().complete, reachedAll);
        EXPECT_EQ(fx.engine->LastUpdateQuery().offers, static_cast<int>(offered.size()));
        EXPECT_TRUE(fx.messages.shown.empty());
        EXPECT_NE(err.find(std::string("the service's reply to the device list ") + c.said),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find(reachedAll ? kReachedAll : kNotReached), std::string::npos) << err;
        EXPECT_EQ(err.find(reachedAll ? kNotReached : kReachedAll), std::string::npos) << err;
    }
}

// A proxy that refuses the user name and password fails the update query like any other transport failure:
// the connection-failure message, and no record changed. (The bare request says nothing; the query does.)
TEST(UpdateQuery, AProxyThatRefusesTheCredentialsIsAFailedQueryThatIsShown)
{
    ASSERT_FALSE(loophttp::TinyProxy::Executable().empty())
        << "tinyproxy is not installed: scripts/install-deps.sh installs it (package tinyproxy-bin)";
    loophttp::Server server(
        [](const loophttp::Request&)
        { return loophttp::Response(200, Reply([](halvane::Drivers& d) { Offer(d, "A", "2.0"); })); });
    ASSERT_TRUE(server.Ok());
    ServiceAt service(server.BaseUrl());
    TempFolder proxyFolder;
    loophttp::TinyProxy proxy({proxyFolder.Path().toStdString(), "bob", "secret"});
    ASSERT_TRUE(proxy.Ok()) << proxy.Error();
    QueryFixture fx;
    fx.store->m_proxyEnabled = 1;
    fx.store->m_proxyServer = QStringLiteral("127.0.0.1");
    fx.store->m_proxyPort = proxy.Port();
    fx.store->m_proxyUserName = QStringLiteral("bob");
    fx.store->m_proxyPassword = QStringLiteral("wrong");
    CDeviceInfo a;
    a.m_hardwareId = QStringLiteral("A");
    DeviceMap devices{{a.m_hardwareId, &a}};
    EXPECT_FALSE(fx.engine->QueryDriverUpdates(devices));
    ASSERT_EQ(fx.messages.shown.size(), 1u) << proxy.Log();
    EXPECT_EQ(fx.messages.shown[0].text, kConnectionFailure);
    EXPECT_TRUE(a.m_newVersion.isEmpty());
    EXPECT_FALSE(fx.engine->LastUpdateQuery().answered);
    EXPECT_TRUE(fx.engine->LastUpdateQuery().problem.contains(QStringLiteral("proxy refused")))
        << fx.engine->LastUpdateQuery().problem.toStdString();
}

// A mistyped service address stops the request with a message naming the variable; nothing is sent anywhere,
// the built-in host included.
TEST(UpdateQuery, InvalidServiceVariableStopsTheRequestWithItsMessage)
{
    for (const char* form : {"%1", " %1", "%1/newupdates/"})
    {
        SCOPED_TRACE(form);
        QueryFixture fx;
        loophttp::Server server([](const loophttp::Request&) { return loophttp::Response(200, ""); });
        QString value = QString::fromLatin1(form).arg(QString::fromStdString(server.BaseUrl()));
        if (QString(form) == "%1") // no scheme: "127.0.0.1:port"
            value = value.mid(value.indexOf("://") + 3);
        EnvGuard env;
        env.Set("BRENVIK_SERVICE", value);
        CDeviceInfo a;
        a.m_hardwareId = QStringLiteral("A");
        DeviceMap devices{{a.m_hardwareId, &a}};
        fx.engine->QueryDriverUpdates(devices);
        EXPECT_TRUE(server.Requests().empty());
        // the window says it in German, the console tool in English
        ASSERT_EQ(fx.messages.shown.size(), 1u);
        EXPECT_EQ(
            fx.messages.shown[0].text,
            QStringLiteral("BRENVIK_SERVICE=„") + value +
                QStringLiteral("“ hat nicht die Form „<Schema>://<Rechner>:<Port>“ (Schema http oder "
                               "https, zum Beispiel „http://127.0.0.1:8080“). Es wird keine Anfrage an "
                               "die Treiber-Datenbank gesendet. Bitte korrigieren Sie den Wert, oder "
                               "entfernen Sie die Variable für den eingebauten Dienst."));
        EXPECT_TRUE(fx.engine->LastUpdateQuery().problem.startsWith("BRENVIK_SERVICE=\"" + value +
                                                                    "\" is not of the form"))
            << fx.engine->LastUpdateQuery().problem.toStdString();
    }
}

TEST(UpdateQuery, TheOutcomeSaysWhetherTheServiceAnsweredAndWhyNot)
{
    const struct
    {
        const char* name;
        bool serverUp;
        std::string reply;
        bool answered;
        const char* problem; // a part of the reason; empty when answered
    } cases[] = {
        {"answered", true, Reply([](halvane::Drivers& d) { Offer(d, "A", "2.0"); }), true, ""},
        {"emptyList", true, "", true, ""},
        {"error", true, "Error", false, "\"error\""},
        {"nothingListens", false, "", false, "127.0.0.1"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        QueryFixture fx;
        EXPECT_FALSE(fx.engine->LastUpdateQuery().asked);
        loophttp::Server server([&](const loophttp::Request&) { return loophttp::Response(200, c.reply); });
        ASSERT_TRUE(server.Ok());
        // port 9 of the loopback: nothing listens there
        ServiceAt service(c.serverUp ? server.BaseUrl() : std::string("http://127.0.0.1:9"));
        DeviceMap map;
        CDeviceInfo a;
        a.m_hardwareId = QStringLiteral("A");
        map[a.m_hardwareId] = &a;
        fx.engine->QueryDriverUpdates(map);
        const UpdateQueryOutcome outcome = fx.engine->LastUpdateQuery();
        EXPECT_TRUE(outcome.asked);
        EXPECT_EQ(outcome.answered, c.answered);
        if (c.answered)
        {
            EXPECT_TRUE(outcome.problem.isEmpty());
            EXPECT_TRUE(outcome.complete);
        }
        else
            EXPECT_TRUE(outcome.problem.contains(QString::fromUtf8(c.problem))) << outcome.problem.toStdString();
    }
}

// ---- copies for the query ----

// A worker's copy of a store's record for the query, and the offer it hands back: the offer, which the
// store's thread replaces while the copy lives, shares no buffer between the copy and the record, neither
// when the copy is taken nor when the offer is handed back (the copy's texts move, and the copy keeps none).
// What the device is stays as the scan read it until the record is freed, after the copies: those texts are
// shared, at no cost.
TEST(UpdateQuery, CopiesForTheQueryAndTheOffersHandedBackShareNoBufferWithTheStore)
{
    using Text = QString CDeviceInfo::*;
    const Text device[] = {&CDeviceInfo::m_hardwareId, &CDeviceInfo::m_compatibleId,
                           &CDeviceInfo::m_name,       &CDeviceInfo::m_className,
                           &CDeviceInfo::m_infFile,    &CDeviceInfo::m_infSection,
                           &CDeviceInfo::m_version,    &CDeviceInfo::m_date};
    const Text offer[] = {&CDeviceInfo::m_newDate, &CDeviceInfo::m_newVersion, &CDeviceInfo::m_downloadUrl,
                          &CDeviceInfo::m_driverSize, &CDeviceInfo::m_driverId};
    CDeviceInfo record;
    int n = 0;
    for (const Text text : device)
        record.*text = QStringLiteral("text %1 of the record").arg(++n);
    for (const Text text : offer)
        record.*text = QStringLiteral("text %1 of the record").arg(++n);

    const std::unique_ptr<CDeviceInfo> copy = CDataManager::CopyForQuery(record);
    for (const Text text : device)
        EXPECT_EQ(copy.get()->*text, record.*text);
    for (const Text text : offer)
    {
        SCOPED_TRACE((record.*text).toStdString());
        EXPECT_EQ(copy.get()->*text, record.*text);
        EXPECT_NE((copy.get()->*text).constData(), (record.*text).constData());
        EXPECT_TRUE((record.*text).isDetached());
    }

    // the query writes the service's offer into the copy, which hands it back to the record
    std::vector<const QChar*> answered;
    for (const Text text : offer)
    {
        copy.get()->*text = QStringLiteral("offer %1").arg(++n);
        answered.push_back((copy.get()->*text).constData());
    }
    CDataManager::TakeOffer(record, *copy);
    for (size_t i = 0; i < std::size(offer); ++i)
    {
        SCOPED_TRACE((record.*offer[i]).toStdString());
        EXPECT_TRUE((record.*offer[i]).startsWith(QStringLiteral("offer ")));
        EXPECT_EQ((record.*offer[i]).constData(), answered[i]) << "handed back without a copy";
        EXPECT_TRUE((record.*offer[i]).isDetached());
        EXPECT_TRUE((copy.get()->*offer[i]).isNull());
    }
}
