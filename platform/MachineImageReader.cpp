// machine.json as a whole: its top-level members, "format", and a file that cannot be read as one.
#include "platform/MachineImageReader.h"

namespace platform::imagereader
{
namespace
{
// The members each object of the image may have, in the order the messages list them.
constexpr std::array kTopMembers{"format", "description", "os", "classes", "devices", "infs", "failures"};

// The layout of machine.json and machine-state.json this program reads.
constexpr double kFormat = 1;
} // namespace

// "format": the layout of the file; another one than this program's is read as this program's.
void Reader::Format()
{
    const QString readAs = QStringLiteral("the file is read as layout %1").arg(kFormat);
    if (m_json.Peek() != Kind::Number)
    {
        if (m_json.Skip())
            Warning(QStringLiteral("expected the number %1, the layout this program reads; %2")
                        .arg(kFormat)
                        .arg(readAs));
        return;
    }
    double format = 0;
    if (m_json.ReadNumber(format) && format != kFormat)
        Warning(QStringLiteral("layout %1 is not the one this program reads (%2); %3")
                    .arg(format)
                    .arg(kFormat)
                    .arg(readAs));
}

// The problems of a file that cannot be read as a whole replace those of the members read before the fault.
void ReplaceWithFault(QStringList& errors, qsizetype before, const QString& fault)
{
    errors.erase(errors.begin() + before, errors.end());
    errors << fault;
}
} // namespace platform::imagereader

namespace platform
{
using namespace imagereader;

bool ReadMachineJson(JsonReader& json, OsFacts& os, MachineDeviceFacts& devices, QStringList& errors,
                     QStringList* warnings, bool* devicesWhole)
{
    const qsizetype before = errors.size();
    const qsizetype warningsBefore = warnings ? warnings->size() : 0;
    Reader reader(json, errors, warnings);
    QString fault;
    const bool whole = ReadJsonObjectMembers(
        json,
        [&](const QString& name)
        {
            if (reader.Unreadable())
                return; // the rest is only checked for its grammar
            const int member = IndexOf(kTopMembers, name);
            // "classes", "devices" and "infs" say which devices the machine has and which drivers they have
            // installed: what cannot be read there costs the scan devices; so does an unknown member, which
            // may be one of them misspelt
            const Reader::Costly costly(reader, member < 0 || (member >= 3 && member <= 5));
            if (member < 0)
            {
                const Step step(reader.Path(), QString(name));
                reader.Error(QStringLiteral("unknown member (valid: %1)").arg(NameList(kTopMembers)));
                return;
            }
            const Step step(reader.Path(), kTopMembers[static_cast<size_t>(member)]);
            switch (member)
            {
            case 0:
                reader.Format();
                break;
            case 1:
                // "description" says in words what machine the image is, for the people who keep it
                reader.Text();
                break;
            case 2:
                reader.Os(os);
                break;
            case 3:
                reader.List(devices.classes, kMaxClasses, [&] { return reader.Class(); });
                break;
            case 4:
                reader.List(devices.devices, kMaxDevices, [&] { return reader.Device(); });
                break;
            case 5:
                reader.Infs(devices);
                break;
            case 6:
                reader.Failures(devices);
                break;
            }
        },
        &fault);
    if (!whole)
    {
        ReplaceWithFault(errors, before, fault);
        if (warnings)
            warnings->erase(warnings->begin() + warningsBefore, warnings->end());
        return false;
    }
    if (reader.Unreadable())
        return false;
    if (devicesWhole)
        *devicesWhole = !reader.Lost();
    if (warnings)
        CheckDriverKeys(devices, *warnings);
    return true;
}
} // namespace platform
