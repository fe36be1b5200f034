#pragma once
// The reference driver service: a small stand-in for the driver-database web service, served on 127.0.0.1
// over HTTP or HTTPS, for tests (in-process) and for running the program against it (the driver-service
// tool).
//
// It answers from a catalog (see README.md in this folder for the JSON format):
//   POST /newupdates/              a halvane::Drivers device list -> a Drivers reply with one offer per
//   device
//                                  whose hardware identifier is a catalog key (exact, case-sensitive); a body
//                                  that does not decode as a complete Drivers message -> "error"
//   POST /client_status/           a clientresponse::ClientStatus report -> "true", or "false" when a
//   reported
//                                  driver is marked rejected, unknown, or its checksum is not the MD5 of its
//                                  package file; a body that does not decode or holds no entry -> "error"
//   POST /client_version/brenvik/  a version::ClientVersion -> "false" when that version is not older than
//   the
//                                  catalog's latest version, else a ClientVersion naming the latest version
//   GET, HEAD /packages/<name>     the package file; 403 for a package of an expired entry; 404 for a name
//   that
//                                  is not one plain file name or names no regular file in the packages folder
// Other paths answer 404, other methods on these paths 405.
#include <QJsonObject>
#include <QString>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/httpserver/LoopbackServer.h"

namespace driverservice
{
struct CatalogEntry
{
    std::string driverId;
    std::string date;    // "2024-05-01"
    std::string version; // "31.0.101.4502"
    std::string package; // a plain file name in the packages folder; may be empty when url is given
    std::optional<std::string> size; // offered as driver_size instead of the package file's size
    std::optional<std::string> url;  // offered as download_url instead of the service's own address
    bool expired = false;            // downloads of the package answer 403
    bool rejected = false;           // the status report of this driver is answered "false"
};

struct Catalog
{
    std::optional<std::array<std::uint64_t, 4>> latestVersion; // nothing: every version check says "false"
    std::map<std::string, CatalogEntry> drivers;               // by hardware identifier

    // Reads the catalog's JSON form. Unknown keys, wrong types, a malformed version, a package that is not
    // one plain file name, or entries that share a driver identifier but differ in package or rejection are
    // errors: nothing is returned and *error says what is wrong.
    static std::optional<Catalog> FromJson(const QJsonObject& json, QString* error = nullptr);
    // Reads and parses a catalog file.
    static std::optional<Catalog> Load(const QString& file, QString* error = nullptr);
};

// One entry of a status report, as received.
struct StatusReport
{
    std::string driverId;
    std::string checksum;
    bool accepted = false; // what the service answered for it
};

struct ListenOptions
{
    std::uint16_t port = 0; // 0: an ephemeral port
    // HTTPS when both are set (PEM files).
    std::string certificateFile;
    std::string keyFile;
};

class DriverService
{
public:
    DriverService(Catalog catalog, QString packagesFolder);
    // A catalog in its JSON form; when it does not parse, Start fails with the reason in Error().
    DriverService(const QJsonObject& catalog, QString packagesFolder);
    ~DriverService();
    DriverService(const DriverService&) = delete;
    DriverService& operator=(const DriverService&) = delete;

    // Starts listening on 127.0.0.1; returns the port, or 0 on failure (reason in Error()). A running service
    // is stopped first.
    std::uint16_t Start(const ListenOptions& options = {});
    // Stops listening and waits for every connection to close. Idempotent.
    void Stop();
    bool Running() const;
    std::uint16_t Port() const;
    // "http://127.0.0.1:<port>" or https; empty when not running.
    std::string BaseUrl() const;
    const std::string& Error() const { return m_error; }

    // Replaces the catalog; requests from then on are answered from the new one.
    void SetCatalog(Catalog catalog);
    // Called with one line per answered request ("GET /packages/x -> 200"); set before Start.
    void SetLog(std::function<void(const std::string&)> log);
    // Holds every answer to an update query back by delay (a slow service); Stop ends the wait.
    void SetUpdateDelay(std::chrono::milliseconds delay);
    // Answers every update query received so far that is held back, at once (the delay stays for those that
    // come later).
    void ReleaseHeld();

    // Every request received, in order of arrival, and every status report entry; kept across Stop and Start.
    std::vector<loophttp::Request> Requests() const;
    std::vector<StatusReport> Reports() const;
    void ClearRecords();

private:
    loophttp::Response Handle(const loophttp::Request& request);
    loophttp::Response NewUpdates(const Catalog& catalog, const std::string& body);
    loophttp::Response ClientStatus(const Catalog& catalog, const std::string& body);
    loophttp::Response ClientVersion(const Catalog& catalog, const std::string& body);
    loophttp::Response Package(const Catalog& catalog, const std::string& name);
    QString PackagePath(const std::string& name) const;

    std::shared_ptr<const Catalog> m_catalog;
    QString m_packagesFolder;
    std::string m_error;
    std::string m_catalogError; // set when the JSON catalog did not parse
    std::function<void(const std::string&)> m_log;
    std::unique_ptr<loophttp::Server> m_server;
    std::string m_baseUrl;

    mutable std::mutex m_mutex; // guards the catalog pointer, the records, the delay and the stop flag
    std::condition_variable m_stopped;
    bool m_stopping = false;
    std::uint64_t m_releases = 0; // how many times ReleaseHeld was called
    std::chrono::milliseconds m_updateDelay{0};
    std::vector<loophttp::Request> m_requests;
    std::vector<StatusReport> m_reports;
};

// The MD5 digest of a file's bytes as 32 lower-case hexadecimal digits; nothing when it cannot be read.
std::optional<std::string> FileMd5(const QString& path);
// Whether text is one plain file name: not empty, not "." or "..", no "/", "\", ":", NUL or control
// character.
bool IsPlainFileName(const std::string& text);
} // namespace driverservice
