#pragma once
// The per-user registry: one INI-style file, $XDG_CONFIG_HOME/Brenvik Drivers/registry.ini, whose sections
// are key paths ("HKEY_CURRENT_USER\Software\drivers") and whose entries are typed values
// ("RunAtStartup=dword:00000001", "Name=sz:text", "Blob=hex:01,02"). Key and value names ignore case.
// Every change is written at once, atomically. A change re-reads the file and writes it back whole while it
// holds the file: a lock in the process and an exclusive lock on "registry.ini.lock" beside the file for
// other processes, so changes made at the same time are all kept.
#include <QByteArray>
#include <QString>
#include <optional>

namespace platform
{
class UserRegistry
{
public:
    explicit UserRegistry(QString filePath = DefaultPath());
    static QString DefaultPath();

    bool KeyExists(const QString& key) const;
    // The value's data bytes as the registry holds them (a DWORD is four little-endian bytes).
    std::optional<QByteArray> ReadValue(const QString& key, const QString& name) const;
    std::optional<quint32> ReadDword(const QString& key, const QString& name) const;
    std::optional<QString> ReadString(const QString& key, const QString& name) const;

    bool WriteDword(const QString& key, const QString& name, quint32 value);
    bool WriteString(const QString& key, const QString& name, const QString& value);
    bool DeleteValue(const QString& key, const QString& name);

    const QString& FilePath() const { return m_filePath; }

private:
    QString m_filePath;
};
} // namespace platform
