// Driver download: each outdated device's package is fetched into its package folder, its digest reported to
// the service, and a package the service does not accept is deleted again.
#include "engine/DataManager.h"
#include "engine/DataStore.h"
#include "engine/DriverBackup.h"
#include "engine/DriverFailures.h"
#include "engine/PackageNames.h"

#include "platform/AnsiCodec.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/PrintableText.h"
#include "platform/StreamMd5.h"
#include "platform/StringTable.h"
#include "platform/SystemErrors.h"
#include "platform/TemporaryFiles.h"

#include "clients.pb.h"

#include <QCryptographicHash>
#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <vector>

namespace
{
constexpr int kDownloadFolderMissingId = 757;
constexpr int kExpiredId = 723;

// The heading of the list at the end of a run that did not keep every package, and the reasons.
constexpr int kNotKeptHeadingId = 962;
constexpr int kUnreachableAddressId = 964;
constexpr int kTransferBrokenId = 965;
constexpr int kNotSavedId = 967;
constexpr int kDigestRefusedId = 968;
constexpr int kNoServiceAnswerId = 969;
constexpr int kInvalidOfferId = 970;
constexpr int kAddressExpiredId = 971;
constexpr int kServerErrorId = 999;
constexpr int kUnreadableFileId = 1018;
constexpr int kFolderNotWritableId = 1035;

// The reason a package that could not be written in its folder gives: a full disk, a download folder that
// may not be written, or any other failure to save it.
int PackageWriteReason(int error)
{
    if (error == EACCES || error == EPERM || error == EROFS)
        return kFolderNotWritableId;
    return WriteFailureReason(error);
}

// A status of the 2xx class: the body is the package. Any other final status brought an error page.
bool IsSuccessStatus(long status)
{
    return status >= 200 && status <= 299;
}

// A file whose digest cannot be taken: the window names it with the German reason, standard error with the
// system's own words and code.
void TellUnreadable(const QString& path, int error)
{
    std::fprintf(stderr, "Brenvik Drivers: %s cannot be read: %s (errno %d)\n",
                 path.toLocal8Bit().constData(), platform::SystemErrorWords(error).toLocal8Bit().constData(),
                 error);
    ShowAppMessage(platform::LoadStringRes(kUnreadableFileId) + QLatin1Char('\n') + path + QLatin1Char('\n') +
                       platform::SystemErrorText(error),
                   0);
}

// A real folder, not a symbolic link to somewhere else.
bool IsRealFolder(const QString& path)
{
    return platform::KindOfPath(path, platform::Links::NotFollowed) == platform::PathKind::Folder;
}

} // namespace

int ComputeFileMd5(const QString& path, QString& md5)
{
    const int fd = platform::OpenFileNoFollow(path);
    if (fd < 0)
    {
        const int error = errno;
        TellUnreadable(path, error);
        return error;
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;)
    {
        const qint64 got = platform::ReadFile(fd, buffer.data(), buffer.size());
        if (got < 0)
        {
            const int error = errno;
            platform::CloseFile(fd);
            TellUnreadable(path, error);
            return error;
        }
        if (got == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), got));
    }
    platform::CloseFile(fd);
    md5 = QString::fromLatin1(hash.result().toHex());
    return 0;
}

std::unique_ptr<platform::IDownloadSession> CDataManager::OpenDownloadSession(const QString& agent)
{
    platform::DownloadSessionOptions options;
    options.agent = agent;
    options.connectTimeoutMs = m_downloadConnectTimeoutMs;
    options.lowSpeedSeconds = m_downloadLowSpeedSeconds;
    // the proxy as the settings have it when the session opens
    const StoreSettings settings = m_store.Settings();
    if (settings.proxyEnabled != 0)
    {
        platform::ProxySettings proxy;
        proxy.server = settings.proxyServer;
        proxy.port = settings.proxyPort;
        if (!settings.proxyUserName.isEmpty() && !settings.proxyPassword.isEmpty())
        {
            proxy.userName = settings.proxyUserName;
            proxy.password = settings.proxyPassword;
        }
        options.proxy = proxy;
    }
    return std::make_unique<platform::DownloadSession>(options);
}

