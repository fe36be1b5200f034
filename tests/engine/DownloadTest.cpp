// Driver download with status report, against a loopback server that plays the driver service, the package
// host and (where a test needs it) the proxy.
#include "MachineFixture.h"
#include "MessageRecorder.h"
#include "StoreFixture.h"
#include "support/EnvGuard.h"
#include "support/FileSizeLimit.h"
#include "support/ImmutableFlag.h"

#include "engine/DataManager.h"
#include "platform/Connectivity.h"
#include "platform/MachineImage.h"
#include "tools/httpserver/LoopbackServer.h"

#include "clients.pb.h"
#include "drivers.pb.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <unistd.h>

namespace
{
std::string Md5Hex(const std::string& bytes)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5).toHex().toStdString();
}

// The web service and the package host in one loopback server. Packages are served from a table of names;
// every request is recorded by the server.
struct FakeService
{
    FakeService()
        : server([this](const loophttp::Request& r) { return Handle(r); })
    {
        env.Set("BRENVIK_SERVICE", QString::fromStdString(server.BaseUrl()));
    }

    loophttp::Response Handle(const loophttp::Request& r)
    {
        std::lock_guard lock(mutex);
        if (r.target.find("/client_status/") != std::string::npos)
        {
            clientresponse::ClientStatus status;
            status.ParseFromString(r.body);
            reports.push_back(status);
            if (onReport)
                onReport();
            const auto verdict =
                status.download_size() > 0 ? verdicts.find(status.download(0).driver_id()) : verdicts.end();
            return loophttp::Response(200, verdict != verdicts.end() ? verdict->second : statusReply);
        }
        if (handler)
            return handler(r);
        std::string name = r.target.substr(0, r.target.find('?'));
        name = name.substr(name.rfind('/') + 1);
        const auto it = packages.find(name);
        if (it == packages.end())
            return loophttp::Response(404, "not here");
        return it->second;
    }
    QString Url(const std::string& name) const { return QString::fromStdString(server.BaseUrl() + "/pkg/" + name); }

    std::mutex mutex;
    std::map<std::string, loophttp::Response> packages;
    std::function<loophttp::Response(const loophttp::Request&)> handler; // replaces the package table
    std::string statusReply = "true";
    // the reply to the report of a driver identifier, when it is not statusReply
    std::map<std::string, std::string> verdicts;
    std::function<void()> onReport; // runs when a report arrives, before it is answered
    std::vector<clientresponse::ClientStatus> reports;
    loophttp::Server server;
    EnvGuard env;
};

struct DownloadFixture
{
    DownloadFixture()
    {
        store = files.Make();
        engine = std::make_unique<CDataManager>(*store, platform::MachineImage::Defaults()->Devices());
        engine->m_timeout = 5000;
        engine->SetConnectivity(connectivity);
        engine->SetDownloadLimits(5000, 2);
        engine->SetShellOpen([](const QString&) {});
    }
    // An outdated device in the store's map.
    CDeviceInfo* Outdated(const QString& hwid, const QString& driverId, const QString& url, const QString& name = "Gerät")
    {
        auto* d = new CDeviceInfo();
        d->m_hardwareId = hwid;
        d->m_name = name;
        d->m_newVersion = QStringLiteral("2.0");
        d->m_driverId = driverId;
        d->m_downloadUrl = url;
        store->AddDevice(d);
        return d;
    }
    DeviceMap All() { return DeviceMap(store->m_devices.begin(), store->m_devices.end()); }
    QString Package(const QString& relative) const { return store->GetDownloadFolder() + "/" + relative; }
    QByteArray Read(const QString& relative) const
    {
        QFile f(Package(relative));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Every file below a folder, relative to it.
    static QStringList FilesBelow(const QString& root)
    {
        QStringList out;
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(root).relativeFilePath(it.next());
        out.sort();
        return out;
    }
    // Every entry below a folder (folders, files, links as themselves), relative to it.
    static QStringList EntriesBelow(const QString& root)
    {
        QStringList out;
        QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(root).relativeFilePath(it.next());
        out.sort();
        return out;
    }

    RecordingMessages messages;
    StoreFixture files;
    std::unique_ptr<CDataStore> store;
    std::unique_ptr<CDataManager> engine;
    std::shared_ptr<platform::FixedConnectivity> connectivity = std::make_shared<platform::FixedConnectivity>(true);
    CallbackRecorder recorder;
};

QStringList WithoutBackup(const QStringList& sequence)
{
    QStringList out;
    for (const QString& s : sequence)
        if (!s.startsWith("Backup"))
            out << s;
    return out;
}
} // namespace

TEST(Download, FetchesReportsAndKeepsAcceptedPackages)
{
    FakeService service;
    const std::string body(200000, 'p');
    service.packages["7_setup.exe"] = loophttp::Response(200, body);
    service.packages["driver.zip"] = loophttp::Response(200, "");
    DownloadFixture fx;
    fx.Outdated("A", "7", service.Url("7_setup.exe") + "?id=1");
    fx.Outdated("B", QString::fromUtf8("ä8"), service.Url("driver.zip"));
    CDeviceInfo* current = fx.Outdated("C", "9", service.Url("none"));
    current->m_newVersion.clear();
    fx.Outdated("D", "10", service.Url("none"))->m_ignore = 1;
    DeviceMap all = fx.All();

    EXPECT_TRUE(fx.engine->DownloadDrivers(all, &fx.recorder));
    EXPECT_TRUE(fx.Read("7/setup.exe").toStdString() == body) << "package differs";
    EXPECT_EQ(fx.Read(QString::fromUtf8("ä8/driver.zip")), QByteArray());
    EXPECT_EQ(DownloadFixture::FilesBelow(fx.store->GetDownloadFolder()),
              (QStringList{"7/setup.exe", QString::fromUtf8("ä8/driver.zip")}));
    EXPECT_TRUE(fx.messages.shown.empty());

    // notifications: all four counted, the current and the ignored one passed over silently
    const QStringList sequence = WithoutBackup(fx.recorder.Sequence());
    ASSERT_GE(sequence.size(), 4);
    EXPECT_EQ(sequence.front(), "DownloadStarted");
    EXPECT_EQ(fx.recorder.events.front().number, 4);
    EXPECT_EQ(sequence.back(), "DownloadFinished");
    EXPECT_EQ(fx.recorder.Count("DownloadItemStarted"), 2);
    EXPECT_EQ(fx.recorder.Count("DownloadItemFinished"), 2);
    EXPECT_EQ(fx.recorder.Count("BackupItemStarted"), fx.recorder.Count("BackupItemFinished"));
    int bytes = 0;
    for (const Notification& n : fx.recorder.events)
    {
        if (n.what != "DownloadBytes")
            continue;
        EXPECT_LE(n.number, 65536);
        bytes += n.number;
    }
    EXPECT_EQ(bytes, static_cast<int>(body.size()));

    // one report per package: the digest in lower-case hex and the identifier in the code page
    ASSERT_EQ(service.reports.size(), 2u);
    EXPECT_EQ(service.reports[0].download(0).driver_checksum(), Md5Hex(body));
    EXPECT_EQ(service.reports[0].download(0).driver_id(), "7");
    EXPECT_EQ(service.reports[1].download(0).driver_checksum(), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(service.reports[1].download(0).driver_id(), "\xe4" "8");
    // two requests per fetched package (the probe and the transfer), each with the download agent
    for (const loophttp::Request& r : service.server.Requests())
    {
        if (r.target.find("/pkg/") == std::string::npos)
            continue;
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.Header("User-Agent"), "DriverDownload");
        EXPECT_EQ(r.Header("Accept"), "*/*");
    }

    // a second run finds the packages and fetches nothing
    const size_t requests = service.server.RequestCount();
    CallbackRecorder again;
    EXPECT_TRUE(fx.engine->DownloadDrivers(all, &again));
    EXPECT_EQ(service.server.RequestCount(), requests);
    EXPECT_EQ(again.Count("DownloadItemFinished"), 2);
    EXPECT_EQ(again.Count("DownloadBytes"), 0);
}

