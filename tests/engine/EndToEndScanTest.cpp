// A scan of the sample machine against the reference driver service on 127.0.0.1: the catalog's offers land
// in the device map, and the settings file and the saved scan are written.
#include "MachineFixture.h"
#include "MessageRecorder.h"
#include "support/EnvGuard.h"

#include "engine/DataStore.h"
#include "platform/Connectivity.h"
#include "tools/driver-service/DriverService.h"

#include "drivers.pb.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

TEST(EndToEnd, ScanOfTheSampleMachineGetsTheCatalogsOffers)
{
    const QString sample = QStringLiteral(BRENVIK_SOURCE_DIR "/tools/driver-service/sample");
    QString error;
    const std::optional<driverservice::Catalog> catalog =
        driverservice::Catalog::Load(sample + "/catalog.json", &error);
    ASSERT_TRUE(catalog.has_value()) << error.toStdString();
    driverservice::DriverService service(*catalog, sample);
    ASSERT_NE(service.Start(), 0) << service.Error();
    EnvGuard env;
    env.Set("BRENVIK_SERVICE", QString::fromStdString(service.BaseUrl()));

    RecordingMessages messages;
    StoreFixture files;
    auto store = files.Make();
    const auto image = platform::MachineImage::Load(platform::MachineImage::SampleMachineFolder());
    CDataManager engine(*store, image->Devices());
    engine.SetClock(&FixedScanTime);
    CallbackRecorder recorder;
    engine.ScanDevices(&recorder);

    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(engine.m_cancel.load(), 0);
    // The sample catalog is what a newcomer first sees: every offer it makes for the sample machine is a
    // driver both dated later and numbered higher than the one installed.
    const auto version = [](const QString& text)
    {
        std::vector<qulonglong> parts;
        for (const QString& part : text.split(QLatin1Char('.')))
            parts.push_back(part.toULongLong());
        return parts;
    };
    int offers = 0;
    {
        auto lock = store->LockDevices();
        for (const auto& [key, device] : store->m_devices)
        {
            if (device->m_newVersion.isEmpty())
                continue;
            ++offers;
            SCOPED_TRACE(key.toStdString());
            const QDate installed = QDate::fromString(device->m_date, Qt::ISODate);
            const QDate offered = QDate::fromString(device->m_newDate, Qt::ISODate);
            ASSERT_TRUE(installed.isValid() && offered.isValid()) << device->m_date.toStdString();
            EXPECT_GT(offered, installed);
            EXPECT_GT(version(device->m_newVersion), version(device->m_version))
                << device->m_newVersion.toStdString() << " against " << device->m_version.toStdString();
        }
        EXPECT_EQ(offers, 10);
    }
    // every catalog entry names a device of the sample machine, and each got its offer
    const QJsonObject drivers = QJsonDocument::fromJson(
                                    [&]
                                    {
                                        QFile f(sample + "/catalog.json");
                                        f.open(QIODevice::ReadOnly);
                                        return f.readAll();
                                    }())
                                    .object()
                                    .value("drivers")
                                    .toObject();
    ASSERT_EQ(drivers.size(), 10);
    for (auto it = drivers.begin(); it != drivers.end(); ++it)
    {
        SCOPED_TRACE(it.key().toStdString());
        const CDeviceInfo* device = store->FindDevice(it.key());
        ASSERT_NE(device, nullptr);
        const QJsonObject offer = it.value().toObject();
        EXPECT_EQ(device->m_newVersion, offer.value("version").toString());
        EXPECT_EQ(device->m_newDate, offer.value("date").toString());
        EXPECT_EQ(device->m_driverId, offer.value("driverId").toString());
        EXPECT_EQ(device->m_downloadUrl, QString::fromStdString(service.BaseUrl()) + "/packages/" +
                                             offer.value("package").toString());
        // the package's size in whole kilobytes, rounded up, as the program reads a plain size
        EXPECT_EQ(device->m_driverSize,
                  QString::number((QFileInfo(sample + "/" + offer.value("package").toString()).size() + 1023) /
                                  1024));
        EXPECT_TRUE(device->IsOutdated());
    }
    EXPECT_EQ(store->CountOutdated(), 10);
    EXPECT_EQ(store->CountCurrent(), static_cast<int>(store->m_devices.size()) - 10);

    // one device list went to the service, with every device of the map
    const auto requests = service.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/newupdates/");
    halvane::Drivers sent;
    ASSERT_TRUE(sent.ParseFromString(requests[0].body));
    EXPECT_EQ(static_cast<size_t>(sent.driver_size()), store->m_devices.size());
    EXPECT_EQ(sent.os().version(), "10.0.0");
    EXPECT_EQ(sent.os().arch(), "amd64");

    // the result is saved and comes back at the next start
    EXPECT_FALSE(files.ReadConfigIni().isEmpty());
    auto again = files.Make();
    EXPECT_EQ(again->m_devices.size(), store->m_devices.size());
    EXPECT_EQ(again->CountOutdated(), 10);
    EXPECT_EQ(again->GetScanStartTime(), store->GetScanStartTime());

    // download every outdated driver: each installed driver is backed up first, each package is reported
    // and accepted
    DeviceMap outdated;
    store->CollectOutdated(outdated);
    engine.SetConnectivity(std::make_shared<platform::FixedConnectivity>(true));
    CallbackRecorder downloads;
    EXPECT_TRUE(engine.DownloadDrivers(outdated, &downloads));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(downloads.Count("DownloadItemFinished"), 10);
    EXPECT_EQ(downloads.Count("BackupItemStarted"), 10);
    const auto reports = service.Reports();
    ASSERT_EQ(reports.size(), 10u);
    for (const auto& report : reports)
        EXPECT_TRUE(report.accepted) << report.driverId;
    for (const auto& [key, device] : outdated)
        EXPECT_NE(engine.FindDownloadedPackage(key), 0) << key.toStdString();
    EXPECT_FALSE(QDir(store->GetBackupFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());

    // and start them: the desktop is asked to open each package once
    QStringList opened;
    engine.SetShellOpen([&](const QString& path) { opened << path; });
    EXPECT_TRUE(engine.InstallDownloadedDrivers(outdated, nullptr));
    EXPECT_EQ(opened.size(), 10);
    for (const QString& path : opened)
        EXPECT_TRUE(path.startsWith(store->GetDownloadFolder() + "/")) << path.toStdString();
}
