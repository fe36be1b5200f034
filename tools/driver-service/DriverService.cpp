#include "tools/driver-service/DriverService.h"

#include "platform/StrictJson.h"

#include "clients.pb.h"
#include "drivers.pb.h"
#include "version.pb.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonValue>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>

namespace driverservice
{
namespace
{
const char* const kNewUpdates = "/newupdates/";
const char* const kClientStatus = "/client_status/";
const char* const kClientVersion = "/client_version/brenvik/";
const std::string kPackages = "/packages/";

std::string Utf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool Fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// A decimal number of at most nine digits (the program's version parts are 16-bit numbers).
std::optional<std::uint64_t> Decimal(const std::string& text)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoull(text);
}

// "1.2" or "1.2.0.0": one to four dot-separated decimal parts, the missing ones 0.
std::optional<std::array<std::uint64_t, 4>> ParseVersion(const std::string& text)
{
    std::array<std::uint64_t, 4> parts{};
    std::size_t start = 0;
    for (std::size_t index = 0;; ++index)
    {
        const std::size_t dot = text.find('.', start);
        const std::optional<std::uint64_t> part = Decimal(text.substr(start, dot - start));
        if (index >= parts.size() || !part)
            return std::nullopt;
        parts[index] = *part;
        if (dot == std::string::npos)
            return parts;
        start = dot + 1;
    }
}

bool ReadText(const QJsonObject& object, const QString& key, std::string& out, const QString& where,
              QString* error)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return true;
    if (!value.isString())
        return Fail(error, QStringLiteral("%1: \"%2\" must be a text").arg(where, key));
    out = Utf8(value.toString());
    return true;
}

bool ReadFlag(const QJsonObject& object, const QString& key, bool& out, const QString& where, QString* error)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return true;
    if (!value.isBool())
        return Fail(error, QStringLiteral("%1: \"%2\" must be true or false").arg(where, key));
    out = value.toBool();
    return true;
}

bool OnlyKnownKeys(const QJsonObject& object, const QSet<QString>& known, const QString& where,
                   QString* error)
{
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!known.contains(it.key()))
            return Fail(error, QStringLiteral("%1: unknown key \"%2\"").arg(where, it.key()));
    return true;
}

std::optional<CatalogEntry> ReadEntry(const QString& hardwareId, const QJsonValue& value, QString* error)
{
    const QString where = QStringLiteral("drivers[\"%1\"]").arg(hardwareId);
    if (!value.isObject())
    {
        Fail(error, where + QStringLiteral(": must be an object"));
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    static const QSet<QString> known = {QStringLiteral("driverId"), QStringLiteral("date"),
                                        QStringLiteral("version"),  QStringLiteral("package"),
                                        QStringLiteral("size"),     QStringLiteral("url"),
                                        QStringLiteral("expired"),  QStringLiteral("rejected")};
    CatalogEntry entry;
    std::string size;
    std::string url;
    if (!OnlyKnownKeys(object, known, where, error) ||
        !ReadText(object, QStringLiteral("driverId"), entry.driverId, where, error) ||
        !ReadText(object, QStringLiteral("date"), entry.date, where, error) ||
        !ReadText(object, QStringLiteral("version"), entry.version, where, error) ||
        !ReadText(object, QStringLiteral("package"), entry.package, where, error) ||
        !ReadText(object, QStringLiteral("size"), size, where, error) ||
        !ReadText(object, QStringLiteral("url"), url, where, error) ||
        !ReadFlag(object, QStringLiteral("expired"), entry.expired, where, error) ||
        !ReadFlag(object, QStringLiteral("rejected"), entry.rejected, where, error))
        return std::nullopt;
    if (object.contains(QStringLiteral("size")))
        entry.size = size;
    if (object.contains(QStringLiteral("url")))
        entry.url = url;
    if (object.contains(QStringLiteral("package")) && !IsPlainFileName(entry.package))
    {
        Fail(error, where + QStringLiteral(": \"package\" must be one plain file name"));
        return std::nullopt;
    }
    return entry;
}

// The path of a request target without query or fragment; an absolute URI (proxy form) gives its path.
std::string TargetPath(const std::string& target)
{
    std::string path = target;
    for (const char* scheme : {"http://", "https://"})
    {
        const std::size_t length = std::char_traits<char>::length(scheme);
        if (path.size() >= length &&
            std::equal(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(length), scheme,
                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
        {
            const std::size_t slash = path.find('/', length);
            path = slash == std::string::npos ? std::string("/") : path.substr(slash);
            break;
        }
    }
    return path.substr(0, path.find_first_of("?#"));
}

loophttp::Response Text(int status, std::string body)
{
    return loophttp::Response(status, std::move(body));
}

loophttp::Response NotAllowed(const char* allow)
{
    loophttp::Response response(405, std::string());
    response.headers.push_back({"Allow", allow});
    return response;
}
} // namespace

bool IsPlainFileName(const std::string& text)
{
    if (text.empty() || text == "." || text == "..")
        return false;
    return std::none_of(text.begin(), text.end(),
                        [](char c)
                        {
                            const auto byte = static_cast<unsigned char>(c);
                            return c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F;
                        });
}

std::optional<std::string> FileMd5Uncached(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file))
        return std::nullopt;
    const QByteArray hex = hash.result().toHex();
    return std::string(hex.constData(), static_cast<std::size_t>(hex.size()));
}

