/*
 * Runs a loopback HTTP/1.1 test server. The constructor may build a TLS context, then opens a wake
 * pipe and a listening socket, and starts AcceptLoop, which spawns one Serve thread per accepted
 * connection, up to maxConnections at a time. Each Serve thread wraps its socket in a Stream and
 * calls ServeOne repeatedly. ServeOne parses one request, appends a copy to m_requests under
 * m_mutex, asks the handler, and passes the Response to SendResponse or SendFileResponse, which
 * play out the scripted misbehaviour. Stop writes one byte to the wake pipe so every poll returns,
 * then joins the accepting thread before the connection threads.
 */
#include "tools/httpserver/LoopbackServer.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace loophttp
{
namespace
{
// Limit on the request line plus headers while searching for the blank line, also used for chunk
// trailers; it is checked before each read, so the buffered head can pass it by up to one read
// (16384 bytes) before the 431 goes out.
constexpr std::size_t kMaxHeadBytes = 64 * 1024;
// Limit on a decoded body: a larger Content-Length gets a 413, and chunks summing past it end the
// connection without a reply.
constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;

// The unsigned char cast keeps bytes above 127 from reaching tolower as negative values.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) {
                                                  return std::tolower(static_cast<unsigned char>(x)) ==
                                                         std::tolower(static_cast<unsigned char>(y));
                                              });
}

// Splits a comma-separated header value, trims spaces and tabs from each item and compares
// case-insensitively; e.g. "keep-alive, Close" matches "close" at its second item. The <= bound
// lets the text after the last comma be checked too.
bool ContainsTokenNoCase(std::string_view list, std::string_view token)
{
    std::size_t start = 0;
    while (start <= list.size())
    {
        std::size_t end = list.find(',', start);
        if (end == std::string_view::npos)
            end = list.size();
        std::string_view item = list.substr(start, end - start);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
            item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
            item.remove_suffix(1);
        if (EqualsNoCase(item, token))
            return true;
        // After the last item end equals the size, so start becomes size + 1 and the loop ends.
        start = end + 1;
    }
    return false;
}

// SendResponse uses this so that headers set by the handler suppress the matching automatic ones.
bool HasField(const std::vector<HeaderField>& fields, std::string_view name)
{
    return std::any_of(fields.begin(), fields.end(),
                       [&](const HeaderField& f) { return EqualsNoCase(f.name, name); });
}

// Strips only spaces and tabs, at both ends; applied to header values after the colon.
std::string Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return std::string(text);
}

// Setting -1 makes a second call do nothing, so the destructor can close descriptors that a failed
// constructor already closed or never opened.
void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}
} // namespace

// Returns the first match, so a repeated header yields only its first value; HeaderCount tells how
// many were sent.
std::optional<std::string> Request::Header(std::string_view name) const
{
    for (const HeaderField& field : headers)
        if (EqualsNoCase(field.name, name))
            return field.value;
    return std::nullopt;
}

std::size_t Request::HeaderCount(std::string_view name) const
{
    return static_cast<std::size_t>(std::count_if(
        headers.begin(), headers.end(), [&](const HeaderField& f) { return EqualsNoCase(f.name, name); }));
}

// The body stays empty, so SendResponse announces Content-Length 0 unless the handler adds its own
// length header.
Response Response::Redirect(int status, std::string location)
{
    Response response(status, std::string());
    response.headers.push_back({"Location", std::move(location)});
    return response;
}