bool CDataManager::DownloadUrlToFile(platform::IDownloadSession& session, const QString& address, int fd,
                                     ICallbackHandler* handler, QString* md5, DownloadFailure* failure)
{
    // the digest is computed beside the transfer, over exactly the bytes that went into the file
    std::optional<platform::StreamMd5> digest;
    if (md5)
        digest.emplace();
    int writeError = 0;
    bool stopped = false;
    const platform::FetchResult result = session.Fetch(
        address,
        [&](QByteArrayView chunk) {
            if (!platform::WriteAll(fd, chunk.data(), chunk.size()))
            {
                writeError = errno != 0 ? errno : EIO;
                return false;
            }
            if (digest)
                digest->Add(chunk);
            if (m_cancel.load() != 0)
            {
                stopped = true;
                return false;
            }
            if (handler)
                handler->OnDownloadBytes(static_cast<int>(chunk.size()));
            return true;
        },
        [this] { return m_cancel.load() != 0; });
    if (!result.ok || writeError != 0 || stopped)
    {
        // the digest of a part is never used
        if (failure)
        {
            *failure = DownloadFailure();
            if (writeError != 0)
            {
                failure->reasonId = PackageWriteReason(writeError);
                failure->detail =
                    QStringLiteral("writing the package failed: ") + platform::SystemErrorWords(writeError);
            }
            else if (!stopped && !result.cancelled)
            {
                failure->detail = result.error;
                if (!platform::IsDownloadableUrl(address))
                    failure->reasonId = kInvalidOfferId;
                else if (result.status == 403)
                    failure->reasonId = kAddressExpiredId;
                else if (result.status == 0 && result.bytes == 0)
                    failure->reasonId = kUnreachableAddressId; // no answer came from the address
                else
                    failure->reasonId = kTransferBrokenId;
            }
        }
        return false;
    }
    if (!IsSuccessStatus(result.status))
    {
        // the server answered with an error page: it is no package, and its digest is never reported
        if (failure)
            *failure = {kServerErrorId,
                        QStringLiteral("the server answered with HTTP status %1").arg(result.status),
                        result.status};
        return false;
    }
    if (digest)
    {
        *md5 = digest->Finish();
        // the file holds what was hashed, or the digest is taken from the file itself
        const std::optional<qint64> size = platform::FileSize(fd);
        if (!size || *size != digest->Bytes())
            md5->clear();
    }
    return true;
}

bool CDataManager::ReportDownloadStatus(const QString& md5, const QString& driverId, DownloadFailure* failure)
{
    clientresponse::ClientStatus status;
    clientresponse::DownloadStatus* entry = status.add_download();
    entry->set_driver_checksum(platform::ToAnsiString(md5));
    entry->set_driver_id(platform::ToAnsiString(driverId));

    ServiceRequest post = NewServiceRequest(QStringLiteral("/client_status/"), status.SerializePartialAsString(), 1);
    // a package is kept only when the service answered, and not with "false"
    if (!PostRequest(post) || post.received == 0)
    {
        if (failure)
            *failure = {kNoServiceAnswerId,
                        QStringLiteral("the service did not answer the digest report: ") +
                            (post.error.isEmpty() ? QStringLiteral("an empty reply") : post.error)};
        return false;
    }
    if (post.ReplyText() != "false")
    {
        // what comes with an error status is the server's page: it does not say "false", so the package is
        // kept, but the service may not have taken the report
        if (post.status != 200)
            std::fprintf(
                stderr,
                "Brenvik Drivers: the service answered the digest report of driver %s with HTTP status "
                "%ld; the package is kept\n",
                driverId.toLocal8Bit().constData(), post.status);
        return true;
    }
    if (failure)
        *failure = {kDigestRefusedId, QStringLiteral("the service refused the digest ") + md5};
    return false;
}

