#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: plain or TLS, one accepting thread and one thread per
// connection, every request recorded, and scripted misbehaviour per response (stalls, cut or reset
// connections, wrong lengths, slow chunks, redirects). Stopping (the destructor) wakes every waiting thread
// and joins them all.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace loophttp
{
struct HeaderField
{
    std::string name;
    std::string value;
};

struct Request
{
    std::string method;
    std::string target;               // as sent: a path, an absolute URI (proxy form) or host:port (CONNECT)
    std::string version;              // "HTTP/1.1"
    std::vector<HeaderField> headers; // in received order and case
    std::string body;                 // decoded from Content-Length or chunked framing
    std::string head; // the raw bytes of the request line and headers, final empty line included

    // The value of the first header of that name (case-insensitive), or nothing.
    std::optional<std::string> Header(std::string_view name) const;
    bool HasHeader(std::string_view name) const { return Header(name).has_value(); }
    // How many headers of that name (case-insensitive) were sent.
    std::size_t HeaderCount(std::string_view name) const;
};

enum class Stall
{
    None,
    BeforeHeaders, // read the request, then send nothing until the server stops
    AfterHeaders,  // send the status line and headers, then nothing until the server stops
};

struct Response
{
    int status = 200;
    std::string reason; // empty: the usual phrase for the status
    std::vector<HeaderField> headers;
    std::string body;
    // When set, the body is this file's contents, streamed (large packages need not sit in memory); body and
    // the misbehaviour options below that concern the body are then not used.
    std::string bodyFile;

    // Scripted misbehaviour.
    Stall stall = Stall::None;
    std::optional<std::size_t> closeAfterBodyBytes; // send this many body bytes, then close the connection
    bool reset = false;                             // close with a TCP reset instead of an orderly close
    std::optional<std::size_t> contentLength;       // announce this length whatever the body's size
    bool omitContentLength = false;          // no length at all: the body ends when the connection closes
    bool chunkedEncoding = false;            // "Transfer-Encoding: chunked", one frame per piece
    std::size_t pieceSize = 0;               // send the body in pieces of this size (0: at once)
    std::chrono::milliseconds piecePause{0}; // pause between pieces
    bool headInPieces = false;               // the status line and headers go in such pieces too
    bool noReply = false;                    // read the request, then close the connection without a byte

    Response() = default;
    Response(int status, std::string body) : status(status), body(std::move(body)) {}
    static Response Redirect(int status, std::string location);
};

using Handler = std::function<Response(const Request&)>;

struct ServerOptions
{
    // TLS when both are set (PEM files); plain HTTP otherwise.
    std::string certificateFile;
    std::string keyFile;
    std::size_t maxConnections = 32; // further connections wait in the listen queue
    std::uint16_t port = 0;          // 0: an ephemeral port
};

class Server
{
public:
    // Starts listening on 127.0.0.1 at the options' port (an ephemeral one by default). Check Ok() (and
    // Error()) before use.
    explicit Server(Handler handler, ServerOptions options = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool Ok() const { return m_listenFd >= 0; }
    const std::string& Error() const { return m_error; }
    std::uint16_t Port() const { return m_port; }
    bool Secure() const { return m_tls != nullptr; }
    // "http://127.0.0.1:<port>" (or https).
    std::string BaseUrl() const;

    // Every complete request received so far, in order of arrival.
    std::vector<Request> Requests() const;
    std::size_t RequestCount() const;
    void ClearRequests();

    // Wakes every stalled or waiting connection, closes them and joins all threads. Idempotent.
    void Stop();

private:
    struct Connection;
    class Stream;

    void AcceptLoop();
    void Serve(Connection& connection);
    bool ServeOne(Stream& stream, bool& keepAlive);
    bool SendResponse(Stream& stream, const Request& request, const Response& response, bool& keepAlive);
    bool SendFileResponse(Stream& stream, const Request& request, const Response& response, bool& keepAlive);
    void WaitForStop();
    bool SleepUnlessStopped(std::chrono::milliseconds pause);
    void ReapFinished();

    Handler m_handler;
    ServerOptions m_options;
    std::string m_error;
    int m_listenFd = -1;
    int m_wakeFds[2] = {-1, -1}; // readable once stopping
    std::uint16_t m_port = 0;
    void* m_tls = nullptr; // SSL_CTX

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopping = false;
    std::vector<Request> m_requests;
    std::list<std::unique_ptr<Connection>> m_connections;
    std::thread m_acceptThread;
};

// The usual reason phrase of a status ("OK", "Not Found", ...); "Status" for unknown ones.
std::string ReasonPhrase(int status);
} // namespace loophttp
