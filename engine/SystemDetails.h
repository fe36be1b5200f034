#pragma once
// The machine description shown to the user: manufacturer, model, memory, processors, processor name.
// Gathered once, when the store is created.
#include <QString>

namespace platform
{
class IMachineQueries;
}
class CDataStore;

class CSystemDetails
{
public:
    // Sets the initial values and, when queries are given, gathers the description at once.
    explicit CSystemDetails(const platform::IMachineQueries* queries = nullptr, const CDataStore* owner = nullptr);

    QString GetManufacturer() const { return m_manufacturer; }
    QString GetModel() const { return m_model; }
    QString GetMemory() const { return m_memory; }
    QString GetProcessorCount() const { return m_processorCount; }
    QString GetLogicalProcessorCount() const { return m_logicalProcessorCount; }
    QString GetProcessorName() const { return m_processorName; }
    // The operating-system name of the store that owns this description.
    QString GetOsName() const;

    void QueryWmi(const platform::IMachineQueries& queries);
    void SetManufacturer(const QString& value);
    void SetModel(const QString& value);

private:
    void ReadSmbiosIds(const platform::IMachineQueries& queries);
    void QueryBaseBoard(const platform::IMachineQueries& queries);
    void QueryComputerSystem(const platform::IMachineQueries& queries);
    void QueryProcessor(const platform::IMachineQueries& queries);

    QString m_manufacturer;
    QString m_model;
    QString m_memory;
    QString m_processorCount = QStringLiteral("0");
    QString m_logicalProcessorCount = QStringLiteral("0");
    QString m_processorName;
    QString m_smbiosManufacturer;
    QString m_smbiosProduct;
    QString m_boardProduct;
    bool m_smbiosRead = false;
    const CDataStore* m_owner = nullptr;
};
