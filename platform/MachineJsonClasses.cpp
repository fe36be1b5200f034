// machine.json's "classes": each setup class's GUID, name, description, image and installer key.
#include "platform/MachineImageReader.h"

namespace platform::imagereader
{
namespace
{
constexpr std::array kClassMembers{"guid",         "name",     "description",   "image",
                                   "installerKey", "cmResult", "presentDevices"};
} // namespace

std::optional<ClassFacts> Reader::Class()
{
    if (m_json.Peek() != Kind::Object)
    {
        Wrong(QStringLiteral("expected a class object; left out"));
        return std::nullopt;
    }
    ClassFacts facts;
    bool hasGuid = false;
    bool guidGiven = false;
    bool installerKey = true;
    std::optional<RegistryValue> description;
    Members(kClassMembers,
            [&](int member)
            {
                // the GUID and the name decide which devices the class has and whether the scan looks for
                // devices without a class; its description, picture and answers (whose defaults give the
                // class) keep their defaults
                const Costly costly(*this, m_costly && member <= 1);
                switch (member)
                {
                case 0:
                    guidGiven = true;
                    if (std::optional<QUuid> guid = Guid())
                    {
                        facts.guid = *guid;
                        hasGuid = true;
                    }
                    else
                        hasGuid = false;
                    break;
                case 1:
                    if (m_json.Peek() == Kind::Null)
                        m_json.ReadNull();
                    else
                        facts.name = Text();
                    break;
                case 2:
                    description = Value();
                    break;
                case 3:
                    if (m_json.Peek() == Kind::Null)
                        m_json.ReadNull();
                    else if (std::optional<quint64> index = Unsigned(0x7FFFFFFF))
                        facts.image = static_cast<int>(*index);
                    break;
                case 4:
                    Bool(installerKey);
                    break;
                case 5:
                    facts.cmResult = static_cast<quint32>(Unsigned(0xFFFFFFFFu).value_or(kCmSuccess));
                    break;
                case 6:
                    Bool(facts.presentDevices);
                    break;
                }
            });
    if (!hasGuid)
    {
        if (!guidGiven)
        {
            const Step step(m_path, "guid");
            Error(QStringLiteral("expected a GUID such as \"{4d36e968-e325-11ce-bfc1-08002be10318}\""));
        }
        Error(QStringLiteral("a class without a GUID is left out"));
        return std::nullopt;
    }
    if (installerKey)
    {
        RegistryKey key;
        if (description)
            key.Set(QString(), *description);
        facts.installerKey = std::move(key);
    }
    return facts;
}
} // namespace platform::imagereader
