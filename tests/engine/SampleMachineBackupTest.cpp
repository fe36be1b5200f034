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
    // a folder for every device with a driver (devices of the same name and version get numbered folders of
    // their own), each with its INF and the device's own index
    QSet<QString> withDriver;
    QSet<QString> baseNames;
    for (const auto& [id, device] : devices)
    {
        if (!device->m_version.isEmpty())
        {
            withDriver.insert(device->m_hardwareId);
            baseNames.insert(DeviceFolderName(device->m_name, device->m_version));
        }
    }
    const QString backup = store->GetBackupFolder();
    const QStringList made = QDir(backup).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_EQ(made.size(), withDriver.size());
    EXPECT_GE(made.size(), 60);
    EXPECT_LT(baseNames.size(), withDriver.size()) << "the sample machine has devices of the same name";
    QSet<QString> indexed;
    for (const QString& folder : made)
    {
        SCOPED_TRACE(folder.toStdString());
        EXPECT_GE(QDir(backup + "/" + folder).entryList(QDir::Files).filter(".inf").size(), 1);
        QFile index(backup + "/" + folder + "/index.dat");
        ASSERT_TRUE(index.open(QIODevice::ReadOnly));
        const QByteArray bytes = index.readAll();
        const QString text =
            QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
        indexed.insert(text.mid(text.indexOf(QLatin1Char(':')) + 1));
        bool fromBase = baseNames.contains(folder);
        for (const QString& base : baseNames)
        {
            const qsizetype cut = base.lastIndexOf(QStringLiteral(" - "));
            fromBase = fromBase || (folder.startsWith(base.left(cut) + QStringLiteral(" (")) &&
                                    folder.endsWith(base.mid(cut)));
        }
        EXPECT_TRUE(fromBase) << "named after its device";
    }
    EXPECT_EQ(indexed, withDriver) << "every device's driver is in a folder of its own";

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
