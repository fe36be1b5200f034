// The reference driver service (tools/driver-service) over real HTTP on 127.0.0.1: offers, status reports,
// version checks, package downloads, TLS, its catalog format, and the driver-service tool with the sample.
#include "tools/driver-service/DriverService.h"
#include "platform/HttpClient.h"
#include "support/TempFolder.h"
#include "tools/httpserver/TestCertificates.h"

#include "clients.pb.h"
#include "drivers.pb.h"
#include "version.pb.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using driverservice::Catalog;
using driverservice::DriverService;
using driverservice::ListenOptions;
using driverservice::StatusReport;

namespace
{
// Hardware identifiers hold backslashes and ampersands; the catalog keys below are these, exactly.
const std::string kGraphics = R"(PCI\VEN_8086&DEV_46A6&SUBSYS_0B1A1028&REV_0C)";
const std::string kAudio = R"(HDAUDIO\FUNC_01&VEN_10EC&DEV_0897&SUBSYS_10280B1A&REV_1000)";
const std::string kReceiver = R"(USB\VID_046D&PID_C52B&REV_2410)";
const std::string kExpired = R"(PCI\VEN_10EC&DEV_8168&SUBSYS_0B1A1028&REV_15)";
const std::string kRejected = R"(PCI\VEN_8086&DEV_51F0&SUBSYS_00948086&REV_01)";
const std::string kMissing = R"(USB\VID_8087&PID_0033&REV_0000)";

// The catalog of most tests: graphics and audio served from the packages folder, the receiver with an outside
// address and a size text, one expired, one rejected, one whose package file does not exist.
const char* const kCatalog = R"({
  "latestVersion": "1.2.0.3",
  "drivers": {
    "PCI\\VEN_8086&DEV_46A6&SUBSYS_0B1A1028&REV_0C": {"driverId": "7", "date": "2024-05-01", "version": "31.0.101.5382", "package": "7_setup.exe"},
    "HDAUDIO\\FUNC_01&VEN_10EC&DEV_0897&SUBSYS_10280B1A&REV_1000": {"driverId": "8", "date": "2024-02-20", "version": "6.0.9600.1", "package": "8_driver.zip", "expired": false, "rejected": false},
    "USB\\VID_046D&PID_C52B&REV_2410": {"driverId": "9", "date": "2023-06-15", "version": "1.10.78.0", "url": "https://downloads.example/files/9_driver.zip?id=1", "size": "4.2 MB"},
    "PCI\\VEN_10EC&DEV_8168&SUBSYS_0B1A1028&REV_15": {"driverId": "10", "date": "2023-08-15", "version": "10.68.815.2023", "package": "10_driver.zip", "expired": true},
    "PCI\\VEN_8086&DEV_51F0&SUBSYS_00948086&REV_01": {"driverId": "11", "date": "2024-01-17", "version": "23.30.0.6", "package": "11_setup.exe", "rejected": true},
    "USB\\VID_8087&PID_0033&REV_0000": {"driverId": "12", "date": "2024-01-10", "version": "23.30.0.3", "package": "12_setup.exe"}
  }
})";

// Copies with an explicit length so NUL bytes inside the data survive; building from the pointer
// alone would stop at the first NUL.
std::string Str(const QByteArray& bytes)
{
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The reverse of Str, again sized explicitly so binary protobuf bodies with NUL bytes pass through
// whole.
QByteArray Bytes(const std::string& text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// A parse failure is only a non-fatal expectation: the test goes on with document.object(), which
// is empty when the text failed to parse or is not an object.
QJsonObject Json(const char* text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return document.object();
}

// Every byte value: the package bytes must come back unchanged, NULs and all.
QByteArray PackageBytes(int size, int seed)
{
    // Byte i is (i * 31 + seed) & 0xFF. Since 31 is odd, any 256 consecutive bytes take all 256
    // values (seed 1: 1, 32, 63, ...). Every size used here is at least 500, so each package holds
    // every byte value. Different seeds keep the packages and their digests apart.
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 31 + seed) & 0xFF);
    return data;
}