bool CDataManager::DownloadDrivers(DeviceMap& devices, ICallbackHandler* handler)
{
    m_cancel.store(0);
    // the folders of the whole run: the settings as they are when it starts
    const StoreSettings settings = m_store.Settings();
    const QString downloadFolder = settings.downloadFolder;
    // missing: it cannot be made (its parent is missing, is no folder or may not be written), or a file
    // stands at its own name
    int error = platform::MakeFolder(downloadFolder, 0700);
    if (error == EEXIST &&
        platform::KindOfPath(downloadFolder, platform::Links::Follow) == platform::PathKind::Folder)
        error = 0;
    if (error != 0)
    {
        std::fprintf(stderr, "Brenvik Drivers: the download folder %s cannot be made: %s\n",
                     downloadFolder.toLocal8Bit().constData(),
                     (error == EEXIST ? QStringLiteral("something else stands at its name")
                                      : platform::SystemErrorWords(error))
                         .toLocal8Bit()
                         .constData());
        ShowAppMessage(platform::LoadStringRes(kDownloadFolderMissingId), 0);
        return false;
    }
    // What downloads that were killed left in the download folder and the package folders goes when this run
    // ends, however it ends: the sweep lists every package folder, which no package of the run waits for. By
    // then this run has renamed or removed each of its own partial packages, and a download that still runs
    // elsewhere holds its own locked.
    const auto sweep = qScopeGuard(
        [&downloadFolder] { platform::RemoveStaleTemporariesBelow(downloadFolder, kPartialPackagePrefix); });
    if (handler)
        handler->OnDownloadStarted(static_cast<int>(devices.size()));
    const std::unique_ptr<platform::IDownloadSession> session = OpenDownloadSession(QStringLiteral("DriverDownload"));
    if (!m_connectivity || !m_connectivity->IsConnected())
    {
        std::fprintf(stderr,
                     "Brenvik Drivers: the machine has no network connection: no package was downloaded\n");
        ShowServerConnectionError(1);
        m_cancel.store(1);
        if (handler)
            handler->OnDownloadFinished();
        return false;
    }

    BackupRunFolders backupFolders(settings.backupFolder);
    // The drivers whose backup or package was not kept, told together in one message at the end of the run
    // (the backups first, as they come first); the technical reason of each goes to standard error at once.
    FailedDrivers notBackedUp = NewBackupFailureList();
    FailedDrivers notKept(kNotKeptHeadingId);
    const auto fail = [&notKept](const CDeviceInfo& device, const DownloadFailure& failure)
    {
        notKept.Add(device.m_name, failure,
                    QStringLiteral("the package of %1 (%2) was not kept: %3")
                        .arg(device.m_name, device.m_downloadUrl, failure.detail));
    };
    for (const auto& [key, device] : devices)
    {
        if (m_cancel.load() != 0)
            break;
        if (!device || device->IsCurrent() || device->m_ignore == 1)
            continue;
        DriverFailure backupFailure;
        if (!BackupDevice(device, handler, &backupFolders, &backupFailure))
            ListBackupFailure(notBackedUp, *device, backupFailure);
        if (m_cancel.load() != 0)
            break;
        if (handler)
            handler->OnDownloadItemStarted(device);
        if (FindDownloadedPackage(device->m_hardwareId, downloadFolder) != 0)
        {
            if (handler)
                handler->OnDownloadItemFinished(device);
            continue;
        }

        const platform::ProbeResult probe = session->Probe(device->m_downloadUrl);
        if (probe.opened && probe.status == 403)
        {
            std::fprintf(
                stderr, "Brenvik Drivers: %s\n",
                platform::PrintableText(
                    QStringLiteral("the package of %1 (%2) was not kept: the server refused the address "
                                   "(403) when it was first opened; the offer has expired, and the run "
                                   "ends without the drivers after it")
                        .arg(device->m_name, device->m_downloadUrl))
                    .toLocal8Bit()
                    .constData());
            ShowAppMessage(platform::LoadStringRes(kExpiredId), 0);
            if (handler)
                handler->OnDownloadFinished();
            TellFailedDrivers({&notBackedUp, &notKept});
            return false;
        }
        if (!probe.opened && probe.lastResponseCode == 403)
        {
            // the address was refused: ask the service for a fresh one for this device alone
            // the query fills a copy; the store's record takes the fresh offer where the pages read it
            const std::unique_ptr<CDeviceInfo> fresh = CopyForQuery(*device);
            DeviceMap one{{fresh->m_hardwareId, fresh.get()}};
            QueryDriverUpdates(one);
            RunStoreChange([&fresh, record = device] { TakeOffer(*record, *fresh); });
        }

        // the service's identifier and address each name one plain entry inside the download folder
        const QString address = device->m_downloadUrl;
        const std::optional<QString> folder = PackageFolder(downloadFolder, device->m_driverId);
        const std::optional<QString> name = PackageFileName(address);
        if (!folder || !name)
        {
            fail(*device,
                 {kInvalidOfferId, QStringLiteral("the driver identifier or the address names no plain "
                                                  "file inside the download folder")});
            continue;
        }
        const int made = platform::MakeFolder(*folder, 0700);
        if (made != 0 && made != EEXIST)
        {
            fail(*device,
                 {PackageWriteReason(made), QStringLiteral("the package folder %1 cannot be made: %2")
                                                .arg(*folder, platform::SystemErrorWords(made))});
            continue;
        }
        // A package folder this download made goes again when its package is not kept, as long as nothing
        // else has come into it; one that was there before stays as it was.
        const auto failInFolder =
            [&fail, &folder, record = device, madeHere = made == 0](const DownloadFailure& failure)
        {
            if (madeHere)
                platform::RemoveEmptyFolder(*folder);
            fail(*record, failure);
        };
        if (!IsRealFolder(*folder))
        {
            fail(*device,
                 {kNotSavedId,
                  QStringLiteral("the package folder %1 cannot be made: something else stands at its name")
                      .arg(*folder)});
            continue;
        }
        // a folder at the package's own name would refuse it only after the transfer and the report
        if (platform::KindOfPath(*folder + QLatin1Char('/') + *name, platform::Links::NotFollowed) ==
            platform::PathKind::Folder)
        {
            fail(*device, {kNotSavedId, QStringLiteral("the package cannot take its name %1 in %2: a folder "
                                                       "stands at that name")
                                            .arg(*name, *folder)});
            continue;
        }
        // The package is written under a temporary name and takes its own name only once the service has
        // accepted its digest: a download that is stopped, fails or is killed never looks like a package.
        const int folderFd = platform::OpenFolderNoFollow(*folder);
        if (folderFd < 0)
        {
            const int error = errno;
            failInFolder({PackageWriteReason(error),
                          QStringLiteral("%1: %2").arg(*folder, platform::SystemErrorWords(error))});
            continue;
        }
        QByteArray temporary;
        const int fd = platform::CreateTemporaryAt(folderFd, kPartialPackagePrefix, &temporary);
        if (fd < 0)
        {
            const int error = errno;
            platform::CloseFile(folderFd);
            failInFolder({PackageWriteReason(error), QStringLiteral("a file in %1 cannot be made: %2")
                                                         .arg(*folder, platform::SystemErrorWords(error))});
            continue;
        }
        QString md5;
        DownloadFailure failure;
        if (!DownloadUrlToFile(*session, address, fd, handler, &md5, &failure))
        {
            platform::DiscardTemporaryAt(folderFd, fd, temporary); // nothing half-written is kept
            platform::CloseFile(folderFd);
            failInFolder(failure);
            continue;
        }

        const QString partialPath = *folder + QLatin1Char('/') + QFile::decodeName(temporary);
        bool verified = !md5.isEmpty() || ComputeFileMd5(partialPath, md5) == 0;
        if (!verified)
            failure = {kNotSavedId, QStringLiteral("the digest of %1 cannot be computed").arg(partialPath)};
        verified = verified && ReportDownloadStatus(md5, device->m_driverId, &failure);
        if (verified)
        {
            verified = platform::CommitTemporaryAt(folderFd, fd, temporary, QFile::encodeName(*name), false);
            if (!verified)
            {
                const int error = errno;
                failure = {PackageWriteReason(error),
                           QStringLiteral("the package cannot take its name %1 in %2: %3")
                               .arg(*name, *folder, platform::SystemErrorWords(error))};
            }
        }
        else
        {
            platform::DiscardTemporaryAt(folderFd, fd, temporary);
        }
        platform::CloseFile(folderFd);
        if (!verified)
            failInFolder(failure); // nothing unverified is kept for installation
        if (handler)
            handler->OnDownloadItemFinished(device);
    }
    if (handler)
        handler->OnDownloadFinished();
    TellFailedDrivers({&notBackedUp, &notKept});
    return m_cancel.load() == 0;
}
