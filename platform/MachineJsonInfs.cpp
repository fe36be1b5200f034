// machine.json's "infs": the drivers each INF file offers, by file name.
#include "platform/MachineImageReader.h"

#include <algorithm>

namespace platform::imagereader
{
namespace
{
constexpr std::array kInfMembers{"drivers"};
} // namespace

void Reader::Infs(MachineDeviceFacts& facts)
{
    if (m_json.Peek() != Kind::Object)
    {
        Wrong(QStringLiteral("expected an object of INF file names"));
        return;
    }
    facts.infs.clear();
    qsizetype count = 0;
    if (!m_json.EnterObject())
        return;
    while (m_json.NextMember(m_name))
    {
        if (++count > kMaxInfs)
        {
            Cut(QStringLiteral("more than %1 INF files; the rest is left out").arg(kMaxInfs));
            m_json.SkipRest();
            return;
        }
        const QString name = m_name;
        const Step step(m_path, name);
        if (name.isEmpty() || name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char('/')))
        {
            Wrong(QStringLiteral("expected a plain INF file name such as \"oem12.inf\"; left out"));
            continue;
        }
        if (m_json.Peek() != Kind::Object)
        {
            Wrong(QStringLiteral("expected an object with \"drivers\""));
            continue;
        }
        std::vector<DriverEntry> drivers;
        Members(kInfMembers, [&](int) { drivers = DriverList(QStringLiteral("C:\\Windows\\INF\\") + name); });
        // a name met again replaces the earlier entry
        const auto same = std::find_if(facts.infs.begin(), facts.infs.end(),
                                       [&](const auto& inf) { return inf.first == name; });
        if (same != facts.infs.end())
            same->second = std::move(drivers);
        else
            facts.infs.emplace_back(name, std::move(drivers));
    }
}
} // namespace platform::imagereader
