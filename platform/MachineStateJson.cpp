// machine-state.json: the installations a data folder records, read as a stream and written back.
#include "platform/MachineImageReader.h"

#include <QJsonArray>
#include <QJsonObject>

namespace platform::imagereader
{
namespace
{
constexpr std::array kStateMembers{"format", "installed"};
constexpr std::array kInstalledMembers{"device", "instanceId", "driver", "fileQueue", "fileQueueCut"};
} // namespace

std::optional<InstalledDriver> Reader::Installed()
{
    if (m_json.Peek() != Kind::Object)
    {
        Wrong(QStringLiteral("expected an object; left out"));
        return std::nullopt;
    }
    InstalledDriver installed;
    std::optional<quint64> device;
    std::optional<QString> instanceId;
    std::optional<DriverEntry> driver;
    bool deviceGiven = false;
    bool instanceIdGiven = false;
    bool driverGiven = false;
    bool cut = false;       // the list here is longer than it may be
    bool cutBefore = false; // the list was cut when an earlier state was read

    Members(kInstalledMembers,
            [&](int member)
            {
                switch (member)
                {
                case 0:
                    deviceGiven = true;
                    device = Unsigned(kMaxDevices);
                    break;
                case 1:
                    instanceIdGiven = true;
                    instanceId = Text();
                    break;
                case 2:
                    driverGiven = true;
                    driver = Driver(QString());
                    break;
                case 3:
                    if (std::optional<QStringList> targets = TextList(&cut, kFileQueueCut))
                        installed.fileQueue.assign(targets->begin(), targets->end());
                    break;
                case 4:
                    Bool(cutBefore);
                    break;
                }
            });
    // what an entry must name
    const auto missing = [&](bool given, const char* member, const QString& what)
    {
        if (!given)
        {
            const Step step(m_path, member);
            Error(what);
        }
    };
    missing(deviceGiven, "device",
            QStringLiteral("expected a whole number from 0 to %1").arg(static_cast<quint64>(kMaxDevices)));
    missing(instanceIdGiven, "instanceId", QStringLiteral("expected a text"));
    missing(driverGiven, "driver", QStringLiteral("expected a driver object"));
    if (!device || !instanceId || !driver)
        return std::nullopt;
    installed.fileQueueCut = cut || cutBefore;
    installed.device = static_cast<int>(*device);
    installed.instanceId = *instanceId;
    installed.driver = std::move(*driver);
    return installed;
}
} // namespace platform::imagereader

namespace platform
{
using namespace imagereader;

std::vector<InstalledDriver> ReadInstalledDrivers(JsonReader& json, QStringList& errors, bool* whole)
{
    const qsizetype before = errors.size();
    // a state file is the program's own: what would be a warning in an image is reported with the errors
    Reader reader(json, errors, &errors);
    // and it is written back with what was read: whatever was not read as written would be lost there
    reader.WrittenBack();
    std::vector<InstalledDriver> installed;
    QString fault;
    const bool read = ReadJsonObjectMembers(
        json,
        [&](const QString& name)
        {
            const int member = IndexOf(kStateMembers, name);
            if (member < 0)
            {
                const Step step(reader.Path(), QString(name));
                reader.Error(QStringLiteral("unknown member (valid: %1)").arg(NameList(kStateMembers)));
                return;
            }
            if (member == 1)
            {
                const Step step(reader.Path(), kStateMembers[1]);
                reader.List(installed, kMaxDevices, [&] { return reader.Installed(); });
            }
        },
        &fault);
    if (whole)
        *whole = read && !reader.Lost();
    if (!read)
    {
        ReplaceWithFault(errors, before, fault);
        return {};
    }
    return installed;
}

QJsonObject InstalledDriversJson(const std::vector<InstalledDriver>& installed)
{
    QJsonArray list;
    for (const InstalledDriver& entry : installed)
    {
        const DriverInfo& info = entry.driver.info;
        QJsonObject driver{
            {QStringLiteral("description"), info.description},
            {QStringLiteral("manufacturer"), info.manufacturer},
            {QStringLiteral("provider"), info.provider},
            {QStringLiteral("date"), QStringLiteral("0x%1").arg(info.date, 16, 16, QLatin1Char('0'))},
            {QStringLiteral("version"), QStringLiteral("0x%1").arg(info.version, 16, 16, QLatin1Char('0'))}};
        if (entry.driver.detail)
        {
            driver.insert(QStringLiteral("inf"), entry.driver.detail->infFileName);
            driver.insert(QStringLiteral("section"), entry.driver.detail->sectionName);
        }
        else
        {
            driver.insert(QStringLiteral("details"), false);
        }
        QJsonArray queue;
        for (const QString& target : entry.fileQueue)
            queue.append(target);
        QJsonObject item{{QStringLiteral("device"), entry.device},
                         {QStringLiteral("instanceId"), entry.instanceId},
                         {QStringLiteral("driver"), driver},
                         {QStringLiteral("fileQueue"), queue}};
        // a list that was cut stays known as cut, so that no backup takes it for the whole
        if (entry.fileQueueCut)
            item.insert(QStringLiteral("fileQueueCut"), true);
        list.append(item);
    }
    return QJsonObject{{QStringLiteral("format"), 1}, {QStringLiteral("installed"), list}};
}
} // namespace platform
