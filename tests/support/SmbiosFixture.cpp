#include "support/SmbiosFixture.h"

namespace smbios
{
namespace
{
void PutWord(QByteArray& bytes, int at, quint16 value)
{
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

void PutInt(QByteArray& bytes, int at, quint64 value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The byte that makes the sum of bytes[from, from + count) zero, stored at bytes[at].
void PutChecksum(QByteArray& bytes, int at, int from, int count)
{
    bytes[at] = 0;
    quint8 sum = 0;
    for (int i = from; i < from + count; ++i)
        sum += static_cast<quint8>(bytes[i]);
    bytes[at] = static_cast<char>(-sum);
}
} // namespace

QByteArray Structure(quint8 type, quint16 handle, const QByteArray& body, const QList<QByteArray>& strings,
                     int lengthByte)
{
    QByteArray bytes(4, '\0');
    bytes[0] = static_cast<char>(type);
    bytes[1] = static_cast<char>(lengthByte >= 0 ? lengthByte : 4 + body.size());
    PutWord(bytes, 2, handle);
    bytes += body;
    for (const QByteArray& s : strings)
    {
        bytes += s;
        bytes += '\0';
    }
    if (strings.isEmpty())
        bytes += '\0';
    bytes += '\0';
    return bytes;
}

QByteArray Baseboard(quint16 handle, const QList<QByteArray>& strings, quint8 manufacturerNumber,
                     quint8 productNumber)
{
    // manufacturer, product, version, serial, asset tag, features, location, chassis handle, board type,
    // count
    QByteArray body(11, '\0');
    body[0] = static_cast<char>(manufacturerNumber);
    body[1] = static_cast<char>(productNumber);
    body[5] = 0x09; // hosting board, replaceable
    PutWord(body, 7, 0x0300);
    body[9] = 0x0A; // motherboard
    return Structure(2, handle, body, strings);
}

QByteArray SystemInfo(quint16 handle, const QByteArray& manufacturer, const QByteArray& product)
{
    QByteArray body(23, '\0');
    body[0] = 1;
    body[1] = 2;
    body[20] = 0x06; // woken by the power switch
    return Structure(1, handle, body, {manufacturer, product});
}

QByteArray EndOfTable(quint16 handle)
{
    return Structure(127, handle, QByteArray());
}

QByteArray EntryPoint(Anchor anchor, quint8 major, quint8 minor, const Table& table, quint64 tableAddress)
{
    if (anchor == Anchor::Sm3)
    {
        QByteArray ep(0x18, '\0');
        ep.replace(0, 5, "_SM3_");
        ep[0x06] = 0x18;
        ep[0x07] = static_cast<char>(major);
        ep[0x08] = static_cast<char>(minor);
        ep[0x0A] = 0x01; // entry point revision
        PutInt(ep, 0x0C, static_cast<quint64>(table.bytes.size()), 4);
        PutInt(ep, 0x10, tableAddress, 8);
        PutChecksum(ep, 0x05, 0, 0x18);
        return ep;
    }
    QByteArray ep(0x1F, '\0');
    ep.replace(0, 4, "_SM_");
    ep[0x05] = 0x1F;
    ep[0x06] = static_cast<char>(major);
    ep[0x07] = static_cast<char>(minor);
    PutWord(ep, 0x08, 0x100); // largest structure, generous
    ep.replace(0x10, 5, "_DMI_");
    PutWord(ep, 0x16, static_cast<quint16>(table.bytes.size()));
    PutInt(ep, 0x18, tableAddress, 4);
    PutWord(ep, 0x1C, static_cast<quint16>(table.count));
    ep[0x1E] = static_cast<char>((major << 4) | (minor & 0x0F));
    PutChecksum(ep, 0x15, 0x10, 0x0F);
    PutChecksum(ep, 0x04, 0, 0x1F);
    return ep;
}

QByteArray DumpFile(Anchor anchor, quint8 major, quint8 minor, const Table& table)
{
    QByteArray dump = EntryPoint(anchor, major, minor, table, 32);
    dump.append(32 - dump.size(), '\0');
    return dump + table.bytes;
}

QByteArray MemInfo(quint64 totalKb)
{
    return "MemTotal:       " + QByteArray::number(totalKb) +
           " kB\n"
           "MemFree:         1234567 kB\n"
           "MemAvailable:    2345678 kB\n";
}

QByteArray CpuInfo(int packages, int processorsPerPackage, const QByteArray& modelName, bool withPhysicalId)
{
    QByteArray text;
    int processor = 0;
    for (int package = 0; package < packages; ++package)
    {
        for (int i = 0; i < processorsPerPackage; ++i)
        {
            text += "processor\t: " + QByteArray::number(processor++) + "\n";
            text += "vendor_id\t: GenuineIntel\n";
            text += "model name\t: " + modelName + "\n";
            if (withPhysicalId)
                text += "physical id\t: " + QByteArray::number(package) + "\n";
            text += "core id\t\t: " + QByteArray::number(i) + "\n";
            text += "flags\t\t: fpu vme de pse\n\n";
        }
    }
    return text;
}

MachineRoot& MachineRoot::Firmware(Anchor anchor, quint8 major, quint8 minor, const Table& table)
{
    dmiTable = table.bytes;
    entryPoint = EntryPoint(anchor, major, minor, table, 0x000F0000);
    return *this;
}

QString MachineRoot::WriteTo(const TempFolder& folder) const
{
    if (dmiTable)
        folder.Write(QStringLiteral("sys/firmware/dmi/tables/DMI"), *dmiTable);
    if (entryPoint)
        folder.Write(QStringLiteral("sys/firmware/dmi/tables/smbios_entry_point"), *entryPoint);
    for (auto it = dmiId.cbegin(); it != dmiId.cend(); ++it)
        folder.Write(QStringLiteral("sys/class/dmi/id/") + it.key(), it.value() + '\n');
    if (meminfo)
        folder.Write(QStringLiteral("proc/meminfo"), *meminfo);
    if (cpuinfo)
        folder.Write(QStringLiteral("proc/cpuinfo"), *cpuinfo);
    return folder.Path();
}
} // namespace smbios