// Packages are checked on every report; their digests are kept while size and time stay the same.
std::optional<std::string> FileMd5(const QString& path)
{
    static std::mutex mutex;
    static std::map<QString, std::tuple<qint64, QDateTime, std::string>> known;
    const QFileInfo info(path);
    {
        std::lock_guard lock(mutex);
        const auto it = known.find(path);
        if (it != known.end() && std::get<0>(it->second) == info.size() &&
            std::get<1>(it->second) == info.lastModified())
            return std::get<2>(it->second);
    }
    const std::optional<std::string> md5 = FileMd5Uncached(path);
    if (md5)
    {
        std::lock_guard lock(mutex);
        known[path] = {info.size(), info.lastModified(), *md5};
    }
    return md5;
}

std::optional<Catalog> Catalog::FromJson(const QJsonObject& json, QString* error)
{
    static const QSet<QString> known = {QStringLiteral("latestVersion"), QStringLiteral("drivers")};
    if (!OnlyKnownKeys(json, known, QStringLiteral("catalog"), error))
        return std::nullopt;

    Catalog catalog;
    const QJsonValue latest = json.value(QStringLiteral("latestVersion"));
    if (!latest.isUndefined())
    {
        if (!latest.isString() || !(catalog.latestVersion = ParseVersion(Utf8(latest.toString()))))
        {
            Fail(error, QStringLiteral("\"latestVersion\" must be a version text such as \"1.2.0.0\""));
            return std::nullopt;
        }
    }

    const QJsonValue drivers = json.value(QStringLiteral("drivers"));
    if (!drivers.isUndefined() && !drivers.isObject())
    {
        Fail(error, QStringLiteral("\"drivers\" must be an object keyed by hardware identifier"));
        return std::nullopt;
    }
    const QJsonObject entries = drivers.toObject();
    std::map<std::string, const CatalogEntry*> byDriverId;
    for (auto it = entries.begin(); it != entries.end(); ++it)
    {
        std::optional<CatalogEntry> entry = ReadEntry(it.key(), it.value(), error);
        if (!entry)
            return std::nullopt;
        const CatalogEntry& stored = catalog.drivers[Utf8(it.key())] = std::move(*entry);
        // The status report names a driver only by its identifier: entries sharing one must agree.
        const auto [other, fresh] = byDriverId.emplace(stored.driverId, &stored);
        if (!fresh &&
            (other->second->package != stored.package || other->second->rejected != stored.rejected))
        {
            Fail(error, QStringLiteral("driver id \"%1\" is used with different packages or rejection marks")
                            .arg(FromUtf8(stored.driverId)));
            return std::nullopt;
        }
    }
    return catalog;
}

std::optional<Catalog> Catalog::Load(const QString& file, QString* error)
{
    // strict JSON: a single backslash in "PCI\VEN_..." is an error with its line and column, never dropped
    constexpr qint64 kMaxCatalogFile = 64 * 1024 * 1024;
    const std::optional<QJsonObject> document = platform::ReadJsonObjectFile(file, kMaxCatalogFile, error);
    if (!document)
        return std::nullopt;
    QString reason;
    std::optional<Catalog> catalog = FromJson(*document, &reason);
    if (!catalog)
        Fail(error, QStringLiteral("%1: %2").arg(file, reason));
    return catalog;
}

DriverService::DriverService(Catalog catalog, QString packagesFolder)
    : m_catalog(std::make_shared<const Catalog>(std::move(catalog))),
      m_packagesFolder(std::move(packagesFolder))
{
}

DriverService::DriverService(const QJsonObject& catalog, QString packagesFolder)
    : m_packagesFolder(std::move(packagesFolder))
{
    QString error;
    std::optional<Catalog> parsed = Catalog::FromJson(catalog, &error);
    if (parsed)
        m_catalog = std::make_shared<const Catalog>(std::move(*parsed));
    else
        m_catalogError = "catalog: " + Utf8(error);
}