// toHex yields lower-case hex, the form the status tests treat as correct; an upper-cased copy is
// expected to be refused.
std::string Md5(const QByteArray& data)
{
    return Str(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

// contentLength stays -1 when the reply carries no length. status stays 0 when no response
// arrived.
struct Fetched
{
    bool ok = false; // a response arrived
    long status = 0;
    std::string body;
    long long contentLength = -1;
};

// libcurl write callback: each chunk is appended to the std::string given as WRITEDATA. Returning
// the full size * count tells libcurl every byte was taken; a smaller value would abort the
// transfer.
std::size_t Collect(char* data, std::size_t size, std::size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// A plain GET (or HEAD) with libcurl, the path sent as written ("../" not folded away).
Fetched Fetch(const std::string& url, bool head = false, const std::string& caFile = {})
{
    // One easy handle per call, cleaned up before returning, so calls from different tests share
    // no state.
    Fetched result;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Without PATH_AS_IS libcurl would collapse "/../" and "/./" before sending, and the traversal
    // probes would never reach the service as written.
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    // "*" bypasses any proxy set in the environment, so every request goes straight to the local
    // service.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // NOBODY turns the GET into a HEAD: headers such as the length arrive but no body.
    curl_easy_setopt(curl, CURLOPT_NOBODY, head ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    // Left unset, libcurl uses its default trust store, which does not hold the test CA.
    if (!caFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    // ok means the transfer completed, not that the status was 2xx. A 404 or 403 still counts as
    // ok because CURLOPT_FAILONERROR is not set, so tests check status separately.
    result.ok = curl_easy_perform(curl) == CURLE_OK;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    curl_off_t length = -1;
    // libcurl reports -1 here when the reply had no Content-Length header.
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    result.contentLength = length;
    curl_easy_cleanup(curl);
    return result;
}

// Every device gets the same placeholder fields and OS block; only the hardware id varies. Any
// difference in the offers can therefore come only from the identifier.
halvane::Drivers DeviceList(const std::vector<std::string>& hardwareIds)
{
    halvane::Drivers request;
    halvane::OperatingSystem* os = request.mutable_os();
    os->set_name("Windows");
    os->set_version("10.0.19045");
    os->set_arch("amd64");
    for (const std::string& id : hardwareIds)
    {
        halvane::DeviceDriver* device = request.add_driver();
        device->set_hardware_id(id);
        device->set_inf_file("C:\\Windows\\INF\\oem12.inf");
        device->set_inf_section("Install");
        device->set_driver_version("1.0.0.0");
        device->set_driver_date("2020-01-01");
        device->add_compatids()->set_compatid("PCI\\CC_0300");
        device->set_device_name("Device");
        // Set even though empty, so the field counts as present in the serialized message.
        device->set_driver_size("");
        device->set_device_class("Display");
    }
    return request;
}

// A report with a single download entry. The decode tests build their own variants to drop fields.
std::string StatusBody(const std::string& checksum, const std::string& driverId)
{
    clientresponse::ClientStatus status;
    clientresponse::DownloadStatus* download = status.add_download();
    download->set_driver_checksum(checksum);
    download->set_driver_id(driverId);
    return status.SerializeAsString();
}

// parts.at(0) and parts.at(1) throw when fewer than two parts are given. The third and fourth
// fields stay unset when absent, which the version tests expect the service to read as 0.
std::string VersionBody(const std::vector<std::string>& parts)
{
    version::ClientVersion request;
    request.set_version_major(parts.at(0));
    request.set_version_minor(parts.at(1));
    if (parts.size() > 2)
        request.set_version_vminor(parts[2]);
    if (parts.size() > 3)
        request.set_version_vbuild(parts[3]);
    return request.SerializeAsString();
}

// Each test gets fresh packages and outside folders, writes four of the catalog's package files,
// and starts a service on a port chosen at start-up. The service stays running for the test body.
class DriverServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The sizes are chosen for the kilobyte figures in offers, rounded up: 3000/1024 = 2.93
        // gives "3", and 70000/1024 = 68.36 gives "69".
        m_graphics = PackageBytes(3000, 1);
        m_audio = PackageBytes(70000, 2); // more than one transfer chunk
        // Write returns the written file's path, empty on failure. 12_setup.exe is never written,
        // so kMissing's package stays absent.
        ASSERT_FALSE(Packages().Write(QStringLiteral("7_setup.exe"), m_graphics).isEmpty());
        ASSERT_FALSE(Packages().Write(QStringLiteral("8_driver.zip"), m_audio).isEmpty());
        ASSERT_FALSE(Packages().Write(QStringLiteral("10_driver.zip"), PackageBytes(500, 3)).isEmpty());
        ASSERT_FALSE(Packages().Write(QStringLiteral("11_setup.exe"), PackageBytes(600, 4)).isEmpty());
        // A file in a second temporary folder that no request for a package may reach; the
        // traversal test looks for its text in replies.
        ASSERT_FALSE(m_outside.Write(QStringLiteral("secret.txt"), "outside the packages folder").isEmpty());

        // FromJson yields nullopt for a catalog it refuses, and the ASSERT stops SetUp before the
        // service is built.
        std::optional<Catalog> catalog = Catalog::FromJson(Json(kCatalog));
        ASSERT_TRUE(catalog);
        // m_service is an optional so the service can be built only once the catalog has parsed;
        // the catalog is moved in.
        m_service.emplace(std::move(*catalog), Packages().Path());
        // Start returns the listening port, or 0 on failure, with Error() giving the reason.
        ASSERT_NE(m_service->Start(), 0) << m_service->Error();
    }

    const TempFolder& Packages() const { return m_packages; }
    DriverService& Service() { return *m_service; }

    // The port is read from the running service at each call, so posts follow a restart on a new
    // port. timeoutMs defaults to 20 s; the held-back tests pass longer or shorter limits to
    // outlast, or give up before, a delay.
    platform::HttpReply Post(const std::string& path, const std::string& body, bool secure = false,
                             int timeoutMs = 20000)
    {
        platform::HttpPostRequest request;
        request.secure = secure;
        request.host = QStringLiteral("127.0.0.1");
        request.port = m_service->Port();
        request.agent = QStringLiteral("Halvane");
        request.path = QString::fromStdString(path);
        request.body = Bytes(body);
        request.timeoutMs = timeoutMs;
        return platform::HttpPost(request);
    }

    // The checks are non-fatal, so the caller still gets the body to compare even after a
    // transport error or an unexpected status.
    std::string PostText(const std::string& path, const std::string& body)
    {
        const platform::HttpReply reply = Post(path, body);
        EXPECT_TRUE(reply.ok) << reply.error.toStdString();
        EXPECT_EQ(reply.status, 200);
        return Str(reply.body);
    }

    // BaseUrl carries the scheme and port, so expected download addresses match both the plain and
    // the TLS runs.
    std::string Url(const std::string& path) const { return m_service->BaseUrl() + path; }

    TempFolder m_packages;
    TempFolder m_outside;
    QByteArray m_graphics;
    QByteArray m_audio;
    // Empty until SetUp has a valid catalog. Tests reach it only through Service(), which assumes
    // it holds a value.
    std::optional<DriverService> m_service;
};
// Waits until the service has received count requests (at most a minute: a safety net only).
bool SpinUntilRequests(const DriverService& service, size_t count)
{
    QElapsedTimer timer;
    timer.start();
    // Requests() counts a request as soon as it is recorded. A held-back update query is counted
    // while its answer is still pending, which is what the delay tests wait for.
    while (service.Requests().size() < count)
    {
        if (timer.elapsed() > 60000)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
} // namespace

// ---- /newupdates/ ----

TEST_F(DriverServiceTest, OffersOnlyForExactCatalogKeysInRequestOrder)
{
    // Changing only the first letter to lower case checks that matching is case-sensitive.
    std::string lowerCase = kGraphics;
    lowerCase[0] = 'p';
    // Six identifiers: audio, the lower-case variant, an unknown one, receiver, graphics with a
    // trailing space, exact graphics. Only three are exact keys, and the offers are expected in
    // request order: audio, receiver, graphics.
    const std::string body =
        DeviceList({kAudio, lowerCase, "PCI\\VEN_1234&DEV_0001", kReceiver, kGraphics + " ", kGraphics})
            .SerializeAsString();
    const std::string reply = PostText("/newupdates/", body);

    halvane::Drivers offers;
    ASSERT_TRUE(offers.ParseFromString(reply));
    ASSERT_EQ(offers.driver_size(), 3);

    const halvane::DeviceDriver& audio = offers.driver(0);
    EXPECT_EQ(audio.hardware_id(), kAudio);
    EXPECT_EQ(audio.driver_date(), "2024-02-20");
    EXPECT_EQ(audio.driver_version(), "6.0.9600.1");
    EXPECT_EQ(audio.download_url(), Url("/packages/8_driver.zip"));
    EXPECT_EQ(audio.driver_size(), "69") << "70000 bytes in kilobytes, rounded up";
    EXPECT_EQ(audio.driver_id(), "8");

    // The catalog's own address and size text are passed on as they are.
    const halvane::DeviceDriver& receiver = offers.driver(1);
    EXPECT_EQ(receiver.hardware_id(), kReceiver);
    EXPECT_EQ(receiver.download_url(), "https://downloads.example/files/9_driver.zip?id=1");
    EXPECT_EQ(receiver.driver_size(), "4.2 MB");
    EXPECT_EQ(receiver.driver_id(), "9");

    const halvane::DeviceDriver& graphics = offers.driver(2);
    EXPECT_EQ(graphics.hardware_id(), kGraphics);
    EXPECT_EQ(graphics.download_url(), Url("/packages/7_setup.exe"));
    EXPECT_EQ(graphics.driver_size(), "3");

    // The request is recorded as it arrived.
    const std::vector<loophttp::Request> requests = Service().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/newupdates/");
    EXPECT_EQ(requests[0].body, body);
}

TEST_F(DriverServiceTest, AHeldBackUpdateAnswerComesLateAndAStopEndsTheWait)
{
    // the answer comes no sooner than the delay
    Service().SetUpdateDelay(std::chrono::milliseconds(700));
    QElapsedTimer timer;
    timer.start();
    halvane::Drivers offers;
    ASSERT_TRUE(offers.ParseFromString(PostText("/newupdates/", DeviceList({kAudio}).SerializeAsString())));
    // 690 rather than 700 leaves 10 ms of slack for timer granularity.
    EXPECT_GE(timer.elapsed(), 690);
    EXPECT_EQ(offers.driver_size(), 1);

    // while an update answer is held back, the other requests are answered: the held one is still waiting
    // when their answers come (its client would wait longer than the delay)
    Service().SetUpdateDelay(std::chrono::milliseconds(120000));
    // Atomic because the asker thread writes it while the main thread reads it.
    std::atomic<bool> heldAnswered{false};
    std::thread asker(
        [&]
        {
            // The client waits 180 s, longer than the 120 s delay, so only the service can end
            // this wait early.
            Post("/newupdates/", DeviceList({kAudio}).SerializeAsString(), false, 180000);
            heldAnswered = true;
        });
    // Two requests: the earlier delayed query plus the one now held.
    EXPECT_TRUE(SpinUntilRequests(Service(), 2)) << "the held request did not arrive";
    // The body "x" is not a valid version message. The point is that the version endpoint still
    // answers promptly while an update answer is held.
    EXPECT_EQ(PostText("/client_version/brenvik/", "x"), "error");
    EXPECT_FALSE(heldAnswered.load());

    // a stop does not wait for the held-back answer: it ends far sooner than the two minutes of the delay,
    // however busy the machine
    timer.restart();
    // join returns only once Post does, so the elapsed time covers the stop and the end of the
    // held connection.
    Service().Stop();
    asker.join();
    EXPECT_LT(timer.elapsed(), 30000);
}

// A test that looks at a slow service lets its held-back answers go when it has seen what it waited for.
TEST_F(DriverServiceTest, AReleaseAnswersTheHeldBackQueriesAtOnceAndLaterOnesAreHeldAgain)
{
    Service().SetUpdateDelay(std::chrono::milliseconds(120000));
    platform::HttpReply reply;
    std::thread asker(
        [&] { reply = Post("/newupdates/", DeviceList({kAudio}).SerializeAsString(), false, 180000); });
    // One request, because each test starts a fresh service with no records.
    EXPECT_TRUE(SpinUntilRequests(Service(), 1)) << "the held request did not arrive";
    QElapsedTimer timer;
    timer.start();
    // The elapsed time from here to the join shows that the release, not the delay, ended the
    // wait.
    Service().ReleaseHeld();
    asker.join();
    // far sooner than the two minutes of the delay, however busy the machine
    EXPECT_LT(timer.elapsed(), 30000);
    ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    halvane::Drivers offers;
    ASSERT_TRUE(offers.ParseFromString(Str(reply.body)));
    // After the release the delay is still set: the next query below gets a 2 s client timeout and
    // is expected to fail.
    EXPECT_EQ(offers.driver_size(), 1);

    // the next query is held back again: its client gives up first
    EXPECT_FALSE(Post("/newupdates/", DeviceList({kAudio}).SerializeAsString(), false, 2000).ok);
}

TEST_F(DriverServiceTest, OfferForAMissingPackageHasNoSize)
{
    halvane::Drivers offers;
    ASSERT_TRUE(offers.ParseFromString(PostText("/newupdates/", DeviceList({kMissing}).SerializeAsString())));
    ASSERT_EQ(offers.driver_size(), 1);
    // The field is present but empty, unlike an absent field; a test of has_driver_size tells the
    // two apart.
    EXPECT_TRUE(offers.driver(0).has_driver_size());
    EXPECT_EQ(offers.driver(0).driver_size(), "");
    EXPECT_EQ(offers.driver(0).download_url(), Url("/packages/12_setup.exe"));
}

TEST_F(DriverServiceTest, DeviceListThatDoesNotDecodeIsAnsweredWithError)
{
    // Both messages lack a field the service requires. Hence SerializePartialAsString: the full
    // serializer is for complete messages only.
    halvane::Drivers noDate = DeviceList({kGraphics});
    noDate.mutable_driver(0)->clear_driver_date(); // a required field
    halvane::Drivers noArch = DeviceList({kGraphics});
    noArch.mutable_os()->clear_arch();
    // The first 40 bytes of a two-device list, cut off inside the encoding.
    const std::string truncated = DeviceList({kGraphics, kAudio}).SerializeAsString().substr(0, 40);

    for (const std::string& body : {std::string("garbage"), truncated, noDate.SerializePartialAsString(),
                                    noArch.SerializePartialAsString()})
    {
        SCOPED_TRACE(::testing::PrintToString(body));
        EXPECT_EQ(PostText("/newupdates/", body), "error");
    }
    // An empty body is an empty device list: no offers.
    EXPECT_EQ(PostText("/newupdates/", ""), "");
}

// ---- /client_status/ ----

TEST_F(DriverServiceTest, StatusReportAcceptsOnlyTheRightDigestOfAKnownDriver)
{
    // reply is the exact body expected: "true", "false" or "error".
    struct Case
    {
        const char* name;
        std::string checksum;
        std::string driverId;
        const char* reply;
    };
    // Same digest with only the hex letters upper-cased; the service is expected to compare
    // case-sensitively.
    std::string upperCase = Md5(m_graphics);
    for (char& c : upperCase)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The driver id must be known and not rejected, and its package file must exist. The digest
    // must match that file exactly. Driver 9 has an outside address and no local file, so any
    // digest is accepted.
    const Case cases[] = {
        {"right digest", Md5(m_graphics), "7", "true"},
        {"right digest, larger file", Md5(m_audio), "8", "true"},
        {"digest of another package", Md5(m_audio), "7", "false"},
        {"upper-case digest", upperCase, "7", "false"},
        {"empty digest", "", "7", "false"},
        {"rejected driver", Md5(PackageBytes(600, 4)), "11", "false"},
        {"unknown driver", Md5(m_graphics), "99", "false"},
        {"package file missing", Md5(QByteArray()), "12", "false"},
        {"outside address: nothing to check", "0123456789abcdef0123456789abcdef", "9", "true"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PostText("/client_status/", StatusBody(c.checksum, c.driverId)), c.reply);
    }

    // Every decoded report is recorded in arrival order, refused ones included, with accepted
    // matching the reply sent.
    const std::vector<StatusReport> reports = Service().Reports();
    ASSERT_EQ(reports.size(), std::size(cases));
    for (std::size_t i = 0; i < reports.size(); ++i)
    {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(reports[i].driverId, cases[i].driverId);
        EXPECT_EQ(reports[i].checksum, cases[i].checksum);
        EXPECT_EQ(reports[i].accepted, std::string(cases[i].reply) == "true");
    }
}

TEST_F(DriverServiceTest, StatusReportThatDoesNotDecodeIsAnsweredWithError)
{
    // A download entry with a digest but no driver id, serialized partially because it is
    // incomplete.
    clientresponse::ClientStatus noId;
    noId.add_download()->set_driver_checksum(Md5(m_graphics));
    // Unlike /newupdates/, where an empty body decodes as an empty list, an empty status body is
    // answered with "error".
    for (const std::string& body : {std::string("garbage"), std::string(), noId.SerializePartialAsString()})
    {
        SCOPED_TRACE(::testing::PrintToString(body));
        EXPECT_EQ(PostText("/client_status/", body), "error");
    }
    // Nothing that failed to decode leaves a report behind.
    EXPECT_TRUE(Service().Reports().empty());
}

// ---- /client_version/brenvik/ ----

TEST_F(DriverServiceTest, VersionCheckNamesTheLatestVersionOnlyToOlderClients)
{
    // older says whether the client is behind the catalog's latest version, so the reply carries
    // that version instead of "false".
    struct Case
    {
        std::vector<std::string> version;
        bool older;
    };
    // The catalog's latest version is 1.2.0.3; parts compare as numbers, major first.
    const Case cases[] = {
        {{"1", "2", "0", "2"}, true},         {{"0", "99", "99", "99"}, true},
        {{"1", "1", "65535", "65535"}, true}, {{"1", "2"}, true}, // absent lower parts count as 0
        {{"1", "2", "0", "3"}, false},        {{"1", "2", "0", "10"}, false},
        {{"1", "10", "0", "0"}, false},       {{"2", "0", "0", "0"}, false},
        {{"01", "2", "0", "3"}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.version));
        const std::string reply = PostText("/client_version/brenvik/", VersionBody(c.version));
        if (!c.older)
        {
            EXPECT_EQ(reply, "false");
            continue;
        }
        // An older client gets a serialized ClientVersion holding the four parts of the latest
        // version.
        version::ClientVersion latest;
        ASSERT_TRUE(latest.ParseFromString(reply));
        EXPECT_EQ(latest.version_major(), "1");
        EXPECT_EQ(latest.version_minor(), "2");
        EXPECT_EQ(latest.version_vminor(), "0");
        EXPECT_EQ(latest.version_vbuild(), "3");
    }

    // Refused version bodies: undecodable bytes, a non-numeric part, an empty part, and a negative
    // part.
    for (const std::string& body : {std::string("garbage"), VersionBody({"1", "x", "0", "0"}),
                                    VersionBody({"1", "2", "", "0"}), VersionBody({"-1", "0", "0", "0"})})
    {
        SCOPED_TRACE(::testing::PrintToString(body));
        EXPECT_EQ(PostText("/client_version/brenvik/", body), "error");
    }
}

TEST_F(DriverServiceTest, WithoutALatestVersionEveryClientIsCurrent)
{
    // SetCatalog swaps the catalog in the running service. This one has no latestVersion, so no
    // client can be older.
    Service().SetCatalog(*Catalog::FromJson(Json(R"({"drivers": {}})")));
    EXPECT_EQ(PostText("/client_version/brenvik/", VersionBody({"0", "0", "0", "0"})), "false");
}

// ---- /packages/ ----

TEST_F(DriverServiceTest, PackagesAreServedByteForByte)
{
    const Fetched audio = Fetch(Url("/packages/8_driver.zip"));
    ASSERT_TRUE(audio.ok);
    EXPECT_EQ(audio.status, 200);
    // The length header carries the exact byte count: 70000.
    EXPECT_EQ(audio.contentLength, 70000);
    EXPECT_TRUE(audio.body == Str(m_audio));

    // A query part is not part of the name.
    const Fetched graphics = Fetch(Url("/packages/7_setup.exe?id=1"));
    // The query part "?id=1" is ignored when the file is looked up, so the same package comes
    // back.
    EXPECT_EQ(graphics.status, 200);
    EXPECT_TRUE(graphics.body == Str(m_graphics));

    // HEAD reports the length of the file it would send but carries no body.
    const Fetched head = Fetch(Url("/packages/7_setup.exe"), true);
    ASSERT_TRUE(head.ok);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.contentLength, 3000);
    EXPECT_TRUE(head.body.empty());
}

TEST_F(DriverServiceTest, ExpiredPackageAnswers403)
{
    // GET and HEAD are both refused for an expired entry, though the file exists on disk.
    EXPECT_EQ(Fetch(Url("/packages/10_driver.zip")).status, 403);
    EXPECT_EQ(Fetch(Url("/packages/10_driver.zip"), true).status, 403);

    // Marking happens in the catalog: with the mark gone the same file is served.
    QJsonObject json = Json(kCatalog);
    // QJsonObject::value returns copies, so each level is edited and inserted back, from the entry
    // up to the root, before the catalog is rebuilt.
    QJsonObject drivers = json.value(QStringLiteral("drivers")).toObject();
    QJsonObject entry = drivers.value(QString::fromStdString(kExpired)).toObject();
    entry.insert(QStringLiteral("expired"), false);
    drivers.insert(QString::fromStdString(kExpired), entry);
    json.insert(QStringLiteral("drivers"), drivers);
    Service().SetCatalog(*Catalog::FromJson(json));
    EXPECT_EQ(Fetch(Url("/packages/10_driver.zip")).status, 200);
}

TEST_F(DriverServiceTest, OnlyPlainFileNamesInThePackagesFolderAreServed)
{
    // A real file in a sub-folder of the packages folder, reachable only by a path with a
    // separator.
    ASSERT_FALSE(Packages().Write(QStringLiteral("sub/inner.zip"), "in a sub-folder").isEmpty());
    // A symbolic link inside the packages folder that points at the outside secret file; it must
    // not be served.
    ASSERT_TRUE(QFile::link(m_outside.FilePath(QStringLiteral("secret.txt")),
                            Packages().FilePath(QStringLiteral("link.zip"))));
    // Used to build relative paths that would reach the secret file if the two temporary folders
    // share a parent.
    const std::string outsideName = QFileInfo(m_outside.Path()).fileName().toStdString();

    // Probes: an unknown name, an empty name, a folder, literal and encoded separators, the link,
    // encoded dots, an encoded backslash, ".", an encoded NUL, and a drive-style prefix. Each must
    // get 404.
    const char* const names[] = {
        "/packages/unknown.zip",
        "/packages/",
        "/packages/sub",
        "/packages/sub/inner.zip",
        "/packages/sub%2Finner.zip",
        "/packages/link.zip",
        "/packages/%2e%2e%2f",
        "/packages/..%5c7_setup.exe",
        "/packages/.",
        "/packages/a%00b",
        "/packages/C:7_setup.exe",
    };
    for (const char* name : names)
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(Fetch(Url(name)).status, 404);
    }
    for (const std::string& name :
         {"/packages/../" + outsideName + "/secret.txt", "/packages/%2e%2e/" + outsideName + "/secret.txt",
          "/packages/..%2f" + outsideName + "%2fsecret.txt"})
    {
        SCOPED_TRACE(name);
        const Fetched fetched = Fetch(Url(name));
        EXPECT_EQ(fetched.status, 404);
        // Besides the status, the body must not leak any of the secret file's text.
        EXPECT_EQ(fetched.body.find("outside"), std::string::npos);
    }
}

TEST_F(DriverServiceTest, WrongMethodsAndUnknownPathsAreRefused)
{
    // GET on a POST endpoint and POST on the packages path give 405. A missing trailing slash, or
    // a version path without its last segment, gives 404.
    EXPECT_EQ(Fetch(Url("/newupdates/")).status, 405);
    EXPECT_EQ(Post("/packages/7_setup.exe", "x").status, 405);
    EXPECT_EQ(Post("/newupdates", DeviceList({kGraphics}).SerializeAsString()).status, 404);
    EXPECT_EQ(Post("/client_version/", VersionBody({"1", "0"})).status, 404);
}

// ---- starting and stopping ----

TEST_F(DriverServiceTest, RestartsOnAGivenPortAndKeepsItsRecords)
{
    // Remembered so the restart can ask for the same port.
    const std::uint16_t port = Service().Port();
    EXPECT_EQ(PostText("/client_status/", StatusBody(Md5(m_graphics), "7")), "true");
    Service().Stop();
    EXPECT_FALSE(Service().Running());
    // BaseUrl is empty while the service is stopped.
    EXPECT_EQ(Service().BaseUrl(), "");

    ListenOptions options;
    options.port = port;
    // A given port comes back from Start as the port listened on.
    ASSERT_EQ(Service().Start(options), port) << Service().Error();
    EXPECT_EQ(Service().BaseUrl(), "http://127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(PostText("/client_status/", StatusBody(Md5(m_audio), "8")), "true");
    // Reports and requests from before the stop survive the restart: one of each per run.
    EXPECT_EQ(Service().Reports().size(), 2u);
    EXPECT_EQ(Service().Requests().size(), 2u);
    Service().ClearRecords();
    EXPECT_TRUE(Service().Reports().empty());
    EXPECT_TRUE(Service().Requests().empty());

    // The port is taken: a second service cannot listen there.
    DriverService second(Catalog{}, Packages().Path());
    EXPECT_EQ(second.Start(options), 0);
    EXPECT_FALSE(second.Error().empty());
}

TEST_F(DriverServiceTest, ServesHttpsWithTheTestCertificates)
{
    TempFolder certificates;
    std::string error;
    // Writes a CA, a server certificate and key, and a CA that does not sign them. On failure it
    // returns an empty result and fills error.
    const auto certs = loophttp::WriteTestCertificates(certificates.Path().toStdString(), &error);
    ASSERT_TRUE(certs) << error;
    ListenOptions options;
    options.certificateFile = certs->serverCertFile;
    options.keyFile = certs->serverKeyFile;
    ASSERT_NE(Service().Start(options), 0) << Service().Error();
    // rfind(prefix, 0) == 0 is a prefix test: the base address must begin with https.
    ASSERT_EQ(Service().BaseUrl().rfind("https://127.0.0.1:", 0), 0u) << Service().BaseUrl();

    // The variable is removed right after the two posts and before any ASSERT, which could
    // otherwise return early and leave it set for later tests.
    setenv("BRENVIK_CA_FILE", certs->caFile.c_str(), 1);
    const platform::HttpReply reply = Post("/newupdates/", DeviceList({kGraphics}).SerializeAsString(), true);
    const platform::HttpReply plain =
        Post("/newupdates/", DeviceList({kGraphics}).SerializeAsString(), false);
    unsetenv("BRENVIK_CA_FILE");
    ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    // A plain-HTTP post to the TLS port must not come back as a successful 200.
    EXPECT_FALSE(plain.ok && plain.status == 200);

    halvane::Drivers offers;
    ASSERT_TRUE(offers.ParseFromString(Str(reply.body)));
    ASSERT_EQ(offers.driver_size(), 1);
    const std::string address = offers.driver(0).download_url();
    EXPECT_EQ(address, Url("/packages/7_setup.exe"));

    // The download address from the TLS offer is https, and libcurl is told to trust the test CA
    // for it.
    const Fetched package = Fetch(address, false, certs->caFile);
    ASSERT_TRUE(package.ok);
    EXPECT_EQ(package.status, 200);
    EXPECT_TRUE(package.body == Str(m_graphics));
    // A client that does not trust the test CA gets nothing.
    EXPECT_FALSE(Fetch(address, false, certs->untrustedCaFile).ok);
}

// ---- the catalog ----

TEST(DriverServiceCatalog, MalformedCatalogsAreRefusedWithAReason)
{
    // mentions is text the refusal message must contain, so each refusal names what is wrong.
    struct Case
    {
        const char* json;
        const char* mentions;
    };
    // Refused: an unknown top-level key, a non-string or malformed latestVersion, drivers as an
    // array, an entry that is not an object, mistyped or unknown entry fields, a package path with
    // a folder or an empty name, and one driver id used with differing package or rejected values.
    const Case cases[] = {
        {R"({"latestVersion": "1.2.0.0", "driver": {}})", "driver"},
        {R"({"latestVersion": 1})", "latestVersion"},
        {R"({"latestVersion": "1.2.0.0.0"})", "latestVersion"},
        {R"({"latestVersion": "1..2"})", "latestVersion"},
        {R"({"latestVersion": "v1.2"})", "latestVersion"},
        {R"({"drivers": []})", "drivers"},
        {R"({"drivers": {"USB\\VID_1": "7_setup.exe"}})", "USB\\VID_1"},
        {R"({"drivers": {"USB\\VID_1": {"driverId": 7}}})", "driverId"},
        {R"({"drivers": {"USB\\VID_1": {"driverId": "7", "expired": "yes"}}})", "expired"},
        {R"({"drivers": {"USB\\VID_1": {"driverId": "7", "expird": true}}})", "expird"},
        {R"({"drivers": {"USB\\VID_1": {"driverId": "7", "package": "../7_setup.exe"}}})", "package"},
        {R"({"drivers": {"USB\\VID_1": {"driverId": "7", "package": ""}}})", "package"},
        {R"({"drivers": {"USB\\VID_1": {"driverId": "7", "package": "a.zip"},
                         "USB\\VID_2": {"driverId": "7", "package": "b.zip"}}})",
         "\"7\""},
        {R"({"drivers": {"USB\\VID_1": {"driverId": "7", "package": "a.zip"},
                         "USB\\VID_2": {"driverId": "7", "package": "a.zip", "rejected": true}}})",
         "\"7\""},
    };
    // FromJson must both fail and leave a reason in error.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.json);
        QString error;
        EXPECT_FALSE(Catalog::FromJson(Json(c.json), &error));
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.mentions))) << error.toStdString();
    }

    // Shared driver ids that agree are fine (one package for two devices).
    EXPECT_TRUE(Catalog::FromJson(Json(R"({"drivers": {"USB\\VID_1": {"driverId": "7", "package": "a.zip"},
                                                        "USB\\VID_2": {"driverId": "7", "package": "a.zip"}}})")));

    // A service made from a malformed catalog does not start, and says why.
    TempFolder packages;
    // This constructor takes raw JSON: the catalog is checked at Start, which fails and keeps the
    // reason.
    DriverService service(Json(R"({"drivers": []})"), packages.Path());
    EXPECT_EQ(service.Start(), 0);
    EXPECT_NE(service.Error().find("drivers"), std::string::npos) << service.Error();
}

