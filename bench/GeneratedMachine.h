#pragma once
// The generated machines of the scan benchmarks: n present devices of one class, each with an installed driver,
// and a catalog offering a newer driver for every tenth, or for 400 spread over the machine when that is fewer.
// The service's reply to the update query is read up to 65,534 bytes, about 480 offers of this form: every offer
// of the catalog fits, so each one reaches its device.
//
// machine.json is written device by device: a benchmark that builds it as one JSON document would itself grow
// by hundreds of MB, and a program it starts inherits that peak in its own accounting.
#include <QFile>
#include <QJsonObject>
#include <QString>

#include <algorithm>

namespace generated
{
inline const QString kDisplay = QStringLiteral("{4d36e968-e325-11ce-bfc1-08002be10318}");

inline QString HardwareId(int i)
{
    return QStringLiteral("PCI\\VEN_8086&DEV_%1&SUBSYS_7D251462&REV_%2")
        .arg(i, 5, 10, QLatin1Char('0'))
        .arg(i % 100);
}

// A text as a JSON string (the generated texts hold no quotes or control characters).
inline QByteArray Quoted(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    return '"' + escaped.toUtf8() + '"';
}

constexpr int kMaxOffers = 400;

// A machine of n present devices of one class, each with an installed driver; every tenth (or every n/400th)
// has an offer in catalogDrivers.
inline void WriteMachine(const QString& folder, int n, QJsonObject& catalogDrivers)
{
    const int offerEvery = std::max(10, (n + kMaxOffers - 1) / kMaxOffers);
    QFile file(folder + "/machine.json");
    file.open(QIODevice::WriteOnly);
    file.write("{\"classes\":[{\"guid\":" + Quoted(kDisplay) +
               ",\"name\":\"Display\",\"description\":\"Grafikkarten\",\"image\":23}],\n\"devices\":[\n");
    for (int i = 0; i < n; ++i)
    {
        const QByteArray name = Quoted(QStringLiteral("Adapter %1").arg(i));
        const QByteArray driver = "{\"description\":" + name +
                                  ",\"manufacturer\":\"Contoso\",\"provider\":\"Contoso\",\"date\":\"2023-06-12\","
                                  "\"version\":\"31.0.101.4502\",\"inf\":" +
                                  Quoted(QStringLiteral("C:\\Windows\\INF\\oem%1.inf").arg(i)) +
                                  ",\"section\":\"Install.NT\"}";
        const QByteArray properties = "{\"DeviceDesc\":" + name + ",\"HardwareID\":[" + Quoted(HardwareId(i)) +
                                      "," + Quoted(QStringLiteral("PCI\\VEN_8086")) + "],\"CompatibleIDs\":[" +
                                      Quoted(QStringLiteral("PCI\\CC_0300")) + "],\"LocationInformation\":" +
                                      Quoted(QStringLiteral("PCI-Bus %1").arg(i)) + "}";
        file.write((i ? ",\n" : "") + QByteArray("{\"instanceId\":") +
                   Quoted(HardwareId(i) + QStringLiteral("\\%1").arg(i)) + ",\"classGuid\":" + Quoted(kDisplay) +
                   ",\"properties\":" + properties + ",\"classDrivers\":[" + driver + "]}");
        if (i % offerEvery == 0)
            catalogDrivers.insert(HardwareId(i), QJsonObject{{"driverId", QString::number(i)},
                                                             {"date", "2024-01-01"},
                                                             {"version", "32.0.0.1"},
                                                             {"package", "pkg_setup.exe"}});
    }
    file.write("\n]}\n");
}
} // namespace generated
