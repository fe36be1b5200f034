#pragma once
// The web-service transport: one synchronous HTTP or HTTPS POST per call, over libcurl.
//
// What goes out: "POST <path> HTTP/1.1" with the headers Host, User-Agent (the given agent) and
// Content-Length only, and the body byte for byte. Through a proxy the plain-HTTP request line carries the
// absolute URI and an HTTPS request is tunnelled with CONNECT; Proxy-Authorization (Basic) is sent only when
// both the proxy user name and the password are set.
//
// What comes back: the response body of whatever status (404 and 500 bodies are replies too), cut at capacity
// bytes: a reply longer than that ends the transfer at its first byte past the capacity and is known as cut,
// while a reply of exactly capacity bytes is read to its end and is whole. Redirects are not followed. TLS
// peers are always verified. When BRENVIK_CA_FILE names a PEM file, its certificates are trusted in addition
// to the system's (the default bundle and the default CA folder).
//
// Time-outs: connecting (TCP, proxy tunnel and TLS handshake) must finish within timeoutMs, and the transfer
// fails when no byte moves in either direction for timeoutMs (every byte that arrives counts as it arrives,
// those of a status or header line not yet complete, a proxy's answer and TLS records included). A reply that
// never stops for that long but trickles in is bounded too: the whole request fails when it is not done after
// kWholeRequestTimeOuts times timeoutMs (the service's replies are at most 64 KiB).
//
// A stop flag, when given, ends the request as soon as it turns non-zero: it is looked at at least once a
// second, while connecting as well as while waiting for the reply.
//
// Any number of threads may call HttpPost at the same time; every call uses its own connection.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <optional>

namespace platform
{
constexpr int kWholeRequestTimeOuts = 3;

struct ProxySettings
{
    QString server; // host name or address, as the user entered it
    int port = 8080;
    QString userName;
    QString password;
};

struct HttpPostRequest
{
    bool secure = false; // https when true
    QString host;
    quint16 port = 0;
    QString agent;
    QString path; // "/newupdates/"
    QByteArray body;
    qsizetype capacity = 65534; // most reply bytes kept
    int timeoutMs = 50000;
    std::optional<ProxySettings> proxy; // nothing: direct, whatever http_proxy and the like say
    const std::atomic<int>* stop = nullptr; // when given: the request ends once it turns non-zero
};

struct HttpReply
{
    bool ok = false; // sent and the reply read to its end or to the capacity
    QByteArray body; // the first at most capacity bytes of the response body, exactly as received
    bool cut = false; // the reply went on past the capacity: bytes after body were not read (ok is true)
    long status = 0; // the HTTP status of the response, 0 when none arrived
    // The proxy refused the request for want of valid credentials (ok is false): it answered 407, or 401 to a
    // CONNECT or to a plain request that carried our credentials.
    bool proxyCredentialsRefused = false;
    bool stopped = false; // ended because the stop flag turned non-zero (ok is false)
    // Why it failed, for diagnostics; never holds the proxy password. A time-out says "no data for N ms" only
    // when not a byte came, else how many bytes came before the silence.
    QString error;
};

HttpReply HttpPost(const HttpPostRequest& request);
} // namespace platform