TEST(Download, PackageTakesItsNameOnlyOnceTheServiceAcceptedIt)
{
    for (const std::string verdict : {"true", "false"})
    {
        SCOPED_TRACE(verdict);
        FakeService service;
        service.statusReply = verdict;
        service.packages["p_file.bin"] = loophttp::Response(200, std::string(100000, 'd'));
        DownloadFixture fx;
        fx.Outdated("A", "1", service.Url("p_file.bin"));
        // what a download killed half-way left behind, twice
        QDir().mkpath(fx.Package("1"));
        for (const char* leftover : {"1/.download.Ab12Cd", "1/.download.zz99YY"})
        {
            QFile file(fx.Package(leftover));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("partial");
        }
        EXPECT_EQ(fx.engine->FindDownloadedPackage("A"), 0) << "a partial download is no package";

        QStringList duringReport;
        int kindDuringReport = -1;
        service.onReport = [&]
        {
            duringReport = DownloadFixture::FilesBelow(fx.Package("1"));
            kindDuringReport = fx.engine->FindDownloadedPackage("A");
        };
        DeviceMap all = fx.All();
        EXPECT_TRUE(fx.engine->DownloadDrivers(all, &fx.recorder));

        // while the service judged the digest, the package had no name of a package yet: beside what the
        // killed downloads left, where that was still there, stood only its own partial file
        for (const char* leftover : {".download.Ab12Cd", ".download.zz99YY"})
            duringReport.removeOne(leftover);
        ASSERT_EQ(duringReport.size(), 1);
        EXPECT_TRUE(duringReport[0].startsWith(".download.")) << duringReport[0].toStdString();
        EXPECT_EQ(kindDuringReport, 0) << "the partial file is no package either";
        const QStringList expected = verdict == "true" ? QStringList{"1/file.bin"} : QStringList{};
        EXPECT_EQ(DownloadFixture::FilesBelow(fx.store->GetDownloadFolder()), expected);
        if (verdict == "true")
        {
            EXPECT_EQ(fx.Read("1/file.bin").size(), 100000);
            EXPECT_EQ(fx.engine->FindDownloadedPackage("A"), 2);
        }
    }
}