DriverService::~DriverService()
{
    Stop();
}

std::uint16_t DriverService::Start(const ListenOptions& options)
{
    Stop();
    m_error.clear();
    if (!m_catalogError.empty())
    {
        m_error = m_catalogError;
        return 0;
    }
    loophttp::ServerOptions serverOptions;
    serverOptions.port = options.port;
    serverOptions.certificateFile = options.certificateFile;
    serverOptions.keyFile = options.keyFile;
    auto server = std::make_unique<loophttp::Server>(
        [this](const loophttp::Request& request) { return Handle(request); }, serverOptions);
    if (!server->Ok())
    {
        m_error = server->Error();
        return 0;
    }
    {
        std::lock_guard lock(m_mutex);
        m_baseUrl = server->BaseUrl();
    }
    m_server = std::move(server);
    return m_server->Port();
}

void DriverService::Stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stopped.notify_all();
    if (m_server)
        m_server->Stop(); // joins every connection thread: no handler runs after this
    m_server.reset();
    std::lock_guard lock(m_mutex);
    m_baseUrl.clear();
    m_stopping = false;
}

void DriverService::SetUpdateDelay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(m_mutex);
    m_updateDelay = delay;
}

void DriverService::ReleaseHeld()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_releases;
    }
    m_stopped.notify_all();
}

bool DriverService::Running() const
{
    return m_server != nullptr;
}

std::uint16_t DriverService::Port() const
{
    return m_server ? m_server->Port() : 0;
}

std::string DriverService::BaseUrl() const
{
    std::lock_guard lock(m_mutex);
    return m_baseUrl;
}

void DriverService::SetCatalog(Catalog catalog)
{
    auto replacement = std::make_shared<const Catalog>(std::move(catalog));
    std::lock_guard lock(m_mutex);
    m_catalog = std::move(replacement);
    m_catalogError.clear();
}

void DriverService::SetLog(std::function<void(const std::string&)> log)
{
    m_log = std::move(log);
}

std::vector<loophttp::Request> DriverService::Requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<StatusReport> DriverService::Reports() const
{
    std::lock_guard lock(m_mutex);
    return m_reports;
}

void DriverService::ClearRecords()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
    m_reports.clear();
}

loophttp::Response DriverService::Handle(const loophttp::Request& request)
{
    std::shared_ptr<const Catalog> catalog;
    std::uint64_t releasesBefore = 0; // a release from now on lets this request's answer go
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
        catalog = m_catalog;
        releasesBefore = m_releases;
    }

    const std::string path = TargetPath(request.target);
    const bool post = request.method == "POST";
    loophttp::Response response(404, std::string());
    if (path == kNewUpdates || path == kClientStatus || path == kClientVersion)
    {
        if (!post)
            response = NotAllowed("POST");
        else if (path == kNewUpdates)
        {
            std::unique_lock lock(m_mutex);
            const std::chrono::milliseconds delay = m_updateDelay;
            if (delay.count() > 0 && m_log)
                m_log(request.method + " " + request.target + " held back " + std::to_string(delay.count()) +
                      " ms");
            m_stopped.wait_for(lock, delay, [&] { return m_stopping || m_releases != releasesBefore; });
            lock.unlock();
            response = NewUpdates(*catalog, request.body);
        }
        else if (path == kClientStatus)
            response = ClientStatus(*catalog, request.body);
        else
            response = ClientVersion(*catalog, request.body);
    }
    else if (path.compare(0, kPackages.size(), kPackages) == 0)
    {
        if (request.method != "GET" && request.method != "HEAD")
            response = NotAllowed("GET, HEAD");
        else
            response = Package(*catalog, path.substr(kPackages.size()));
    }

    if (m_log)
        m_log(request.method + " " + request.target + " -> " + std::to_string(response.status));
    return response;
}

