// The client version check: does the service know a newer version of the program?
#include "engine/DataManager.h"
#include "engine/DataStore.h"
#include "engine/FileVersionInfo.h"
#include "engine/ReplyDecoding.h"
#include "engine/VersionResource.h"

#include "platform/AnsiCodec.h"
#include "platform/StringTable.h"

#include "version.pb.h"

#include <cstdio>

namespace
{
constexpr int kUpdateAnnouncementId = 663;

std::string Decimal(quint32 part)
{
    return std::to_string(part & 0xFFFFu);
}
} // namespace

QString ReplaceTwoPlaceholders(const QString& text, const QString& first, const QString& second)
{
    QString out = text;
    qsizetype from = 0;
    for (const QString* value : {&first, &second})
    {
        const qsizetype at = out.indexOf(QLatin1String("%s"), from);
        if (at < 0)
            break;
        out.replace(at, 2, *value);
        from = at + value->size();
    }
    return out;
}

QString CDataManager::CheckClientVersion()
{
    CFileVersionInfo info;
    const QString program = m_modulePath.isEmpty() ? versionres::RunningModulePath() : m_modulePath;
    if (info.Create(program) == 0)
        std::fprintf(stderr,
                     "Brenvik Drivers: the program's version cannot be read from %s; the version check sends "
                     "0.0.0.0\n",
                     program.toLocal8Bit().constData());
    const versionres::FixedFileInfo& fixed = info.FixedInfo(); // all zero when it could not be read

    ::version::ClientVersion request;
    request.set_version_major(Decimal(fixed.productVersionMS >> 16));
    request.set_version_minor(Decimal(fixed.productVersionMS));
    request.set_version_vminor(Decimal(fixed.productVersionLS >> 16));
    request.set_version_vbuild(Decimal(fixed.productVersionLS));

    // a failed check shows nothing in the window; standard error says why
    ServiceRequest post = NewServiceRequest(QStringLiteral("/client_version/") + QStringLiteral("brenvik/"),
                                            request.SerializePartialAsString(), 0);
    if (!PostRequest(post))
    {
        std::fprintf(stderr, "Brenvik Drivers: the version check could not ask the driver service: %s\n",
                     post.error.toLocal8Bit().constData());
        return QString();
    }
    // what comes with an error status is the server's page, never the service's word on a version
    if (post.status != 200)
    {
        std::fprintf(stderr,
                     "Brenvik Drivers: the version check was answered with HTTP status %ld; no version is "
                     "announced\n",
                     post.status);
        return QString();
    }

    if (post.ReplyText().compare("false", Qt::CaseInsensitive) == 0)
        return QString();

    bool complete = true;
    const std::optional<std::pair<QString, QString>> newer =
        servicereply::NewerVersion(post.reply.constData(), static_cast<int>(post.received), &complete);
    // a reply read only in part: what came before the damage counts, and standard error says so
    if (!complete || post.cut)
        std::fprintf(
            stderr,
            "Brenvik Drivers: the reply to the version check (%lld bytes) is cut or damaged and could "
            "not be read whole; %s\n",
            static_cast<long long>(post.received),
            newer ? "the version read before the damage is announced" : "no version is announced");
    if (!newer)
        return QString();
    return ReplaceTwoPlaceholders(platform::LoadStringRes(kUpdateAnnouncementId), newer->first, newer->second);
}
