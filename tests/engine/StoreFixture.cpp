/*
 * Builds stores for tests on the fixture's temporary folder, and reads or writes config.ini and
 * config.bin in the store's data folder. A test can seed saved settings or a saved scan before
 * Make and inspect what the store wrote afterwards.
 */
#include "StoreFixture.h"

#include <QFile>

StoreFixture::StoreFixture()
    : registry(std::make_shared<platform::UserRegistry>(temp.FilePath(QStringLiteral("config/registry.ini"))))
{
}

// Each store made here shares the fixture's registry and startup recorder, so calls from several
// stores collect in one list.
std::unique_ptr<CDataStore> StoreFixture::Make() const
{
    StoreEnvironment env;
    env.appDataFolder = AppData();
    env.os = std::make_shared<platform::OsFactsQueries>(os);
    env.registry = registry;
    env.startup = startup;
    return std::make_unique<CDataStore>(std::move(env));
}

void StoreFixture::WriteConfigIni(const QByteArray& text) const
{
    temp.Write(QStringLiteral("appdata/Brenvik Drivers/config.ini"), text);
}

void StoreFixture::WriteConfigBin(const QByteArray& bytes) const
{
    temp.Write(QStringLiteral("appdata/Brenvik Drivers/config.bin"), bytes);
}

QByteArray StoreFixture::ReadConfigIni() const
{
    return temp.Read(QStringLiteral("appdata/Brenvik Drivers/config.ini"));
}

QByteArray StoreFixture::ReadConfigBin() const
{
    return temp.Read(QStringLiteral("appdata/Brenvik Drivers/config.bin"));
}

// The record is allocated with new and returned raw, so the receiver must delete it or hand it to
// an owner.
CDeviceInfo* MakeDevice(const QString& hardwareId, const QString& newVersion, int ignore)
{
    auto* device = new CDeviceInfo();
    device->m_hardwareId = hardwareId;
    device->m_newVersion = newVersion;
    device->m_ignore = ignore;
    return device;
}