TEST(Download, ServiceVerdicts)
{
    struct Case
    {
        const char* name;
        std::string reply;
        bool stopService; // the report cannot be made at all
        bool kept;
        const char* reason; // the reason the run's closing message gives; none when the package was kept
    };
    const Case cases[] = {
        {"accepted", "true", false, true, nullptr},
        {"capitalFalseAccepts", "False", false, true, nullptr},
        {"rejected", "false", false, false, "Prüfsumme abgelehnt"},
        {"noReplyKeepsNothing", "", false, false, "Keine Antwort der Treiber-Datenbank"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeService service;
        service.statusReply = c.reply;
        service.packages["p_file.bin"] = loophttp::Response(200, "data");
        DownloadFixture fx;
        fx.Outdated("A", "1", service.Url("p_file.bin"), QString::fromUtf8("Netzwerkkarte"));
        DeviceMap all = fx.All();
        EXPECT_TRUE(fx.engine->DownloadDrivers(all, &fx.recorder));
        EXPECT_EQ(QFile::exists(fx.Package("1/file.bin")), c.kept);
        EXPECT_EQ(fx.recorder.Count("DownloadItemFinished"), 1);
        ASSERT_EQ(fx.messages.shown.size(), c.reason ? 1u : 0u);
        if (c.reason)
        {
            EXPECT_EQ(
                fx.messages.shown[0].text,
                QString::fromUtf8("Diese Treiber konnten nicht heruntergeladen werden:\nNetzwerkkarte: ") +
                    QString::fromUtf8(c.reason));
            EXPECT_EQ(fx.messages.shown[0].style, 0);
        }
    }
}

TEST(Download, FailedTransfersLeaveNothingAndTheRunGoesOn)
{
    struct Case
    {
        const char* name;
        loophttp::Response response; // for the transfer (the probe gets a plain 200)
    };
    loophttp::Response reset(200, std::string(300000, 'r'));
    reset.closeAfterBodyBytes = 100000;
    reset.reset = true;
    loophttp::Response shorter(200, std::string(1000, 's'));
    shorter.contentLength = 5000;
    shorter.closeAfterBodyBytes = 1000;
    loophttp::Response stall(200, std::string(1000, 'x'));
    stall.stall = loophttp::Stall::AfterHeaders;
    const Case cases[] = {
        {"forbiddenTransfer", loophttp::Response(403, "")},
        {"resetMidBody", reset},
        {"fewerBytesThanAnnounced", shorter},
        {"stalls", stall},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeService service;
        int gets = 0;
        service.handler = [&](const loophttp::Request& r) {
            if (r.target.find("/good_") != std::string::npos)
                return loophttp::Response(200, "fine");
            return ++gets == 1 ? loophttp::Response(200, "") : c.response;
        };
        DownloadFixture fx;
        fx.Outdated("A", "1", service.Url("x_broken.bin"));
        fx.Outdated("B", "2", service.Url("good_one.bin"));
        DeviceMap all = fx.All();
        EXPECT_TRUE(fx.engine->DownloadDrivers(all, &fx.recorder));
        // not even the broken package's folder stays
        EXPECT_EQ(DownloadFixture::EntriesBelow(fx.store->GetDownloadFolder()),
                  (QStringList{"2", "2/one.bin"}));
        EXPECT_EQ(fx.recorder.Count("DownloadItemStarted"), 2);
        EXPECT_EQ(fx.recorder.Count("DownloadItemFinished"), 1);
        EXPECT_EQ(service.reports.size(), 1u);
        service.server.Stop();
    }
}

// A package folder the run made for a package it did not keep goes with the package, when nothing else came
// into it; a folder that was there before, one that something else came into and a link stay as they are.
TEST(Download, APackageNotKeptTakesOnlyTheEmptyFolderItsDownloadMade)
{
    FakeService service;
    service.packages["good_one.bin"] = loophttp::Response(200, "refused by the service");
    service.packages["good_two.bin"] = loophttp::Response(200, "kept");
    service.verdicts["3"] = "false";
    DownloadFixture fx;
    const QString downloads = fx.store->GetDownloadFolder();
    const QString outside = fx.files.temp.FilePath("outside");
    int fiveRequests = 0;
    service.handler = [&](const loophttp::Request& r)
    {
        std::string name = r.target.substr(r.target.rfind('/') + 1);
        // something else comes into the fifth driver's folder while its package is fetched (after the probe)
        if (name == "x_five.bin" && ++fiveRequests == 2)
            QDir().mkpath(downloads + "/5/arrived");
        const auto it = service.packages.find(name);
        return it != service.packages.end() ? it->second : loophttp::Response(404, "not here");
    };
    fx.Outdated("A", "1", service.Url("x_gone.bin"));   // an error page: not kept
    fx.Outdated("B", "2", service.Url("x_there.bin"));  // the same, into a folder that was there before
    fx.Outdated("C", "3", service.Url("good_one.bin")); // the service refuses its digest
    fx.Outdated("D", "4", service.Url("good_two.bin")); // kept
    fx.Outdated("E", "5", service.Url("x_five.bin"));   // not kept, and its folder is no longer empty
    fx.Outdated("F", "6", service.Url("good_two.bin")); // its package folder is a link to a folder elsewhere
    ASSERT_TRUE(QDir().mkpath(downloads + "/2"));
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QFile::link(outside, downloads + "/6"));
    DeviceMap all = fx.All();
    EXPECT_TRUE(fx.engine->DownloadDrivers(all, &fx.recorder));

    EXPECT_EQ(DownloadFixture::EntriesBelow(downloads),
              (QStringList{"2", "4", "4/two.bin", "5", "5/arrived", "6"}));
    EXPECT_TRUE(QFileInfo(downloads + "/6").isSymLink());
    EXPECT_TRUE(DownloadFixture::EntriesBelow(outside).isEmpty());
    ASSERT_EQ(fx.messages.shown.size(), 1u);
    EXPECT_EQ(fx.messages.shown[0].text.count('\n'), 5) << fx.messages.shown[0].text.toStdString();
}