loophttp::Response DriverService::NewUpdates(const Catalog& catalog, const std::string& body)
{
    halvane::Drivers devices;
    if (!devices.ParsePartialFromString(body) || !devices.IsInitialized())
        return Text(200, "error");

    const std::string base = BaseUrl();
    halvane::Drivers offers;
    for (const halvane::DeviceDriver& device : devices.driver())
    {
        const auto found = catalog.drivers.find(device.hardware_id());
        if (found == catalog.drivers.end())
            continue;
        const CatalogEntry& entry = found->second;
        halvane::DeviceDriver* offer = offers.add_driver();
        offer->set_hardware_id(found->first);
        offer->set_driver_date(entry.date);
        offer->set_driver_version(entry.version);
        if (entry.url)
            offer->set_download_url(*entry.url);
        else if (!entry.package.empty())
            offer->set_download_url(base + kPackages +
                                    QUrl::toPercentEncoding(FromUtf8(entry.package)).toStdString());
        else
            offer->set_download_url(std::string());
        if (entry.size)
        {
            offer->set_driver_size(*entry.size);
        }
        else
        {
            // the program reads a plain size as kilobytes: a package's size is rounded up to whole ones
            const QFileInfo file(PackagePath(entry.package));
            offer->set_driver_size(!entry.package.empty() && file.isFile()
                                       ? std::to_string((file.size() + 1023) / 1024)
                                       : std::string());
        }
        offer->set_driver_id(entry.driverId);
    }
    return Text(200, offers.SerializeAsString());
}

loophttp::Response DriverService::ClientStatus(const Catalog& catalog, const std::string& body)
{
    clientresponse::ClientStatus status;
    if (!status.ParsePartialFromString(body) || !status.IsInitialized() || status.download_size() == 0)
        return Text(200, "error");

    bool accepted = true;
    std::vector<StatusReport> reports;
    for (const clientresponse::DownloadStatus& download : status.download())
    {
        const auto entry =
            std::find_if(catalog.drivers.begin(), catalog.drivers.end(),
                         [&](const auto& item) { return item.second.driverId == download.driver_id(); });
        bool ok = false;
        if (entry != catalog.drivers.end() && !entry->second.rejected)
        {
            // An entry without a package file of ours (an outside address) cannot be checked: any digest
            // goes.
            ok = entry->second.package.empty() ||
                 FileMd5(PackagePath(entry->second.package)) == download.driver_checksum();
        }
        reports.push_back({download.driver_id(), download.driver_checksum(), ok});
        accepted = accepted && ok;
    }
    {
        std::lock_guard lock(m_mutex);
        m_reports.insert(m_reports.end(), reports.begin(), reports.end());
    }
    return Text(200, accepted ? "true" : "false");
}

loophttp::Response DriverService::ClientVersion(const Catalog& catalog, const std::string& body)
{
    version::ClientVersion request;
    if (!request.ParsePartialFromString(body) || !request.IsInitialized())
        return Text(200, "error");

    std::array<std::uint64_t, 4> client{};
    const std::string* texts[] = {&request.version_major(), &request.version_minor(),
                                  &request.version_vminor(), &request.version_vbuild()};
    const bool present[] = {true, true, request.has_version_vminor(), request.has_version_vbuild()};
    for (std::size_t i = 0; i < client.size(); ++i)
    {
        if (!present[i])
            continue; // an absent lower part counts as 0
        const std::optional<std::uint64_t> part = Decimal(*texts[i]);
        if (!part)
            return Text(200, "error");
        client[i] = *part;
    }

    if (!catalog.latestVersion || !(client < *catalog.latestVersion))
        return Text(200, "false");
    const std::array<std::uint64_t, 4>& latest = *catalog.latestVersion;
    version::ClientVersion reply;
    reply.set_version_major(std::to_string(latest[0]));
    reply.set_version_minor(std::to_string(latest[1]));
    reply.set_version_vminor(std::to_string(latest[2]));
    reply.set_version_vbuild(std::to_string(latest[3]));
    return Text(200, reply.SerializeAsString());
}

loophttp::Response DriverService::Package(const Catalog& catalog, const std::string& encodedName)
{
    const QByteArray decoded = QByteArray::fromPercentEncoding(
        QByteArray(encodedName.data(), static_cast<qsizetype>(encodedName.size())));
    const std::string name(decoded.constData(), static_cast<std::size_t>(decoded.size()));
    if (!IsPlainFileName(name))
        return Text(404, "not found");

    const bool expired =
        std::any_of(catalog.drivers.begin(), catalog.drivers.end(),
                    [&](const auto& item) { return item.second.expired && item.second.package == name; });
    if (expired)
        return Text(403, "expired");

    // Only a regular file right in the packages folder, never through a symbolic link.
    const QString path = PackagePath(name);
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile())
        return Text(404, "not found");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Text(404, "not found");
    loophttp::Response response(200, std::string());
    response.bodyFile = QFile::encodeName(path).toStdString(); // streamed: packages may be large
    response.headers.push_back({"Content-Type", "application/octet-stream"});
    return response;
}

QString DriverService::PackagePath(const std::string& name) const
{
    return m_packagesFolder + QLatin1Char('/') + FromUtf8(name);
}
} // namespace driverservice
