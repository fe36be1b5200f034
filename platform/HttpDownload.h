#pragma once
// Driver downloads over libcurl: a session holding the agent and the proxy of one download run, a probe of an
// address (the response head only) and a streamed fetch of its body.
//
// Addresses come from the web service and are outside input. Only "http://" and "https://" addresses (the
// scheme in any case, no control characters) are requested; anything else fails without a request. Redirects
// are followed, at most 10 in a row, and only to http and https addresses: a redirect to another scheme fails
// the request. Spaces and characters outside ASCII in an address are percent-encoded (UTF-8).
//
// What goes out: "GET <path> HTTP/1.1" with Host, User-Agent (the session's agent) and "Accept: */*", nothing
// else. Through a proxy, plain HTTP goes with the absolute URI and HTTPS through a CONNECT tunnel, with
// Proxy-Authorization (Basic) only when both the proxy user name and the password are set. TLS peers are
// always verified; BRENVIK_CA_FILE adds a CA as for service requests.
//
// Time-outs: connecting (TCP, proxy tunnel, TLS handshake) must finish within connectTimeoutMs, and a request
// during which fewer than lowSpeedBytes bytes arrive in lowSpeedSeconds seconds (waiting for the response
// head included) is abandoned. There is no limit on the whole transfer.
//
// A session holds no connection between calls; any number of threads may use one session at the same time.
#include "platform/HttpClient.h" // ProxySettings

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>

namespace platform
{
// The largest piece of a body handed to a fetch's sink at once.
inline constexpr qsizetype kDownloadChunkSize = 65536;

struct DownloadSessionOptions
{
    QString agent = QStringLiteral("DriverDownload");
    std::optional<ProxySettings> proxy; // nothing: direct, whatever http_proxy and the like say
    int connectTimeoutMs = 50000;
    int lowSpeedBytes = 1;
    int lowSpeedSeconds = 50;
    // After a chunk has arrived, a cancel that comes while the next one is awaited takes effect once no chunk
    // has arrived for this long (a transfer whose last chunk has just come is left to finish).
    int cancelGraceMs = 1000;
};

struct ProbeResult
{
    bool opened = false; // the head of the final response (after redirects) arrived
    long status = 0;     // its HTTP status when opened, else 0
    // The HTTP status of the last response seen, a proxy's answer to CONNECT included (a proxy that refuses
    // the tunnel with 403 gives 403 here while opened is false); 0 when no response arrived. Equals status
    // when opened.
    long lastResponseCode = 0;
    QString error; // why it was not opened, for diagnostics; never holds the proxy password
};

struct FetchResult
{
    bool ok = false;        // the whole body went to the sink
    long status = 0;        // the HTTP status of the final response, 0 when none arrived
    qint64 bytes = 0;       // bytes handed to the sink
    bool cancelled = false; // stopped because cancelled() answered true
    QString error;          // why it failed, for diagnostics; never holds the proxy password
};

// Receives the body in order, at most kDownloadChunkSize bytes a call; false stops the transfer.
using ChunkSink = std::function<bool(QByteArrayView chunk)>;
// Asked before every chunk is handed on and about once a second while one is awaited; true stops the
// transfer.
using CancelQuery = std::function<bool()>;

class IDownloadSession
{
public:
    virtual ~IDownloadSession() = default;

    // A GET of the address that stops once the head of the final response has arrived; the body is not read.
    virtual ProbeResult Probe(const QString& url) = 0;

    // A GET of the address that hands the body of the final response to sink, whatever its status, except
    // that a 403 fails before any byte reaches the sink. A reset or closed connection, a body shorter than
    // its Content-Length and a stall past the low-speed limit fail; bytes beyond the announced Content-Length
    // are dropped (only the announced length is delivered, and that counts as complete).
    virtual FetchResult Fetch(const QString& url, const ChunkSink& sink, const CancelQuery& cancelled) = 0;
};

class DownloadSession final : public IDownloadSession
{
public:
    explicit DownloadSession(DownloadSessionOptions options = {});

    const DownloadSessionOptions& Options() const { return m_options; }

    ProbeResult Probe(const QString& url) override;
    FetchResult Fetch(const QString& url, const ChunkSink& sink, const CancelQuery& cancelled) override;

private:
    DownloadSessionOptions m_options;
};

// True for an address that may be requested: it starts with "http://" or "https://" (in any case) and holds
// no control characters.
bool IsDownloadableUrl(const QString& url);
} // namespace platform
