// The drivers a run could not finish: listed once at its end, the technical reasons on standard error.
#include "engine/DriverFailures.h"

#include "engine/EngineHooks.h"
#include "platform/PrintableText.h"
#include "platform/StringTable.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace
{
constexpr int kMoreDriversId = 963; // "… und %d weitere Treiber"
constexpr int kDiskFullId = 966;
constexpr int kNotSavedId = 967;
constexpr size_t kMaxListedDrivers = 15;
} // namespace

int WriteFailureReason(int error, int otherwiseId)
{
    if (error == ENOSPC || error == EDQUOT || error == EFBIG)
        return kDiskFullId;
    return otherwiseId != 0 ? otherwiseId : kNotSavedId;
}

void FailedDrivers::Add(const QString& name, const DriverFailure& failure, const QString& line)
{
    if (failure.reasonId == 0)
        return;
    // the line names the driver and its address, which the machine image and the service gave: one line
    std::fprintf(stderr, "Brenvik Drivers: %s\n", platform::PrintableText(line).toLocal8Bit().constData());
    QString reason = platform::LoadStringRes(failure.reasonId);
    if (failure.httpStatus != 0)
        reason.replace(QLatin1String("%d"), QString::number(failure.httpStatus));
    m_entries.push_back({name, reason});
}

QString FailedDrivers::Text() const
{
    if (m_entries.empty())
        return QString();
    QString text = platform::LoadStringRes(m_headingId);
    const size_t listed = std::min(m_entries.size(), kMaxListedDrivers);
    for (size_t i = 0; i < listed; ++i)
        text += QLatin1Char('\n') + m_entries[i].name + QStringLiteral(": ") + m_entries[i].reason;
    if (m_entries.size() > listed)
    {
        QString more = platform::LoadStringRes(kMoreDriversId);
        more.replace(QLatin1String("%d"), QString::number(m_entries.size() - listed));
        text += QLatin1Char('\n') + more;
    }
    return text;
}

void TellFailedDrivers(std::initializer_list<const FailedDrivers*> lists)
{
    QString text;
    for (const FailedDrivers* list : lists)
    {
        if (list->Empty())
            continue;
        if (!text.isEmpty())
            text += QStringLiteral("\n\n");
        text += list->Text();
    }
    if (!text.isEmpty())
        ShowAppMessage(text, 0);
}
