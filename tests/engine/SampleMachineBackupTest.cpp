// The sample machine backed up whole and one of its drivers restored: every driver it has is saved with its
// INF, catalog and files, and nothing of the shipped machine changes.
#include "MachineFixture.h"
#include "MessageRecorder.h"

#include "engine/DataStore.h"
#include "engine/DriverBackup.h"
#include "platform/StringTable.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

namespace
{
QByteArray TreeDigest(const QString& folder)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext())
        files << it.next();
    files.sort();
    for (const QString& path : files)
    {
        QFile file(path);
        hash.addData(path.toUtf8());
        if (file.open(QIODevice::ReadOnly))
            hash.addData(file.readAll());
    }
    return hash.result();
}

TEST(SampleMachineBackup, EveryDriverIsSavedAndOneComesBack)
{
    const QString sample = platform::MachineImage::SampleMachineFolder();
    const QByteArray before = TreeDigest(sample);
    RecordingMessages messages;
    StoreFixture files;
    auto store = files.Make();
    const auto image = platform::MachineImage::Load(sample);
    ASSERT_TRUE(image->AttachState(store->GetDataFolder()).isEmpty());
    CDataManager engine(*store, image->Devices(), image->Installer());
    engine.SetClock(&FixedScanTime);
    CallbackRecorder recorder;
    engine.ScanDevices(&recorder);

    DeviceMap devices;
    {
        auto lock = store->LockDevices();
        devices = store->m_devices;
    }
    EXPECT_TRUE(engine.BackupDrivers(store->m_devices, &recorder));
    EXPECT_EQ(engine.m_backupFailures.load(), 0);
    // a folder for every name and version of a device with a driver, each with its INF and index
    QSet<QString> folders;
    for (const auto& [id, device] : devices)
    {
        if (!device->m_version.isEmpty())
            folders.insert(DeviceFolderName(device->m_name, device->m_version));
    }
    const QString backup = store->GetBackupFolder();
    const QStringList made = QDir(backup).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_EQ(QSet<QString>(made.begin(), made.end()), folders);
    EXPECT_GE(made.size(), 60);
    for (const QString& folder : made)
        EXPECT_GE(QDir(backup + "/" + folder).entryList(QDir::Files).filter(".inf").size(), 1)
            << folder.toStdString();

    const QString graphics = backup + "/Intel(R) UHD Graphics 770 - 31.0.101.4502";
    EXPECT_EQ(QDir(graphics).entryList(QDir::Files, QDir::Name),
              QStringList({"igdkmdn64.sys", "iigd_dch.cat", "index.dat", "oem12.inf"}));

    // the graphics driver restored: the same INF, so the same name; the shipped machine stays as it was
    bool reboot = false;
    EXPECT_TRUE(engine.RestoreDriver(graphics, &reboot));
    ASSERT_EQ(messages.Snapshot().back().text, platform::LoadStringRes(651));
    engine.ScanDevices(&recorder);
    const CDeviceInfo* card =
        store->FindDevice(QStringLiteral("PCI\\VEN_8086&DEV_4680&SUBSYS_7D251462&REV_0C"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->m_infFile, "C:\\Windows\\INF\\oem12.inf");
    EXPECT_EQ(card->m_version, "31.0.101.4502");
    EXPECT_EQ(card->m_name, "Intel(R) UHD Graphics 770");
    EXPECT_EQ(TreeDigest(sample), before);
}
} // namespace