// Used for the status line when the response sets no reason; any code not listed gets "Status".
std::string ReasonPhrase(int status)
{
    switch (status)
    {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 407:
        return "Proxy Authentication Required";
    case 413:
        return "Content Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// One thread's connection: a non-blocking socket, optionally wrapped in TLS. Every wait also watches the
// server's wake pipe, so a stopping server ends each read, write, pause or stall at once.
class Server::Stream
{
public:
    // The Stream takes over the socket and the SSL object: its destructor frees the SSL and closes
    // the descriptor.
    Stream(int fd, int wakeFd, SSL* ssl) : m_fd(fd), m_wakeFd(wakeFd), m_ssl(ssl) {}
    // On an orderly end TLS sends close_notify without waiting for the peer's, then writes are
    // half-closed so the peer sees end of stream. With reset set, close_notify is skipped and
    // SO_LINGER with a zero timeout makes close send a TCP reset.
    ~Stream()
    {
        if (m_ssl && !m_reset)
        {
            ERR_clear_error();
            SSL_shutdown(m_ssl); // best effort, non-blocking
        }
        if (m_ssl)
            SSL_free(m_ssl);
        if (m_reset)
        {
            linger hard{1, 0};
            ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
        else
        {
            ::shutdown(m_fd, SHUT_WR);
        }
        ::close(m_fd);
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    void SetReset(bool reset) { m_reset = reset; }

    // Plain sockets need no handshake. For TLS, each want-read or want-write becomes a poll that
    // also watches the wake pipe; any other error, or a stop, returns false and Serve drops the
    // connection.
    bool Handshake()
    {
        if (!m_ssl)
            return true;
        for (;;)
        {
            ERR_clear_error();
            const int rc = SSL_accept(m_ssl);
            if (rc == 1)
                return true;
            if (!WaitFor(SSL_get_error(m_ssl, rc)))
                return false;
        }
    }

    // Bytes read (> 0), 0 at the end of the stream, -1 on an error or when the server stops.
    long Read(char* buffer, std::size_t size)
    {
        for (;;)
        {
            if (m_ssl)
            {
                ERR_clear_error();
                // SSL_read takes an int length, so each call asks for at most 1 << 20 bytes.
                const int rc =
                    SSL_read(m_ssl, buffer, static_cast<int>(std::min<std::size_t>(size, 1 << 20)));
                if (rc > 0)
                    return rc;
                const int error = SSL_get_error(m_ssl, rc);
                // The peer's close_notify, or an unexpected EOF under
                // SSL_OP_IGNORE_UNEXPECTED_EOF, ends the stream like recv returning 0.
                if (error == SSL_ERROR_ZERO_RETURN)
                    return 0;
                if (!WaitFor(error))
                    return -1;
            }
            else
            {
                const ssize_t rc = ::recv(m_fd, buffer, size, 0);
                if (rc >= 0)
                    return static_cast<long>(rc);
                if (errno == EINTR)
                    continue;
                // On the non-blocking socket EAGAIN means no data yet: wait for readability or a
                // stop, then retry; any other errno ends the read with -1.
                if ((errno != EAGAIN && errno != EWOULDBLOCK) || !Poll(POLLIN, -1))
                    return -1;
            }
        }
    }

    // Sends until every byte is out, resuming after partial writes, which
    // SSL_MODE_ENABLE_PARTIAL_WRITE allows for TLS; false when the peer is gone or the server
    // stops.
    bool WriteAll(std::string_view data)
    {
        while (!data.empty())
        {
            if (m_ssl)
            {
                ERR_clear_error();
                const int rc = SSL_write(m_ssl, data.data(),
                                         static_cast<int>(std::min<std::size_t>(data.size(), 1 << 20)));
                if (rc > 0)
                {
                    data.remove_prefix(static_cast<std::size_t>(rc));
                    continue;
                }
                if (!WaitFor(SSL_get_error(m_ssl, rc)))
                    return false;
            }
            else
            {
                // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising
                // SIGPIPE.
                const ssize_t rc = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
                if (rc >= 0)
                {
                    data.remove_prefix(static_cast<std::size_t>(rc));
                    continue;
                }
                if (errno == EINTR)
                    continue;
                if ((errno != EAGAIN && errno != EWOULDBLOCK) || !Poll(POLLOUT, -1))
                    return false;
            }
        }
        return true;
    }

    // Waits until the server stops or the peer hangs up.
    void Stall()
    {
        // The body is empty because Poll returns false on a hang-up or error of the socket or on a
        // stop, which are the only events awaited here.
        while (Poll(POLLRDHUP, -1))
        {
        }
    }

    // Waits for the pause; false when the server stopped or the peer hung up meanwhile.
    bool Pause(std::chrono::milliseconds pause)
    {
        // A steady-clock deadline keeps EINTR retries from lengthening the pause, since each poll
        // waits only for the time left. duration_cast truncates, so with 0.9 ms left the count is
        // 0 and the pause ends.
        const auto until = std::chrono::steady_clock::now() + pause;
        for (;;)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return true;
            pollfd fds[2] = {{m_fd, POLLRDHUP, 0}, {m_wakeFd, POLLIN, 0}};
            const int rc = ::poll(fds, 2, static_cast<int>(left.count()));
            if (rc < 0 && errno != EINTR)
                return false;
            // Any event, a hang-up or error on the socket or the byte on the wake pipe, ends the
            // pause early.
            if (rc > 0)
                return false;
        }
    }

    // Bytes read past one request stay here, so a pipelined next request is parsed from them by
    // the next ServeOne call on this connection.
    std::string pending; // bytes read beyond the current request

private:
    // Waits for the socket to become ready; false when the server is stopping, the peer hung up while only a
    // hang-up was awaited, or on an error.
    bool Poll(short events, int timeoutMs)
    {
        for (;;)
        {
            // Stop writes one byte and nothing reads it, so once stopping, every later poll on the
            // wake pipe returns at once.
            pollfd fds[2] = {{m_fd, events, 0}, {m_wakeFd, POLLIN, 0}};
            const int rc = ::poll(fds, 2, timeoutMs);
            if (rc < 0 && errno == EINTR)
                continue;
            // A stop wins over socket readiness reported in the same poll.
            if (rc < 0 || fds[1].revents != 0)
                return false;
            // When only a hang-up is awaited, any event on the socket means the peer is gone.
            if (events == POLLRDHUP)
                return fds[0].revents == 0;
            return true; // readiness or an error: the next call reports which
        }
    }

    // Maps OpenSSL's want-read and want-write to a socket wait; every other error code ends the
    // TLS operation.
    bool WaitFor(int sslError)
    {
        if (sslError == SSL_ERROR_WANT_READ)
            return Poll(POLLIN, -1);
        if (sslError == SSL_ERROR_WANT_WRITE)
            return Poll(POLLOUT, -1);
        return false;
    }

    int m_fd;
    int m_wakeFd;
    SSL* m_ssl;
    // Set through SetReset; chooses a reset over an orderly close in the destructor.
    bool m_reset = false;
};

// fd is handed to a Stream, which closes it. finished is set at the end of Serve; the accept loop
// counts unfinished connections against maxConnections, and ReapFinished joins the finished ones.
struct Server::Connection
{
    int fd = -1;
    std::thread thread;
    std::atomic<bool> finished{false};
};

Server::Server(Handler handler, ServerOptions options)
    : m_handler(std::move(handler)), m_options(std::move(options))
{
    // With zero the accept loop's wait could never be satisfied, so at least one connection is
    // allowed.
    if (m_options.maxConnections == 0)
        m_options.maxConnections = 1;
    // TLS needs both files; with only one set the server speaks plain HTTP.
    if (!m_options.certificateFile.empty() && !m_options.keyFile.empty())
    {
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        // Loads the chain and the key and checks that they match. Any failure records OpenSSL's
        // first queued error in m_error and returns with m_listenFd at -1, so Ok() is false.
        if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, m_options.certificateFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx, m_options.keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_check_private_key(ctx) != 1)
        {
            char text[256] = {};
            ERR_error_string_n(ERR_get_error(), text, sizeof text);
            m_error = "TLS setup failed with the certificate " + m_options.certificateFile + " and the key " +
                      m_options.keyFile + ": " + text;
            ERR_clear_error();
            SSL_CTX_free(ctx);
            return;
        }
        // Partial writes let SSL_write report progress piece by piece; the moving-buffer mode lets
        // a retried SSL_write pass a different buffer address.
        SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        // A peer that drops the connection without close_notify then reads as a clean end of
        // stream rather than an error.
        SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
        m_tls = ctx;
    }

    // Non-blocking so Stop's single write never blocks; every thread polls the read end.
    if (::pipe2(m_wakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        m_error = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(m_options.port);
    socklen_t length = sizeof address;
    // A fixed port can be taken again at once after a restart (connections of the last run in TIME_WAIT).
    const int reuse = 1;
    if (fd >= 0 && m_options.port != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    // Stops at the first failing call with errno intact; getsockname reads back the port the
    // kernel picked when the option is 0.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 64) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        m_error = std::string("listen: ") + std::strerror(errno);
        CloseFd(fd);
        return;
    }
    m_port = ntohs(address.sin_port);
    m_listenFd = fd;
    // Started last, after m_listenFd and m_port are set, because AcceptLoop and BaseUrl read them.
    m_acceptThread = std::thread(&Server::AcceptLoop, this);
}

Server::~Server()
{
    // Stop runs first so that no thread still uses the descriptors or the TLS context freed below.
    Stop();
    CloseFd(m_listenFd);
    CloseFd(m_wakeFds[0]);
    CloseFd(m_wakeFds[1]);
    if (m_tls)
        SSL_CTX_free(static_cast<SSL_CTX*>(m_tls));
}

std::string Server::BaseUrl() const
{
    // Always the loopback address, since the socket is bound only there.
    return std::string(Secure() ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port);
}

std::vector<Request> Server::Requests() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy, so callers can inspect it while connection threads keep appending.
    return m_requests;
}

std::size_t Server::RequestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

void Server::ClearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

void Server::Stop()
{
    {
        std::lock_guard lock(m_mutex);
        // m_stopping is tested and set under the lock, so concurrent or repeated calls write the
        // byte only once.
        if (!m_stopping && m_wakeFds[1] >= 0)
        {
            const char byte = 'x';
            [[maybe_unused]] const ssize_t written = ::write(m_wakeFds[1], &byte, 1);
        }
        m_stopping = true;
    }
    // Wakes the accept loop if it is waiting for a free connection slot.
    m_changed.notify_all();
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    // The accepting thread has ended: nobody adds connections any more.
    for (auto& connection : m_connections)
        if (connection->thread.joinable())
            connection->thread.join();
    // A second call finds the accept thread joined and the list empty, so Stop can be called
    // again.
    m_connections.clear();
}

void Server::ReapFinished()
{
    // Finished connections are moved out under the lock and joined outside it, so the join does
    // not hold m_mutex while other threads need it to record requests.
    std::list<std::unique_ptr<Connection>> done;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_connections.begin(); it != m_connections.end();)
        {
            // next is taken first because splice moves the node into done, after which advancing
            // it would walk done.
            auto next = std::next(it);
            if ((*it)->finished)
                done.splice(done.end(), m_connections, it);
            it = next;
        }
    }
    for (auto& connection : done)
        connection->thread.join();
}

void Server::AcceptLoop()
{
    // Writes to a socket the peer has closed must fail with EPIPE, not end the test process; connection
    // threads inherit this mask.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    for (;;)
    {
        // Joins threads that ended since the last round; the poll timeout below keeps these rounds
        // going while idle.
        ReapFinished();
        {
            std::unique_lock lock(m_mutex);
            // Waits while maxConnections connections are unfinished; e.g. with maxConnections 2
            // and two live connections the loop blocks here, leaving new clients in the listen
            // backlog, until a Serve thread sets finished and notifies.
            m_changed.wait(lock,
                           [&]
                           {
                               return m_stopping ||
                                      std::count_if(m_connections.begin(), m_connections.end(),
                                                    [](const auto& c) { return !c->finished; }) <
                                          static_cast<long>(m_options.maxConnections);
                           });
            if (m_stopping)
                return;
        }
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFds[0], POLLIN, 0}};
        const int rc = ::poll(fds, 2, 500); // wake now and then to join finished connections
        if (rc < 0 && errno != EINTR)
            return;
        // A stop is checked before any pending connection is accepted.
        if (fds[1].revents != 0)
            return;
        if (rc <= 0 || fds[0].revents == 0)
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        // A failed accept, e.g. a client that already left, is dropped and the loop goes on.
        if (fd < 0)
            continue;
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        // The reference stays valid after the move because list nodes never move; the node is
        // added under m_mutex, which guards m_connections.
        Connection& ref = *connection;
        std::lock_guard lock(m_mutex);
        m_connections.push_back(std::move(connection));
        ref.thread = std::thread(&Server::Serve, this, std::ref(ref));
    }
}