TEST(DriverServiceCatalog, LoadReportsUnreadableAndInvalidFiles)
{
    TempFolder folder;
    QString error;
    EXPECT_FALSE(Catalog::Load(folder.FilePath(QStringLiteral("missing.json")), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("missing.json")));
    // Write's returned path goes straight to Load; the error must name the file.
    EXPECT_FALSE(Catalog::Load(folder.Write(QStringLiteral("broken.json"), "{\"drivers\": {"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("broken.json")));
    EXPECT_FALSE(Catalog::Load(folder.Write(QStringLiteral("array.json"), "[]"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("object")));
    // a single backslash in an identifier is an error with its place, never silently dropped
    EXPECT_FALSE(Catalog::Load(folder.Write(QStringLiteral("backslash.json"),
                                            "{\"drivers\": {\n  \"PCI\\VEN_8086\": {\"driverId\": \"1\"}}}"),
                               &error));
    EXPECT_EQ(error, folder.FilePath(QStringLiteral("backslash.json")) +
                         ": not valid JSON: line 2, column 7: invalid escape '\\V' in string (write a backslash as "
                         "\\\\)");
}

TEST(DriverServiceCatalog, SampleCatalogNamesExistingPackages)
{
    // The sample folder is found through the source-directory macro, so the test reads the
    // checked-in catalog and packages.
    const QString sample = QStringLiteral(BRENVIK_SOURCE_DIR "/tools/driver-service/sample");
    QString error;
    const std::optional<Catalog> catalog = Catalog::Load(sample + QStringLiteral("/catalog.json"), &error);
    ASSERT_TRUE(catalog) << error.toStdString();
    // The sample is expected to hold at least 10 entries.
    EXPECT_GE(catalog->drivers.size(), 10u);
    for (const auto& [hardwareId, entry] : catalog->drivers)
    {
        SCOPED_TRACE(hardwareId);
        const QFileInfo package(sample + QLatin1Char('/') + QString::fromStdString(entry.package));
        EXPECT_TRUE(package.isFile());
        // Each package must exist as a file of at least 1024 bytes.
        EXPECT_GE(package.size(), 1024);
        // The program keeps the part after the first underscore as the file name.
        EXPECT_EQ(entry.package.rfind(entry.driverId + "_", 0), 0u);
        EXPECT_FALSE(entry.expired);
        EXPECT_FALSE(entry.rejected);
    }
}

// ---- the driver-service tool ----

TEST(DriverServiceTool, ServesTheSampleCatalogUntilTerminated)
{
    // The test skips instead of failing when the tool binary is absent or not executable.
    const QString program = QStringLiteral(BRENVIK_BINARY_DIR "/bin/driver-service");
    if (!QFileInfo(program).isExecutable())
        GTEST_SKIP() << "driver-service is not built";
    const QString sample = QStringLiteral(BRENVIK_SOURCE_DIR "/tools/driver-service/sample");

    QProcess process;
    process.setProgram(program);
    process.setArguments({QStringLiteral("--catalog"), sample + QStringLiteral("/catalog.json")});
    process.start();
    ASSERT_TRUE(process.waitForStarted(30000));
    // At most ten waits of up to 30 s each for the first stdout line, stopping early if a line is
    // ready or the process ends.
    for (int wait = 0; wait < 10 && !process.canReadLine() && process.state() == QProcess::Running; ++wait)
        process.waitForReadyRead(30000);
    const std::string line = Str(process.readLine().trimmed());
    const std::string prefix = "listening on http://127.0.0.1:";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line << Str(process.readAllStandardError());
    // The base is the part after "listening on ", i.e. scheme, host and port, as used in download
    // addresses.
    const std::string base = line.substr(std::string("listening on ").size());

    const std::string graphics = R"(PCI\VEN_8086&DEV_4680&SUBSYS_7D251462&REV_0C)";
    platform::HttpPostRequest request;
    request.host = QStringLiteral("127.0.0.1");
    // stoi reads the digits after the prefix and stops at the first non-digit.
    request.port = static_cast<quint16>(std::stoi(line.substr(prefix.size())));
    request.agent = QStringLiteral("Halvane");
    request.path = QStringLiteral("/newupdates/");
    request.body = Bytes(DeviceList({graphics}).SerializeAsString());
    request.timeoutMs = 20000;
    const platform::HttpReply reply = platform::HttpPost(request);
    ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    halvane::Drivers offers;
    ASSERT_TRUE(offers.ParseFromString(Str(reply.body)));
    ASSERT_EQ(offers.driver_size(), 1);
    // The sample's package for this device is expected to be named after its driver id plus
    // "_setup.exe".
    EXPECT_EQ(offers.driver(0).download_url(),
              base + "/packages/" + offers.driver(0).driver_id() + "_setup.exe");

    // Download, then report the digest of what arrived: the service accepts it.
    const Fetched package = Fetch(offers.driver(0).download_url());
    ASSERT_EQ(package.status, 200);
    // Rounding up: for a 3000-byte file, (3000 + 1023) / 1024 = 3.
    EXPECT_EQ(std::to_string((package.body.size() + 1023) / 1024), offers.driver(0).driver_size())
        << "the package's size in kilobytes, rounded up";
    // The same request object is reused with a new path and body; host, port and agent stay.
    request.path = QStringLiteral("/client_status/");
    request.body = Bytes(StatusBody(Md5(Bytes(package.body)), offers.driver(0).driver_id()));
    EXPECT_EQ(Str(platform::HttpPost(request).body), "true");

    // A normal exit with code 0 after SIGTERM shows the tool shuts down cleanly on that signal.
    process.terminate(); // SIGTERM
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    const std::string log = Str(process.readAllStandardError());
    // Each request is logged on stderr as method, path and status.
    EXPECT_NE(log.find("POST /newupdates/ -> 200"), std::string::npos) << log;
}

// A test that watches the program wait for a slow service lets the answer go with SIGUSR1 once it has seen
// enough; the service goes on serving until it is stopped.
TEST(DriverServiceTool, SigusrOneLetsTheHeldBackAnswersGo)
{
    const QString program = QStringLiteral(BRENVIK_BINARY_DIR "/bin/driver-service");
    if (!QFileInfo(program).isExecutable())
        GTEST_SKIP() << "driver-service is not built";
    QProcess process;
    process.start(program, {QStringLiteral("--catalog"),
                            QStringLiteral(BRENVIK_SOURCE_DIR "/tools/driver-service/sample/catalog.json"),
                            QStringLiteral("--delay"), QStringLiteral("120")});
    ASSERT_TRUE(process.waitForStarted(30000));
    for (int wait = 0; wait < 10 && !process.canReadLine() && process.state() == QProcess::Running; ++wait)
        process.waitForReadyRead(30000);
    const std::string line = Str(process.readLine().trimmed());
    const std::string prefix = "listening on http://127.0.0.1:";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line << Str(process.readAllStandardError());

    platform::HttpPostRequest request;
    request.host = QStringLiteral("127.0.0.1");
    request.port = static_cast<quint16>(std::stoi(line.substr(prefix.size())));
    request.agent = QStringLiteral("Halvane");
    request.path = QStringLiteral("/newupdates/");
    request.body = Bytes(DeviceList({R"(PCI\VEN_8086&DEV_4680&SUBSYS_7D251462&REV_0C)"}).SerializeAsString());
    request.timeoutMs = 180000; // longer than the delay
    platform::HttpReply reply;
    // HttpPost blocks until the held answer comes, so it runs in its own thread while stderr is
    // watched.
    std::thread asker([&] { reply = platform::HttpPost(request); });
    std::string log;
    QElapsedTimer timer;
    timer.start();
    // stderr is gathered in 100 ms waits until the held-back line appears, for up to a minute.
    while (log.find("held back") == std::string::npos && timer.elapsed() < 60000)
    {
        process.waitForReadyRead(100);
        log += Str(process.readAllStandardError());
    }
    EXPECT_NE(log.find("held back 120000 ms"), std::string::npos) << log;
    // Timing starts just before the signal, so the check below measures how soon SIGUSR1 freed the
    // answer.
    timer.restart();
    ::kill(static_cast<pid_t>(process.processId()), SIGUSR1);
    asker.join();
    // far sooner than the two minutes of the delay, however busy the machine
    EXPECT_LT(timer.elapsed(), 30000);
    ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    halvane::Drivers offers;
    ASSERT_TRUE(offers.ParseFromString(Str(reply.body)));
    EXPECT_EQ(offers.driver_size(), 1);

    // SIGUSR1 only releases held answers; the process keeps running until terminated.
    EXPECT_EQ(process.state(), QProcess::Running);
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

TEST(DriverServiceTool, RefusesBadArguments)
{
    const QString program = QStringLiteral(BRENVIK_BINARY_DIR "/bin/driver-service");
    if (!QFileInfo(program).isExecutable())
        GTEST_SKIP() << "driver-service is not built";
    TempFolder folder;
    // A catalog file that exists, so the cases that name it fail on the option under test.
    const QString catalog = folder.Write(QStringLiteral("catalog.json"), "{}");
    // Failures: no arguments, --catalog with no value, port 70000 above the 16-bit range, a
    // certificate without a key, an unknown option, the --catalog= form, unreadable TLS files, a
    // missing catalog or packages folder, and delays that are negative, malformed, above 3600 or
    // missing their value.
    const QStringList cases[] = {
        {},
        {QStringLiteral("--catalog")},
        {QStringLiteral("--catalog"), catalog, QStringLiteral("--port"), QStringLiteral("70000")},
        {QStringLiteral("--catalog"), catalog, QStringLiteral("--tls-cert"), catalog},
        {QStringLiteral("--catalog"), catalog, QStringLiteral("--bogus"), QStringLiteral("1")},
        {QStringLiteral("--catalog=") + catalog},
        {QStringLiteral("--catalog"), catalog, QStringLiteral("--tls-cert"), folder.FilePath(QStringLiteral("no.pem")),
         QStringLiteral("--tls-key"), folder.FilePath(QStringLiteral("no.pem"))},
        {QStringLiteral("--catalog"), folder.FilePath(QStringLiteral("missing.json"))},
        {QStringLiteral("--catalog"), catalog, QStringLiteral("--packages"),
         folder.FilePath(QStringLiteral("no"))},
        {QStringLiteral("--catalog"), catalog, QStringLiteral("--delay"), QStringLiteral("-1")},
        {QStringLiteral("--catalog"), catalog, QStringLiteral("--delay"), QStringLiteral("1.2.3")},
        {QStringLiteral("--catalog"), catalog, QStringLiteral("--delay"), QStringLiteral("3601")},
        {QStringLiteral("--catalog"), catalog, QStringLiteral("--delay")},
    };
    for (const QStringList& arguments : cases)
    {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        QProcess process;
        process.start(program, arguments);
        ASSERT_TRUE(process.waitForFinished(30000));
        // Every refusal exits non-zero, writes nothing to stdout, and explains itself on stderr.
        EXPECT_NE(process.exitCode(), 0);
        // stdout carries only the "listening on" line, so a refused start prints none.
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
        const QByteArray error = process.readAllStandardError();
        EXPECT_FALSE(error.isEmpty());
        // an option it does not know is called that, never "needs a value"
        if (arguments.value(0).startsWith(QStringLiteral("--catalog=")))
        {
            EXPECT_TRUE(error.contains("unknown option --catalog=")) << error.toStdString();
        }
        if (arguments.contains(QStringLiteral("--tls-key")))
        {
            EXPECT_TRUE(error.contains("cannot be read")) << error.toStdString();
        }
    }
}
