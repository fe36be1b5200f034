#pragma once
// Builds SMBIOS structures, structure tables, entry points and whole machine-root folders for tests.
#include "support/TempFolder.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

namespace smbios
{
// One structure: type, its length byte (-1: the real formatted length, 4 + body), handle, the formatted bytes
// after the 4-byte header, then the string set (an empty list gives the two closing NUL bytes alone).
QByteArray Structure(quint8 type, quint16 handle, const QByteArray& body,
                     const QList<QByteArray>& strings = {}, int lengthByte = -1);

// A full Baseboard Information structure (type 2, 15 bytes, no contained handles) with the given string
// numbers for manufacturer and product.
QByteArray Baseboard(quint16 handle, const QList<QByteArray>& strings, quint8 manufacturerNumber = 1,
                     quint8 productNumber = 2);
// A System Information structure (type 1) naming manufacturer and product.
QByteArray SystemInfo(quint16 handle, const QByteArray& manufacturer, const QByteArray& product);
// The End-of-Table structure (type 127).
QByteArray EndOfTable(quint16 handle);

// A table and the number of structures in it (the 2.x entry point records the count).
struct Table
{
    QByteArray bytes;
    int count = 0;

    Table& Add(const QByteArray& structure)
    {
        bytes += structure;
        ++count;
        return *this;
    }
};

enum class Anchor
{
    Sm,  // "_SM_", 32-bit entry point (SMBIOS 2.x)
    Sm3, // "_SM3_", 64-bit entry point (SMBIOS 3.x)
};

// An entry point with correct checksums for a table at tableAddress.
QByteArray EntryPoint(Anchor anchor, quint8 major, quint8 minor, const Table& table, quint64 tableAddress);
// A dump file as dmidecode --dump-bin writes it: the entry point at offset 0, the table at offset 32.
QByteArray DumpFile(Anchor anchor, quint8 major, quint8 minor, const Table& table);

// /proc/meminfo with the given MemTotal.
QByteArray MemInfo(quint64 totalKb);
// /proc/cpuinfo: packages x processorsPerPackage entries, each with "physical id" when withPhysicalId.
QByteArray CpuInfo(int packages, int processorsPerPackage, const QByteArray& modelName,
                   bool withPhysicalId = true);

// A machine root folder. Absent parts are not written.
struct MachineRoot
{
    std::optional<QByteArray> dmiTable;   // sys/firmware/dmi/tables/DMI
    std::optional<QByteArray> entryPoint; // sys/firmware/dmi/tables/smbios_entry_point
    QMap<QString, QByteArray> dmiId;      // sys/class/dmi/id/<name>, written with a trailing newline
    std::optional<QByteArray> meminfo;    // proc/meminfo
    std::optional<QByteArray> cpuinfo;    // proc/cpuinfo

    // Sets the DMI table and a matching entry point.
    MachineRoot& Firmware(Anchor anchor, quint8 major, quint8 minor, const Table& table);
    // Writes the root into the folder and returns its path.
    QString WriteTo(const TempFolder& folder) const;
};
} // namespace smbios