// The Stream lives in an inner block, so the socket is closed before finished is set and a freed
// slot never counts an open descriptor. If SSL_new fails, the socket is closed without a reply.
void Server::Serve(Connection& connection)
{
    {
        SSL* ssl = nullptr;
        if (m_tls)
        {
            ssl = SSL_new(static_cast<SSL_CTX*>(m_tls));
            if (ssl)
                SSL_set_fd(ssl, connection.fd);
        }
        if (!m_tls || ssl)
        {
            Stream stream(connection.fd, m_wakeFds[0], ssl);
            if (stream.Handshake())
            {
                bool keepAlive = true;
                // Serves requests one after another on this connection until ServeOne reports that
                // it ends or that keep-alive is off.
                while (keepAlive && ServeOne(stream, keepAlive))
                {
                }
            }
        }
        else
        {
            ::close(connection.fd);
        }
        // Clears this thread's OpenSSL error queue before the thread ends.
        ERR_clear_error();
    }
    {
        std::lock_guard lock(m_mutex);
        connection.finished = true;
    }
    m_changed.notify_all();
}

// Reads one request, records it, asks the handler and sends its response. False when the connection ends.
bool Server::ServeOne(Stream& stream, bool& keepAlive)
{
    char buffer[16384];
    // Starts from the bytes left over by the previous request on this connection.
    std::string& data = stream.pending;
    std::size_t headEnd;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos)
    {
        if (data.size() > kMaxHeadBytes)
        {
            stream.WriteAll("HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: "
                            "0\r\nConnection: close\r\n\r\n");
            return false;
        }
        const long got = stream.Read(buffer, sizeof buffer);
        if (got <= 0)
            return false;
        data.append(buffer, static_cast<std::size_t>(got));
    }

    Request request;
    // The head keeps the final blank line; the bytes after it stay in data for the body or the
    // next request.
    request.head = data.substr(0, headEnd + 4);
    data.erase(0, headEnd + 4);

    bool valid = true;
    std::size_t lineStart = 0;
    // The first line is split at its first two spaces: "GET /a HTTP/1.1" gives method "GET",
    // target "/a", version "HTTP/1.1". Header lines split at the first colon, with the name as
    // sent and the value trimmed. A malformed line marks the request invalid, but parsing goes on
    // up to the blank line, which always exists because the head ends in CRLF CRLF.
    for (bool first = true;; first = false)
    {
        const std::size_t lineEnd = request.head.find("\r\n", lineStart);
        if (lineEnd == lineStart)
            break; // the empty line
        const std::string_view line(request.head.data() + lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 2;
        if (first)
        {
            const std::size_t a = line.find(' ');
            const std::size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
            // Fewer than two spaces.
            if (b == std::string_view::npos)
            {
                valid = false;
                continue;
            }
            request.method = std::string(line.substr(0, a));
            request.target = std::string(line.substr(a + 1, b - a - 1));
            request.version = std::string(line.substr(b + 1));
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
        {
            valid = false;
            continue;
        }
        request.headers.push_back({std::string(line.substr(0, colon)), Trim(line.substr(colon + 1))});
    }
    // An empty method also covers a head that starts with the blank line, with no request line at
    // all.
    if (!valid || request.method.empty())
    {
        stream.WriteAll("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return false;
    }

    // Chunked framing takes precedence; any Content-Length is then ignored.
    const bool chunked = request.Header("Transfer-Encoding") &&
                         ContainsTokenNoCase(*request.Header("Transfer-Encoding"), "chunked");
    std::size_t contentLength = 0;
    if (!chunked && request.Header("Content-Length"))
    {
        const std::string text = *request.Header("Content-Length");
        // Only digits, at most 12 so stoull cannot overflow, and at most kMaxBodyBytes; the
        // assignment inside the test stores the parsed length. e.g. "12x" or an empty value also
        // gets the 413.
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 12 ||
            (contentLength = std::stoull(text)) > kMaxBodyBytes)
        {
            stream.WriteAll(
                "HTTP/1.1 413 Content Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return false;
        }
    }
    // The interim 100 reply goes out only when a body is expected, before it is read.
    if ((chunked || contentLength > 0) && request.Header("Expect") &&
        EqualsNoCase(*request.Header("Expect"), "100-continue"))
    {
        if (!stream.WriteAll("HTTP/1.1 100 Continue\r\n\r\n"))
            return false;
    }

    // Reads until data holds at least count bytes; false at end of stream, on an error or on a
    // stop.
    auto need = [&](std::size_t count)
    {
        while (data.size() < count)
        {
            const long got = stream.Read(buffer, sizeof buffer);
            if (got <= 0)
                return false;
            data.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    };
    if (chunked)
    {
        for (;;)
        {
            std::size_t lineEnd;
            // A chunk-size line longer than 1024 bytes without CRLF ends the connection; need asks
            // for at least one more byte each round.
            while ((lineEnd = data.find("\r\n")) == std::string::npos)
                if (data.size() > 1024 || !need(data.size() + 1))
                    return false;
            // strtoull reads the leading hex digits and stops at ';' or CR, so chunk extensions
            // are ignored: "1a;x=y" gives 26.
            const std::size_t size = std::strtoull(data.c_str(), nullptr, 16);
            data.erase(0, lineEnd + 2);
            if (request.body.size() + size > kMaxBodyBytes)
                return false;
            if (size == 0)
            {
                // Trailers are not kept: skip lines up to the empty one.
                for (;;)
                {
                    while ((lineEnd = data.find("\r\n")) == std::string::npos)
                        if (data.size() > kMaxHeadBytes || !need(data.size() + 1))
                            return false;
                    data.erase(0, lineEnd + 2);
                    if (lineEnd == 0)
                        break;
                }
                break;
            }
            // Waits for the chunk data plus its trailing CRLF, which is then erased along with the
            // data.
            if (!need(size + 2))
                return false;
            request.body.append(data, 0, size);
            data.erase(0, size + 2);
        }
    }
    else
    {
        // With no Content-Length the length stays 0 and nothing is read.
        if (!need(contentLength))
            return false;
        request.body = data.substr(0, contentLength);
        data.erase(0, contentLength);
    }

    {
        std::lock_guard lock(m_mutex);
        // Recorded before the handler runs, so a test sees the request even when the response
        // stalls or never comes.
        m_requests.push_back(request);
    }
    Response response;
    try
    {
        // Without a handler the reply is 404; an exception from the handler becomes a 500 with the
        // body "handler failed".
        response = m_handler ? m_handler(request) : Response(404, std::string());
    }
    catch (...)
    {
        response = Response(500, "handler failed");
    }
    return SendResponse(stream, request, response, keepAlive);
}

// Returns whether to keep serving this connection; every misbehaviour path returns false, so the
// connection ends after it.
bool Server::SendResponse(Stream& stream, const Request& request, const Response& response, bool& keepAlive)
{
    // A file body takes its own path, where the misbehaviour options are not used.
    if (!response.bodyFile.empty())
        return SendFileResponse(stream, request, response, keepAlive);
    if (response.stall == Stall::BeforeHeaders)
    {
        stream.Stall();
        return false;
    }
    if (response.noReply)
    {
        // Nothing is written; the destructor then closes with a reset or orderly, as the response
        // asks.
        stream.SetReset(response.reset);
        return false;
    }

    // An announced length that differs from the body leaves the next response's start unknown, so
    // the connection is closed.
    const bool lengthMismatch = response.contentLength && *response.contentLength != response.body.size();
    const bool clientCloses =
        (request.Header("Connection") && ContainsTokenNoCase(*request.Header("Connection"), "close")) ||
        request.version == "HTTP/1.0";
    // Closes when the client asked or spoke HTTP/1.0, the length is wrong, the body is cut, a
    // reset is wanted, or a body without length or chunking must end at the close.
    const bool closing = clientCloses || lengthMismatch || response.closeAfterBodyBytes || response.reset ||
                         (response.omitContentLength && !response.chunkedEncoding);

    // The status line always says HTTP/1.1, whatever version the request used.
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                       (response.reason.empty() ? ReasonPhrase(response.status) : response.reason) + "\r\n";
    for (const HeaderField& field : response.headers)
        head += field.name + ": " + field.value + "\r\n";
    if (response.chunkedEncoding)
    {
        if (!HasField(response.headers, "Transfer-Encoding"))
            head += "Transfer-Encoding: chunked\r\n";
    }
    else if (!response.omitContentLength && !HasField(response.headers, "Content-Length"))
    {
        // Announces the override or the real size; e.g. contentLength 10 with a 4-byte body
        // announces 10, sends 4 bytes and closes.
        head += "Content-Length: " + std::to_string(response.contentLength.value_or(response.body.size())) +
                "\r\n";
    }
    if (closing && !HasField(response.headers, "Connection"))
        head += "Connection: close\r\n";
    head += "\r\n";
    // The head goes out in pieceSize slices with a pause before each after the first; e.g. a
    // 95-byte head with pieceSize 40 goes as 40, 40 and 15 bytes.
    if (response.headInPieces && response.pieceSize > 0)
    {
        for (std::size_t offset = 0; offset < head.size(); offset += response.pieceSize)
        {
            if (offset > 0 && response.piecePause.count() > 0 && !stream.Pause(response.piecePause))
                return false;
            if (!stream.WriteAll(std::string_view(head).substr(offset, response.pieceSize)))
                return false;
        }
    }
    else if (!stream.WriteAll(head))
    {
        return false;
    }

    if (response.stall == Stall::AfterHeaders)
    {
        stream.Stall();
        return false;
    }

    // A HEAD request gets headers only: limit is 0, so the body loop and the final zero chunk are
    // skipped.
    const bool sendsBody = request.method != "HEAD";
    // e.g. a 100-byte body with closeAfterBodyBytes 30 gives a limit of 30.
    const std::size_t limit =
        sendsBody
            ? std::min(response.body.size(), response.closeAfterBodyBytes.value_or(response.body.size()))
            : 0;
    // Without pieceSize the body goes as one piece; at least 1 so the loop step is never zero.
    const std::size_t pieceSize =
        response.pieceSize > 0 ? response.pieceSize : std::max<std::size_t>(limit, 1);
    for (std::size_t offset = 0; offset < limit; offset += pieceSize)
    {
        if (offset > 0 && response.piecePause.count() > 0 && !stream.Pause(response.piecePause))
            return false;
        const std::string_view piece =
            std::string_view(response.body).substr(offset, std::min(pieceSize, limit - offset));
        if (response.chunkedEncoding)
        {
            char size[32];
            // The chunk size in hex: a 255-byte piece is framed as "ff" CRLF.
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            if (!stream.WriteAll(size) || !stream.WriteAll(piece) || !stream.WriteAll("\r\n"))
                return false;
        }
        else if (!stream.WriteAll(piece))
        {
            return false;
        }
    }
    // A cut body ends with no closing chunk, and the connection is never kept open.
    if (response.closeAfterBodyBytes)
    {
        stream.SetReset(response.reset);
        return false;
    }
    if (response.chunkedEncoding && sendsBody && !stream.WriteAll("0\r\n\r\n"))
        return false;
    stream.SetReset(response.reset);
    // Keep-alive only when none of the closing conditions held.
    keepAlive = !closing;
    return !closing;
}
// Streams a file body: the size comes from seeking to the end, and only the status, reason and
// handler headers go before Content-Length. A missing file becomes a 404 with the body "not found"
// through SendResponse.
bool Server::SendFileResponse(Stream& stream, const Request& request, const Response& response, bool& keepAlive)
{
    std::FILE* file = std::fopen(response.bodyFile.c_str(), "rb");
    if (!file)
        return SendResponse(stream, request, Response(404, "not found"), keepAlive);
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                       (response.reason.empty() ? ReasonPhrase(response.status) : response.reason) + "\r\n";
    for (const HeaderField& field : response.headers)
        head += field.name + ": " + field.value + "\r\n";
    // A failing ftell returns -1, which is announced as 0.
    head += "Content-Length: " + std::to_string(size < 0 ? 0 : size) + "\r\n\r\n";
    bool ok = stream.WriteAll(head);
    if (ok && request.method != "HEAD")
    {
        // One 1 MiB buffer is reused for each read, so the file never sits in memory whole.
        std::string block(1 << 20, '\0');
        for (std::size_t got; ok && (got = std::fread(block.data(), 1, block.size(), file)) > 0;)
            ok = stream.WriteAll(std::string_view(block.data(), got));
    }
    std::fclose(file);
    const bool clientCloses =
        (request.Header("Connection") && ContainsTokenNoCase(*request.Header("Connection"), "close")) ||
        request.version == "HTTP/1.0";
    // Keep-alive only when every write succeeded and the client did not ask to close.
    keepAlive = ok && !clientCloses;
    return keepAlive;
}
} // namespace loophttp