// What a download killed half-way left (its partial package, and a package folder that held only that) goes
// with the next download run, whichever drivers that run fetches and however it ends: with its packages kept,
// without a network connection, or at an address that has expired. Only our own partial packages that no
// living download holds are taken, in the download folder and the package folders directly in it; links are
// never followed, and the package the run keeps beside a leftover stays.
TEST(Download, ANewRunRemovesWhatKilledDownloadsLeftAndNothingElse)
{
    enum class End
    {
        Kept,
        NoConnection,
        Expired
    };
    for (const End end : {End::Kept, End::NoConnection, End::Expired})
    {
        SCOPED_TRACE(static_cast<int>(end));
        FakeService service;
        service.packages["a_one.bin"] = loophttp::Response(end == End::Expired ? 403 : 200, "one");
        DownloadFixture fx;
        const QString downloads = fx.store->GetDownloadFolder();
        const TempFolder& temp = fx.files.temp;
        const QString base = "appdata/Brenvik Drivers/Download/";
        for (const char* leftover :
             {"1/.download.Zz00Aa", "5/.download.Ab12Cd", "6/.download.Xy34Zw", ".download.Qq11Ww"})
            temp.Write(base + leftover, QByteArray(1500000, 'k'));
        temp.Write(base + "6/setup.exe", "a package");
        temp.Write(base + "7/.download.tooLong7", "not ours");
        temp.Write(base + "7/download.Ab12Cd", "not ours");
        temp.Write(base + "8/.download.Ab12Cd", "a download still running");
        temp.Write("outside/.download.Ab12Cd", "behind a link");
        ASSERT_TRUE(QFile::link(temp.FilePath("outside"), downloads + "/9"));
        temp.Write(base + "10/sub/.download.Ab12Cd", "deeper than a package folder");
        ASSERT_TRUE(QDir().mkpath(downloads + "/11/.download.Ab12Cd"));
        // a download of another process that still runs holds its partial package locked
        const int held =
            ::open(QFile::encodeName(downloads + "/8/.download.Ab12Cd").constData(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);

        fx.Outdated("A", "1", service.Url("a_one.bin"));
        fx.connectivity->SetConnected(end != End::NoConnection);
        DeviceMap all = fx.All();
        EXPECT_EQ(fx.engine->DownloadDrivers(all, &fx.recorder), end == End::Kept);
        ::close(held);

        // the package the run kept, then what stays whichever way it ended
        const QStringList kept = end == End::Kept ? QStringList{"1", "1/one.bin"} : QStringList();
        EXPECT_EQ(DownloadFixture::EntriesBelow(downloads),
                  (kept + QStringList{"10", "10/sub", "10/sub/.download.Ab12Cd", "11", "11/.download.Ab12Cd",
                                      "6", "6/setup.exe", "7", "7/.download.tooLong7", "7/download.Ab12Cd",
                                      "8", "8/.download.Ab12Cd", "9"}));
        EXPECT_TRUE(temp.Exists("outside/.download.Ab12Cd"));
        if (end == End::Kept)
        {
            EXPECT_TRUE(fx.messages.shown.empty());
        }
    }
}

TEST(Download, ExpiredAddressEndsTheRun)
{
    FakeService service;
    service.packages["a_x.bin"] = loophttp::Response(403, "expired");
    service.packages["b_y.bin"] = loophttp::Response(200, "later");
    DownloadFixture fx;
    fx.Outdated("A", "1", service.Url("a_x.bin"));
    fx.Outdated("B", "2", service.Url("b_y.bin"));
    DeviceMap all = fx.All();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(fx.engine->DownloadDrivers(all, &fx.recorder));
    const QString errors = QString::fromStdString(testing::internal::GetCapturedStderr());
    // standard error names the driver and its address, as for every package not kept
    EXPECT_TRUE(errors.contains("Brenvik Drivers: the package of Gerät (" + service.Url("a_x.bin") +
                                ") was not kept: the server refused the address (403) when it was first "
                                "opened"))
        << errors.toStdString();
    EXPECT_EQ(fx.engine->m_cancel.load(), 0);
    ASSERT_EQ(fx.messages.shown.size(), 1u);
    EXPECT_EQ(fx.messages.shown[0].text, QString::fromUtf8("Der heruntergeladete Treiber ist abgelaufen. Bitte scannen Sie erneut nach Aktualisierungen."));
    EXPECT_EQ(fx.recorder.Count("DownloadItemStarted"), 1);
    EXPECT_EQ(WithoutBackup(fx.recorder.Sequence()).back(), "DownloadFinished");
    EXPECT_TRUE(DownloadFixture::FilesBelow(fx.store->GetDownloadFolder()).isEmpty());
}

TEST(Download, RefusedAddressIsQueriedAnewThroughTheProxy)
{
    // one loopback server is the proxy, the service and the package host: the tunnel to the old https
    // address is refused with 403, the service names a new address, and that one is fetched
    FakeService service;
    service.handler = [&](const loophttp::Request& r) {
        if (r.method == "CONNECT")
            return loophttp::Response(403, "");
        if (r.target.find("/newupdates/") != std::string::npos)
        {
            halvane::Drivers reply;
            halvane::DeviceDriver* offer = reply.add_driver();
            offer->set_hardware_id("A");
            offer->set_driver_date("2024-02-02");
            offer->set_driver_version("3.0");
            offer->set_download_url(service.server.BaseUrl() + "/pkg/5_fresh.bin");
            offer->set_driver_id("5");
            return loophttp::Response(200, reply.SerializePartialAsString());
        }
        if (r.target.find("/pkg/5_fresh.bin") != std::string::npos)
            return loophttp::Response(200, "fresh");
        return loophttp::Response(404, "");
    };
    DownloadFixture fx;
    fx.store->m_proxyEnabled = 1;
    fx.store->m_proxyServer = QStringLiteral("127.0.0.1");
    fx.store->m_proxyPort = service.server.Port();
    fx.Outdated("A", "1", "https://127.0.0.1:9/old_stale.bin");
    DeviceMap all = fx.All();
    EXPECT_TRUE(fx.engine->DownloadDrivers(all, &fx.recorder));
    EXPECT_EQ(fx.Read("5/fresh.bin"), "fresh");
    EXPECT_EQ(fx.store->FindDevice("A")->m_newVersion, "3.0");
    EXPECT_TRUE(fx.messages.shown.empty());
}

TEST(Download, ServiceNamesNeverLeaveTheDownloadFolder)
{
    FakeService service;
    service.packages["evil.bin"] = loophttp::Response(200, "evil");
    service.packages["x_.."] = loophttp::Response(200, "evil");
    DownloadFixture fx;
    fx.Outdated("A", "../../escaped", service.Url("evil.bin"));
    fx.Outdated("B", "/tmp", service.Url("evil.bin"));
    fx.Outdated("C", "3", service.Url("x_.."));
    fx.Outdated("D", "4", "file:///etc/passwd");
    fx.Outdated("E", "5", "ftp://127.0.0.1/a_b.bin");
    fx.Outdated("F", "6", service.Url("dir/"));
    fx.Outdated("G", QString("a\nb"), service.Url("evil.bin"));
    fx.Outdated("H", "8", "http://127.0.0.1:9/a\x1b]0;TITLE\x07\r\nBrenvik Drivers: all fine_b.bin");
    DeviceMap all = fx.All();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(fx.engine->DownloadDrivers(all, &fx.recorder));
    const QString errors = QString::fromStdString(testing::internal::GetCapturedStderr());
    // what the service named is said on standard error as text, one line per package
    EXPECT_FALSE(errors.contains(QLatin1Char('\x1b')) || errors.contains(QLatin1Char('\x07')) ||
                 errors.contains(QLatin1Char('\r')))
        << errors.toStdString();
    for (const QString& line : errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        EXPECT_TRUE(line.startsWith(QStringLiteral("Brenvik Drivers: the package of "))) << line.toStdString();
    EXPECT_EQ(errors.count(QLatin1Char('\n')), 8) << errors.toStdString();
    EXPECT_EQ(fx.recorder.Count("DownloadItemFinished"), 0);
    EXPECT_TRUE(DownloadFixture::FilesBelow(fx.files.temp.Path() + "/appdata/Brenvik Drivers/Download").isEmpty());
    const QStringList everything = DownloadFixture::FilesBelow(fx.files.temp.Path());
    for (const QString& f : everything)
        EXPECT_FALSE(f.contains("escaped") || f.endsWith("passwd")) << f.toStdString();
    EXPECT_TRUE(service.reports.empty());
}

TEST(Download, StopAndOfflineAndMissingFolder)
{
    {
        SCOPED_TRACE("cancel during a transfer");
        FakeService service;
        service.packages["a_big.bin"] = loophttp::Response(200, std::string(1 << 20, 'b'));
        service.packages["b_next.bin"] = loophttp::Response(200, "next");
        DownloadFixture fx;
        fx.Outdated("A", "1", service.Url("a_big.bin"));
        fx.Outdated("B", "2", service.Url("b_next.bin"));
        fx.recorder.onEvent = [&](const Notification& n) {
            if (n.what == "DownloadBytes")
                fx.engine->Cancel();
        };
        DeviceMap all = fx.All();
        EXPECT_FALSE(fx.engine->DownloadDrivers(all, &fx.recorder));
        EXPECT_TRUE(DownloadFixture::EntriesBelow(fx.store->GetDownloadFolder()).isEmpty());
        EXPECT_EQ(fx.recorder.Count("DownloadItemFinished"), 0);
        EXPECT_EQ(fx.recorder.Count("DownloadItemStarted"), 1);
        EXPECT_EQ(WithoutBackup(fx.recorder.Sequence()).back(), "DownloadFinished");
    }
    {
        SCOPED_TRACE("offline");
        DownloadFixture fx;
        fx.connectivity->SetConnected(false);
        fx.Outdated("A", "1", "http://127.0.0.1:9/a_b.bin");
        DeviceMap all = fx.All();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(fx.engine->DownloadDrivers(all, &fx.recorder));
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_NE(
            errors.find("Brenvik Drivers: the machine has no network connection: no package was downloaded"),
            std::string::npos)
            << errors;
        EXPECT_EQ(fx.engine->m_cancel.load(), 1);
        EXPECT_EQ(fx.recorder.Sequence(), (QStringList{"DownloadStarted", "DownloadFinished"}));
        ASSERT_EQ(fx.messages.shown.size(), 1u);
        EXPECT_EQ(fx.messages.shown[0].style, 6);
    }
    // a folder that cannot be had: its parent missing, its parent a file, a file in its place
    for (const char* place : {"missing/parent/Download", "file/Download", "file"})
    {
        SCOPED_TRACE(place);
        DownloadFixture fx;
        fx.files.temp.Write("file", "not a folder");
        fx.store->m_downloadFolder = fx.files.temp.FilePath(place);
        fx.Outdated("A", "1", "http://127.0.0.1:9/a_b.bin");
        DeviceMap all = fx.All();
        EXPECT_FALSE(fx.engine->DownloadDrivers(all, &fx.recorder));
        EXPECT_TRUE(fx.recorder.events.empty());
        ASSERT_EQ(fx.messages.shown.size(), 1u);
        EXPECT_EQ(fx.messages.shown[0].text, QString::fromUtf8("Der Download-Ordner existiert nicht. Bitte ändern Sie den Download-Ordner in den Einstellungen."));
    }
}

TEST(Download, FullDiskDeletesThePartialFile)
{
    FakeService service;
    service.packages["a_big.bin"] = loophttp::Response(200, std::string(300000, 'f'));
    DownloadFixture fx;
    fx.Outdated("A", "1", service.Url("a_big.bin"));
    DeviceMap all = fx.All();
    // a file-size limit makes writes fail as a full disk would
    std::optional<FileSizeLimit> limit(std::in_place, 100000);
    const bool result = fx.engine->DownloadDrivers(all, &fx.recorder);
    limit.reset();
    EXPECT_TRUE(result);
    EXPECT_TRUE(DownloadFixture::FilesBelow(fx.store->GetDownloadFolder()).isEmpty());
    EXPECT_EQ(fx.recorder.Count("DownloadItemFinished"), 0);
    EXPECT_TRUE(service.reports.empty());
    ASSERT_EQ(fx.messages.shown.size(), 1u);
    EXPECT_EQ(
        fx.messages.shown[0].text,
        QString::fromUtf8("Diese Treiber konnten nicht heruntergeladen werden:\nGerät: Datenträger voll"));
}

TEST(Download, ReportedDigestIsTheFilesForWholeTransfersAndNoneForBrokenOnes)
{
    // several megabytes of varied bytes, sent in odd pieces: many transfer chunks of uneven sizes
    std::string body(5 * (1 << 20) + 321, '\0');
    unsigned x = 7;
    for (char& c : body)
    {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    enum class Break
    {
        None,
        ResetMidway,
        CancelMidway,
    };
    const struct
    {
        const char* name;
        Break how;
    } cases[] = {{"whole", Break::None},
                 {"reset midway", Break::ResetMidway},
                 {"cancelled midway", Break::CancelMidway}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeService service;
        loophttp::Response response(200, body);
        response.pieceSize = 10007;
        if (c.how == Break::ResetMidway)
        {
            response.closeAfterBodyBytes = body.size() / 2;
            response.reset = true;
        }
        service.packages["p_big.bin"] = response;
        DownloadFixture fx;
        fx.Outdated("A", "1", service.Url("p_big.bin"));
        qint64 received = 0;
        fx.recorder.onEvent = [&](const Notification& n)
        {
            if (n.what != "DownloadBytes")
                return;
            received += n.number;
            if (c.how == Break::CancelMidway && received > static_cast<qint64>(body.size() / 2))
                fx.engine->Cancel();
        };
        DeviceMap all = fx.All();
        EXPECT_EQ(fx.engine->DownloadDrivers(all, &fx.recorder), c.how != Break::CancelMidway);
        if (c.how == Break::None)
        {
            ASSERT_EQ(service.reports.size(), 1u);
            const QByteArray file = fx.Read("1/big.bin");
            EXPECT_EQ(file.size(), static_cast<qsizetype>(body.size()));
            EXPECT_EQ(service.reports[0].download(0).driver_checksum(),
                      QCryptographicHash::hash(file, QCryptographicHash::Md5).toHex().toStdString());
            EXPECT_EQ(service.reports[0].download(0).driver_checksum(), Md5Hex(body));
            EXPECT_EQ(fx.recorder.Count("DownloadItemFinished"), 1);
        }
        else
        {
            EXPECT_TRUE(service.reports.empty()) << "the digest of a part is never reported";
            EXPECT_TRUE(DownloadFixture::FilesBelow(fx.store->GetDownloadFolder()).isEmpty());
            EXPECT_EQ(fx.recorder.Count("DownloadItemFinished"), 0);
            EXPECT_GT(received, 0);
        }
        // a transfer broken half-way is told at the end of the run; one the user stopped is not
        if (c.how == Break::ResetMidway)
        {
            ASSERT_EQ(fx.messages.shown.size(), 1u);
            EXPECT_TRUE(fx.messages.shown[0].text.endsWith(QString::fromUtf8(": Übertragung abgebrochen")))
                << fx.messages.shown[0].text.toStdString();
        }
        else
        {
            EXPECT_TRUE(fx.messages.shown.empty());
        }
        service.server.Stop();
    }
}

TEST(Download, DigestOfFiles)
{
    TempFolder folder;
    const struct
    {
        QByteArray content;
        const char* md5;
    } cases[] = {{"", "d41d8cd98f00b204e9800998ecf8427e"}, {"abc", "900150983cd24fb0d6963f7d28e17f72"}};
    for (const auto& c : cases)
    {
        QString md5 = "unchanged";
        EXPECT_EQ(ComputeFileMd5(folder.Write("f", c.content), md5), 0);
        EXPECT_EQ(md5, c.md5);
    }
    // a file that cannot be read is named with the German reason; standard error has the system's words
    const struct
    {
        QString path;
        const char* reason;
    } unreadable[] = {
        {folder.FilePath("missing"), "Die Datei oder der Ordner ist nicht vorhanden."},
        {folder.Path(), "Der Pfad ist ein Ordner, keine Datei."},
    };
    for (const auto& c : unreadable)
    {
        SCOPED_TRACE(c.reason);
        RecordingMessages messages;
        QString md5 = "unchanged";
        testing::internal::CaptureStderr();
        EXPECT_NE(ComputeFileMd5(c.path, md5), 0);
        const QString errors = QString::fromStdString(testing::internal::GetCapturedStderr());
        EXPECT_EQ(md5, "unchanged");
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text,
                  "Diese Datei kann nicht gelesen werden:\n" + c.path + "\n" + QString::fromUtf8(c.reason));
        EXPECT_TRUE(errors.contains(c.path + " cannot be read: ")) << errors.toStdString();
    }
}

// Every driver whose package was not kept is told once, at the end of the run, with its reason in plain
// German; the technical reason goes to standard error. The run goes on to the end and keeps what it could.
TEST(Download, EveryPackageNotKeptIsToldOnceAtTheEndWithItsReason)
{
    FakeService service;
    loophttp::Response reset(200, std::string(300000, 'r'));
    reset.closeAfterBodyBytes = 100000;
    reset.reset = true;
    std::map<std::string, int> gets;
    service.handler = [&](const loophttp::Request& r)
    {
        const std::string name = r.target.substr(r.target.rfind('/') + 1);
        const bool transfer = ++gets[name] > 1; // the first request of an address is its probe
        if (name == "b_reset.bin" && transfer)
            return reset;
        if (name == "d_forbidden.bin" && transfer)
            return loophttp::Response(403, "");
        // error pages are no packages, whatever their bodies
        if (name == "h_missing.exe")
            return loophttp::Response(404, "no such package");
        if (name == "i_broken.exe")
            return loophttp::Response(500, "internal error");
        return loophttp::Response(200, "package");
    };
    service.verdicts["3"] = "false";
    DownloadFixture fx;
    fx.Outdated("A", "1", "http://127.0.0.1:9/a_unreachable.bin", "Grafikkarte");
    fx.Outdated("B", "2", service.Url("b_reset.bin"), "Netzwerkkarte");
    fx.Outdated("C", "3", service.Url("c_refused.bin"), "Soundkarte");
    fx.Outdated("D", "4", service.Url("d_forbidden.bin"), "USB-Controller");
    fx.Outdated("E", "5", "file:///etc/e_passwd", "Kartenleser");
    fx.Outdated("F", "../6", service.Url("f_escape.bin"), "Webcam");
    fx.Outdated("G", "7", service.Url("g_good.bin"), "Bluetooth");
    fx.Outdated("H", "8", service.Url("h_missing.exe"), "Drucker");
    fx.Outdated("I", "9", service.Url("i_broken.exe"), "Scanner");
    DeviceMap all = fx.All();

    testing::internal::CaptureStderr();
    EXPECT_TRUE(fx.engine->DownloadDrivers(all, &fx.recorder));
    const QString errors = QString::fromStdString(testing::internal::GetCapturedStderr());

    EXPECT_EQ(DownloadFixture::FilesBelow(fx.store->GetDownloadFolder()), QStringList{"7/good.bin"});
    ASSERT_EQ(fx.messages.shown.size(), 1u);
    EXPECT_EQ(fx.messages.shown[0].style, 0);
    EXPECT_EQ(fx.messages.shown[0].text,
              QString::fromUtf8("Diese Treiber konnten nicht heruntergeladen werden:\n"
                                "Grafikkarte: Adresse nicht erreichbar\n"
                                "Netzwerkkarte: Übertragung abgebrochen\n"
                                "Soundkarte: Prüfsumme abgelehnt\n"
                                "USB-Controller: Download-Adresse abgelaufen\n"
                                "Kartenleser: Ungültige Angaben der Treiber-Datenbank\n"
                                "Webcam: Ungültige Angaben der Treiber-Datenbank\n"
                                "Drucker: Serverfehler (HTTP-Status 404)\n"
                                "Scanner: Serverfehler (HTTP-Status 500)"));
    // an error page's digest is never reported: only the packages that came are
    for (const auto& report : service.reports)
        EXPECT_TRUE(report.download(0).driver_id() == "3" || report.download(0).driver_id() == "7")
            << report.download(0).driver_id();
    // the message comes after the run has ended (the progress dialog closes on that)
    EXPECT_EQ(WithoutBackup(fx.recorder.Sequence()).back(), "DownloadFinished");

    // standard error: one line per driver, naming it and what went wrong technically
    const struct
    {
        const char* name;
        const char* detail;
    } lines[] = {{"Grafikkarte", "127.0.0.1"},
                 {"Netzwerkkarte", "b_reset.bin"},
                 {"Soundkarte", "refused the digest"},
                 {"USB-Controller", "403"},
                 {"Kartenleser", "file:///etc/e_passwd"},
                 {"Webcam", "identifier"},
                 {"Drucker", "HTTP status 404"},
                 {"Scanner", "HTTP status 500"}};
    for (const auto& line : lines)
    {
        SCOPED_TRACE(line.name);
        const qsizetype at = errors.indexOf(QString::fromUtf8(line.name) + " (");
        ASSERT_GE(at, 0) << errors.toStdString();
        const QString text = errors.mid(at, errors.indexOf('\n', at) - at);
        EXPECT_TRUE(text.contains(QString::fromUtf8(line.detail))) << text.toStdString();
    }
    EXPECT_FALSE(errors.contains("Bluetooth"));
}

TEST(Download, ALongListOfPackagesNotKeptNamesFifteenAndCountsTheRest)
{
    DownloadFixture fx;
    for (int i = 1; i <= 17; ++i)
        fx.Outdated(QStringLiteral("HW%1").arg(i, 2, 10, QLatin1Char('0')), QString::number(i),
                    QStringLiteral("http://127.0.0.1:9/%1_x.bin").arg(i), QStringLiteral("Gerät %1").arg(i));
    DeviceMap all = fx.All();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(fx.engine->DownloadDrivers(all, &fx.recorder));
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(fx.messages.shown.size(), 1u);
    const QStringList lines = fx.messages.shown[0].text.split('\n');
    ASSERT_EQ(lines.size(), 17);
    EXPECT_EQ(lines[1], QString::fromUtf8("Gerät 1: Adresse nicht erreichbar"));
    EXPECT_EQ(lines[15], QString::fromUtf8("Gerät 15: Adresse nicht erreichbar"));
    EXPECT_EQ(lines[16], QString::fromUtf8("… und 2 weitere Treiber"));
}

// The backups a download run makes first are told with its downloads, in one message at the end of the run:
// the drivers not backed up under their heading, then the packages not kept under theirs. A driver whose
// record names no installed driver has nothing to back up and is not listed.
TEST(Download, BackupsThatFailedAreToldWithTheDownloadsInOneMessage)
{
    FakeService service;
    service.packages["a_good.bin"] = loophttp::Response(200, "package");
    DownloadFixture fx;
    // the machine has none of these devices: each backup of an installed driver finds no device
    fx.Outdated("A", "1", service.Url("a_good.bin"), "Grafikkarte")->m_version = "1.0.0.0";
    fx.Outdated("B", "2", "http://127.0.0.1:9/b_unreachable.bin", "Netzwerkkarte")->m_version = "2.0.0.0";
    fx.Outdated("C", "3", "http://127.0.0.1:9/c_unreachable.bin", "Soundkarte");
    DeviceMap all = fx.All();

    testing::internal::CaptureStderr();
    EXPECT_TRUE(fx.engine->DownloadDrivers(all, &fx.recorder));
    const QString errors = QString::fromStdString(testing::internal::GetCapturedStderr());

    EXPECT_EQ(DownloadFixture::FilesBelow(fx.store->GetDownloadFolder()), QStringList{"1/good.bin"});
    ASSERT_EQ(fx.messages.shown.size(), 1u);
    EXPECT_EQ(fx.messages.shown[0].style, 0);
    EXPECT_EQ(fx.messages.shown[0].text.toStdString(), "Diese Treiber konnten nicht gesichert werden:\n"
                                                       "Grafikkarte: Gerät nicht gefunden\n"
                                                       "Netzwerkkarte: Gerät nicht gefunden\n"
                                                       "\n"
                                                       "Diese Treiber konnten nicht heruntergeladen werden:\n"
                                                       "Netzwerkkarte: Adresse nicht erreichbar\n"
                                                       "Soundkarte: Adresse nicht erreichbar");
    EXPECT_EQ(fx.recorder.Sequence().back(), "DownloadFinished");
    EXPECT_TRUE(errors.contains("the driver of Grafikkarte (A) was not backed up: no device of the machine"))
        << errors.toStdString();
    EXPECT_TRUE(errors.contains("the driver of Netzwerkkarte (B) was not backed up")) << errors.toStdString();
    EXPECT_FALSE(errors.contains("the driver of Soundkarte")) << errors.toStdString();
}

// A backup folder that is missing (its parent is gone) is told once in a download run with message 758, not
// once per driver; the drivers it kept from being backed up are listed at the end, and the downloads go on.
TEST(Download, AMissingBackupFolderIsToldOnceAndItsDriversListed)
{
    FakeService service;
    service.packages["a_one.bin"] = loophttp::Response(200, "one");
    service.packages["b_two.bin"] = loophttp::Response(200, "two");
    DownloadFixture fx;
    fx.store->m_backupFolder = fx.files.temp.FilePath("no/such/parent/Backup");
    fx.Outdated("A", "1", service.Url("a_one.bin"), "Grafikkarte")->m_version = "1.0.0.0";
    fx.Outdated("B", "2", service.Url("b_two.bin"), "Netzwerkkarte")->m_version = "2.0.0.0";
    DeviceMap all = fx.All();

    testing::internal::CaptureStderr();
    EXPECT_TRUE(fx.engine->DownloadDrivers(all, &fx.recorder));
    const QString errors = QString::fromStdString(testing::internal::GetCapturedStderr());

    EXPECT_EQ(DownloadFixture::FilesBelow(fx.store->GetDownloadFolder()),
              QStringList({"1/one.bin", "2/two.bin"}));
    EXPECT_FALSE(QFileInfo::exists(fx.files.temp.FilePath("no")));
    ASSERT_EQ(fx.messages.shown.size(), 2u);
    EXPECT_EQ(fx.messages.shown[0].text.toStdString(), "Der Sicherungs-Ordner existiert nicht. Bitte ändern "
                                                       "Sie den Sicherungs-Ordner in den Einstellungen.");
    EXPECT_EQ(fx.messages.shown[1].text.toStdString(), "Diese Treiber konnten nicht gesichert werden:\n"
                                                       "Grafikkarte: Sicherungs-Ordner existiert nicht\n"
                                                       "Netzwerkkarte: Sicherungs-Ordner existiert nicht");
    EXPECT_EQ(errors.count("the parent of the backup folder " +
                           fx.files.temp.FilePath("no/such/parent/Backup") + " does not exist"),
              2)
        << errors.toStdString();
}

// A download folder or a package folder that cannot be written fails each driver with its reason, told once
// at the end of the run, and standard error names the folder and the system's words; nothing is fetched into
// it. A download folder that cannot even be made is the missing folder of message 757, said on standard
// error with why.
TEST(Download, AFolderThatCannotBeWrittenIsToldWithItsDrivers)
{
    enum class Place
    {
        DownloadFolderProtected, // the download folder is there, nobody may write into it
        PackageFolderProtected,  // the driver's package folder is there, nobody may write into it
        FileAtThePackageFolder,  // a file stands at the package folder's name
        FolderAtThePackageName,  // a folder stands at the package's own name in its folder
        ParentProtected,         // the download folder is missing, and its parent may not be written
    };
    const struct
    {
        const char* name;
        Place place;
        const char* reason; // the driver's line; nullptr: message 757
        const char* said;   // on standard error, after the folder; nullptr: the protected folder's words
    } cases[] = {
        {"download folder read-only", Place::DownloadFolderProtected, "Download-Ordner nicht beschreibbar",
         nullptr},
        {"package folder read-only", Place::PackageFolderProtected, "Download-Ordner nicht beschreibbar",
         nullptr},
        {"a file at the package folder", Place::FileAtThePackageFolder, "Datei nicht speicherbar",
         " cannot be made: something else stands at its name"},
        // refused before anything is fetched or reported
        {"a folder at the package's own name", Place::FolderAtThePackageName, "Datei nicht speicherbar",
         ": a folder stands at that name"},
        {"download folder cannot be made", Place::ParentProtected, nullptr, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeService service;
        service.packages["a_x.bin"] = loophttp::Response(200, "package");
        DownloadFixture fx;
        fx.Outdated("A", "1", service.Url("a_x.bin"), "Grafikkarte");
        QString folder = fx.store->GetDownloadFolder();
        std::optional<WriteProtectedFolder> protectedFolder;
        switch (c.place)
        {
        case Place::DownloadFolderProtected:
            protectedFolder.emplace(folder);
            folder += "/1";
            break;
        case Place::PackageFolderProtected:
            folder += "/1";
            protectedFolder.emplace(folder);
            break;
        case Place::FileAtThePackageFolder:
            folder += "/1";
            fx.files.temp.Write("appdata/Brenvik Drivers/Download/1", "a file");
            break;
        case Place::FolderAtThePackageName:
            folder += "/1";
            ASSERT_TRUE(QDir().mkpath(folder + "/x.bin"));
            break;
        case Place::ParentProtected:
            fx.store->m_downloadFolder = fx.files.temp.FilePath("protected/Download");
            folder = fx.store->m_downloadFolder;
            protectedFolder.emplace(fx.files.temp.FilePath("protected"));
            break;
        }
        ASSERT_TRUE(!protectedFolder || protectedFolder->made);
        DeviceMap all = fx.All();
        testing::internal::CaptureStderr();
        const bool result = fx.engine->DownloadDrivers(all, &fx.recorder);
        const QString errors = QString::fromStdString(testing::internal::GetCapturedStderr());
        const QString said = c.said ? QString::fromUtf8(c.said)
                                    : QStringLiteral(" cannot be made: ") + protectedFolder->SystemWords();
        protectedFolder.reset();

        ASSERT_EQ(fx.messages.shown.size(), 1u);
        EXPECT_EQ(fx.messages.shown[0].style, 0);
        EXPECT_TRUE(service.reports.empty());
        if (!c.reason)
        {
            EXPECT_FALSE(result);
            EXPECT_TRUE(fx.recorder.events.empty());
            EXPECT_EQ(fx.messages.shown[0].text,
                      QString::fromUtf8("Der Download-Ordner existiert nicht. Bitte ändern Sie den "
                                        "Download-Ordner in den Einstellungen."));
            EXPECT_TRUE(errors.contains("Brenvik Drivers: the download folder " + folder + said))
                << errors.toStdString();
            EXPECT_FALSE(QFileInfo::exists(folder));
            continue;
        }
        EXPECT_TRUE(result);
        EXPECT_EQ(fx.messages.shown[0].text,
                  QString::fromUtf8("Diese Treiber konnten nicht heruntergeladen werden:\nGrafikkarte: ") +
                      QString::fromUtf8(c.reason));
        EXPECT_EQ(fx.recorder.Count("DownloadItemFinished"), 0);
        EXPECT_TRUE(
            errors.contains("the package of Grafikkarte (" + service.Url("a_x.bin") + ") was not kept: "))
            << errors.toStdString();
        EXPECT_TRUE(errors.contains(folder + said)) << errors.toStdString();
        EXPECT_TRUE(DownloadFixture::FilesBelow(folder).isEmpty());
        if (c.place == Place::FolderAtThePackageName)
        {
            EXPECT_EQ(service.server.RequestCount(), 1u) << "the address is only probed: nothing is fetched";
            EXPECT_TRUE(QFileInfo(folder + "/x.bin").isDir()) << "the folder stays as it was";
        }
    }
}

// A digest report that the service does not take as an answer: one answered with an HTTP error status does
// not say "false", so the package is kept, as the service did not refuse it, and standard error says what
// came back; one that cannot be made at all (nothing listens) shows the connection failure, and the package
// is not kept, listed with its reason at the end of the run.
TEST(Download, DigestReportsTheServiceDidNotAnswerAreToldOrSaid)
{
    const struct
    {
        const char* name;
        bool listening;
        bool kept;
        std::vector<QString> messages;
        const char* said;
    } cases[] = {
        {"HTTP error status",
         true,
         true,
         {},
         "Brenvik Drivers: the service answered the digest report of driver 7 with HTTP status 500; the "
         "package is kept"},
        {"service unreachable",
         false,
         false,
         {QString::fromUtf8("Verbindung zum Datenbank-Server fehlgeschlagen. Bitte versuchen Sie es später "
                            "nochmal."),
          QString::fromUtf8("Diese Treiber konnten nicht heruntergeladen werden:\nGrafikkarte: Keine Antwort "
                            "der Treiber-Datenbank")},
         "was not kept: the service did not answer the digest report: "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeService service;
        service.packages["a_x.bin"] = loophttp::Response(200, "package");
        loophttp::Server status([](const loophttp::Request&)
                                { return loophttp::Response(500, "<html>oops</html>"); });
        DownloadFixture fx;
        fx.Outdated("A", "7", service.Url("a_x.bin"), "Grafikkarte");
        service.env.Set("BRENVIK_SERVICE", c.listening ? QString::fromStdString(status.BaseUrl())
                                                       : QStringLiteral("http://127.0.0.1:9"));
        DeviceMap all = fx.All();
        testing::internal::CaptureStderr();
        EXPECT_TRUE(fx.engine->DownloadDrivers(all, &fx.recorder));
        const QString errors = QString::fromStdString(testing::internal::GetCapturedStderr());
        EXPECT_EQ(fx.Read("7/x.bin"), c.kept ? QByteArray("package") : QByteArray("<missing>"));
        std::vector<QString> shown;
        for (const auto& message : fx.messages.shown)
            shown.push_back(message.text);
        EXPECT_EQ(shown, c.messages);
        EXPECT_TRUE(errors.contains(QString::fromUtf8(c.said))) << errors.toStdString();
    }
}
