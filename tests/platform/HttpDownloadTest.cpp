// Driver downloads against real loopback servers (plain, TLS, a scripted proxy and tinyproxy), and the
// connectivity check.
#include "platform/HttpDownload.h"
#include "platform/Connectivity.h"
#include "support/TempFolder.h"
#include "support/EnvGuard.h"
#include "tools/httpserver/LoopbackServer.h"
#include "tools/httpserver/TestCertificates.h"
#include "tools/httpserver/TinyProxy.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <ostream>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

using loophttp::Request;
using loophttp::Response;
using loophttp::Server;
using loophttp::Stall;
using platform::DownloadSession;
using platform::DownloadSessionOptions;
using platform::FetchResult;
using platform::kDownloadChunkSize;
using platform::ProbeResult;
using platform::ProxySettings;

namespace
{
using namespace std::chrono_literals;

// Every byte value, over and over: NULs included.
std::string Pattern(size_t size)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return data;
}

// Joins the base address and the path as they are, with no encoding, so a test can hand the
// session raw spaces or non-ASCII characters.
QString Url(const Server& server, const std::string& path)
{
    return QString::fromStdString(server.BaseUrl() + path);
}

Server Serving(Response response)
{
    // The lambda holds its own copy of the response, so every request to this server gets the same
    // answer.
    return Server([response](const Request&) { return response; });
}

// What a fetch handed to its sink.
struct Received
{
    // Every chunk the sink was given, in order, with embedded NULs kept.
    std::string body;
    // The size of each chunk, so tests can check chunk bounds and count how many chunks arrived
    // before a cancel.
    std::vector<qsizetype> chunks;
    std::function<void()> onChunk; // runs after each chunk is taken

    // The returned sink captures this, so the Received must outlive the fetch and must not be
    // moved while the fetch runs.
    platform::ChunkSink Sink()
    {
        return [this](QByteArrayView chunk)
        {
            // Appending by pointer and size keeps NUL bytes, which a C-string append would cut
            // off.
            body.append(chunk.data(), static_cast<size_t>(chunk.size()));
            chunks.push_back(chunk.size());
            if (onChunk)
                onChunk();
            // Always asks for more; only the cancel query and onChunk can make a test stop early.
            return true;
        };
    }
};

// Cancel query for tests that never cancel; it is also FetchInto's default.
const platform::CancelQuery kNeverCancelled = [] { return false; };

// A session whose limits suit a test: stalls are scripted and end only when the server stops, so a wait that
// should not happen fails the request after a minute instead of hanging.
DownloadSessionOptions TestOptions()
{
    DownloadSessionOptions options;
    // 20000 ms is twenty seconds to connect, far beyond what a loopback server needs.
    options.connectTimeoutMs = 20000;
    options.lowSpeedSeconds = 60;
    return options;
}

// Shorter limits, where a request that should never have been made is to fail in seconds rather than hang;
// still far more than a loopback server needs to answer on a busy machine.
DownloadSessionOptions QuickOptions()
{
    DownloadSessionOptions options;
    options.connectTimeoutMs = 10000;
    options.lowSpeedSeconds = 10;
    return options;
}

// Feeds every chunk of the fetch into received; cancelled is polled by the session during the
// transfer.
FetchResult FetchInto(DownloadSession& session, const QString& url, Received& received,
                      const platform::CancelQuery& cancelled = kNeverCancelled)
{
    return session.Fetch(url, received.Sink(), cancelled);
}

// A TCP port on 127.0.0.1 that accepts nothing: shows whether anyone tried to connect.
class Listener
{
public:
    Listener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // Each step runs only if the one before succeeded. If any fails, m_port stays 0, and tests
        // check for that with ASSERT_NE before using the port.
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(m_fd, 8) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~Listener()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    std::uint16_t Port() const { return m_port; }
    // Nothing is ever accepted, so any connection attempt stays in the backlog queue. A
    // zero-timeout poll then reports the socket readable without blocking.
    bool WasContacted() const
    {
        pollfd fd{m_fd, POLLIN, 0};
        return ::poll(&fd, 1, 0) > 0;
    }

private:
    // -1 until socket succeeds. The destructor closes the socket only when it is not -1.
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

// A multiset rather than a set, so a header sent twice shows up as a mismatch instead of merging
// with the first.
std::multiset<std::string> HeaderNames(const Request& request)
{
    std::multiset<std::string> names;
    for (const auto& header : request.headers)
        names.insert(header.name);
    return names;
}
} // namespace

// ---- what goes out ----

TEST(HttpDownload, ProbeAndFetchSendGetWithAgentAndAcceptOnly)
{
    // Every request gets the same 200 reply, so both the probe and the fetch succeed.
    Server server([](const Request&) { return Response(200, "package"); });
    ASSERT_TRUE(server.Ok()) << server.Error();
    DownloadSession session(TestOptions());
    const QString url = Url(server, "/files/7_setup.exe?id=1");

    // The probe counts as the first of the two requests below.
    const ProbeResult probe = session.Probe(url);
    EXPECT_TRUE(probe.opened) << probe.error.toStdString();
    Received received;
    const FetchResult fetch = FetchInto(session, url, received);
    EXPECT_TRUE(fetch.ok) << fetch.error.toStdString();

    const std::vector<Request> requests = server.Requests();
    // One request from the probe and one from the fetch: neither retries or sends a preliminary
    // request.
    ASSERT_EQ(requests.size(), 2u);
    for (const Request& sent : requests)
    {
        EXPECT_EQ(sent.method, "GET");
        EXPECT_EQ(sent.target, "/files/7_setup.exe?id=1");
        EXPECT_EQ(sent.version, "HTTP/1.1");
        // The exact set of names rules out any extra header, such as a Range, Referer or
        // Accept-Encoding. The probe also uses GET, not HEAD.
        EXPECT_EQ(HeaderNames(sent), (std::multiset<std::string>{"Host", "User-Agent", "Accept"}))
            << sent.head;
        EXPECT_EQ(sent.Header("Accept"), "*/*");
        EXPECT_EQ(sent.Header("User-Agent"), "DriverDownload");
        EXPECT_EQ(sent.Header("Host"), "127.0.0.1:" + std::to_string(server.Port()));
        EXPECT_TRUE(sent.body.empty());
    }
}

// Checks that raw spaces and non-ASCII characters in the address are percent-encoded before
// sending, and that existing escapes are kept.
TEST(HttpDownload, AddressIsPercentEncodedWhereCurlWouldRefuseIt)
{
    Server server([](const Request&) { return Response(200, "x"); });
    DownloadSession session(TestOptions());
    Received received;
    const FetchResult fetch =
        FetchInto(session, Url(server, "/dl/My Drv") + QChar(0xE4) + QStringLiteral(".exe"), received);
    ASSERT_TRUE(fetch.ok) << fetch.error.toStdString();
    Received again;
    ASSERT_TRUE(FetchInto(session, Url(server, "/dl/My%20Drv.exe"), again).ok);
    ASSERT_EQ(server.RequestCount(), 2u);
    // Lower-case hex in the escapes. The space and the ä are both encoded in the same target.
    EXPECT_EQ(server.Requests()[0].target, "/dl/My%20Drv%c3%a4.exe");
    EXPECT_EQ(server.Requests()[1].target, "/dl/My%20Drv.exe"); // already encoded: left alone
}

// ---- bodies ----

struct DownloadBodyCase
{
    // Shown as the test name suffix and by PrintTo in failure messages.
    const char* name;
    // The reply the server gives to every request in the case.
    Response response;
    // What the sink must receive in total, which can differ from response.body when contentLength
    // is set.
    std::string expected;
};

// gtest uses this overload when printing the parameter, so failures show the short name rather
// than the whole body.
void PrintTo(const DownloadBodyCase& c, std::ostream* os)
{
    *os << c.name;
}

// Sets how the server delivers the body: pieceSize bytes at a time, and with chunked transfer
// encoding when chunked is true.
Response InPieces(std::string body, size_t pieceSize, bool chunked)
{
    Response response(200, std::move(body));
    response.pieceSize = pieceSize;
    response.chunkedEncoding = chunked;
    return response;
}

class HttpDownloadBody : public ::testing::TestWithParam<DownloadBodyCase>
{
};

// Each case checks that the whole expected body arrives once, in non-empty chunks no larger than
// kDownloadChunkSize. Error pages such as 404 and 500 count as successful fetches here, with their
// status reported.
TEST_P(HttpDownloadBody, ReachesTheSinkWholeInChunksOfAtMost64KiB)
{
    Server server = Serving(GetParam().response);
    DownloadSession session(TestOptions());
    Received received;
    const FetchResult fetch = FetchInto(session, Url(server, "/dl/driver.zip"), received);
    ASSERT_TRUE(fetch.ok) << fetch.error.toStdString();
    EXPECT_FALSE(fetch.cancelled);
    // The session reports the server's own status even when it is 404 or 500, rather than failing.
    EXPECT_EQ(fetch.status, GetParam().response.status);
    EXPECT_EQ(fetch.bytes, static_cast<qint64>(GetParam().expected.size()));
    EXPECT_EQ(received.body.size(), GetParam().expected.size());
    // Comparing with == inside EXPECT_TRUE keeps a failure from printing two bodies that can be a
    // mebibyte each.
    EXPECT_TRUE(received.body == GetParam().expected);
    // An empty body yields no chunks at all, so the loop also passes with zero iterations.
    for (qsizetype chunk : received.chunks)
    {
        EXPECT_GT(chunk, 0);
        EXPECT_LE(chunk, kDownloadChunkSize);
    }
    // One request per fetch: no retries, even for error statuses.
    EXPECT_EQ(server.RequestCount(), 1u);
}

// The cases cover Content-Length, chunked encoding, small writes, a body ended by closing the
// connection, an empty body, error pages, and a body longer than announced.
INSTANTIATE_TEST_SUITE_P(
    Bodies, HttpDownloadBody,
    ::testing::Values(
        DownloadBodyCase{"OneMebibyte", Response(200, Pattern(1 << 20)), Pattern(1 << 20)},
        DownloadBodyCase{"ChunkedInSmallPieces", InPieces(Pattern(300000), 1000, true), Pattern(300000)},
        DownloadBodyCase{"SmallPiecesWithLength", InPieces(Pattern(200000), 777, false), Pattern(200000)},
        DownloadBodyCase{"UntilTheConnectionCloses",
                         []
                         {
                             Response r(200, Pattern(150000));
                             r.omitContentLength = true;
                             return r;
                         }(),
                         Pattern(150000)},
        DownloadBodyCase{"Empty", Response(200, ""), ""},
        DownloadBodyCase{"NotFoundPage", Response(404, "<html>not here</html>"), "<html>not here</html>"},
        DownloadBodyCase{"ServerErrorPage", Response(500, Pattern(70000)), Pattern(70000)},
        // curl reads only what was announced; the rest of the connection is dropped
        DownloadBodyCase{"MoreThanAnnounced",
                         []
                         {
                             Response r(200, Pattern(10000));
                             // Content-Length is set to 4000 while 10000 bytes are written, so
                             // only the first 4000 bytes count as the body.
                             r.contentLength = 4000;
                             return r;
                         }(),
                         Pattern(4000)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpDownload, ProbeReadsOnlyTheHead)
{
    // A body that never comes: a probe that waited for it would take a minute (the low-speed limit).
    Response head(200, "never sent");
    // Headers are sent but the body never is. The probe must return after the head rather than
    // wait out the 60-second low-speed limit.
    head.stall = Stall::AfterHeaders;
    Server server = Serving(head);
    DownloadSession session(TestOptions());
    const ProbeResult probe = session.Probe(Url(server, "/dl/x.exe"));
    EXPECT_TRUE(probe.opened) << probe.error.toStdString();
    EXPECT_EQ(probe.status, 200);
    EXPECT_EQ(probe.lastResponseCode, 200);
}

TEST(HttpDownload, ProbeReportsTheStatusOfAnyResponse)
{
    // Each status gets a fresh server and session. A 300000-byte body follows the head, and the
    // probe must not need it.
    for (int status : {200, 403, 404, 500})
    {
        Server server = Serving(Response(status, Pattern(300000)));
        DownloadSession session(TestOptions());
        const ProbeResult probe = session.Probe(Url(server, "/dl/x.exe"));
        EXPECT_TRUE(probe.opened) << status << ": " << probe.error.toStdString();
        EXPECT_EQ(probe.status, status);
        EXPECT_EQ(probe.lastResponseCode, status);
    }
}

// ---- 403: the address has expired ----

TEST(HttpDownload, ForbiddenFailsTheFetchBeforeAnyByteReachesTheSink)
{
    // A short body, an empty body and a 200000-byte one. Even the large body must not reach the
    // sink once the 403 is seen.
    for (const std::string& body : {std::string("expired"), std::string(), Pattern(200000)})
    {
        Server server = Serving(Response(403, body));
        DownloadSession session(TestOptions());
        Received received;
        const FetchResult fetch = FetchInto(session, Url(server, "/dl/x.exe"), received);
        EXPECT_FALSE(fetch.ok);
        EXPECT_FALSE(fetch.cancelled);
        EXPECT_EQ(fetch.status, 403);
        // bytes is 0 and the sink never runs: the 403 is known from the head, before any body byte
        // is handed over.
        EXPECT_EQ(fetch.bytes, 0);
        EXPECT_TRUE(received.chunks.empty()) << body.size();
        EXPECT_FALSE(fetch.error.isEmpty());
    }
}

TEST(HttpDownload, ForbiddenAfterARedirectCountsToo)
{
    // /old sends a 302 to /new, and every other target gets 403. So 403 is the status of the final
    // hop, not of the first response.
    Server server(
        [](const Request& request)
        { return request.target == "/old" ? Response::Redirect(302, "/new") : Response(403, "gone"); });
    DownloadSession session(TestOptions());
    const ProbeResult probe = session.Probe(Url(server, "/old"));
    // The probe opens because a response came back. Only the fetch turns 403 into a failure.
    EXPECT_TRUE(probe.opened);
    EXPECT_EQ(probe.status, 403);
    Received received;
    const FetchResult fetch = FetchInto(session, Url(server, "/old"), received);
    EXPECT_FALSE(fetch.ok);
    EXPECT_EQ(fetch.status, 403);
    EXPECT_TRUE(received.chunks.empty());
}

// ---- broken transfers ----

struct DownloadFailureCase
{
    const char* name;
    Response response;
};

void PrintTo(const DownloadFailureCase& c, std::ostream* os)
{
    *os << c.name;
}

// Cuts the 200-status reply after bytes body bytes. reset picks between a reset connection and an
// orderly close. chunked also splits the body into 1000-byte pieces.
Response CutAfter(size_t size, size_t bytes, bool reset, bool chunked = false)
{
    Response response(200, Pattern(size));
    response.closeAfterBodyBytes = bytes;
    response.reset = reset;
    response.chunkedEncoding = chunked;
    if (chunked)
        response.pieceSize = 1000;
    return response;
}

// A 5000-byte reply that goes silent at the given point, before the head or after it.
Response Stalling(Stall stall)
{
    Response response(200, Pattern(5000));
    response.stall = stall;
    return response;
}

class HttpDownloadFails : public ::testing::TestWithParam<DownloadFailureCase>
{
};

// Each failure case must fail without counting as cancelled, report an error, and count in bytes
// exactly what the sink got. What the sink got must be a prefix of the real body.
TEST_P(HttpDownloadFails, AndWhatArrivedIsAPrefixOfTheBody)
{
    Server server = Serving(GetParam().response);
    DownloadSessionOptions options = TestOptions();
    // A one-second low-speed window turns the silent servers into failures within about a second
    // instead of a minute.
    options.lowSpeedSeconds = 1;
    DownloadSession session(options);
    Received received;
    const FetchResult fetch = FetchInto(session, Url(server, "/dl/x.exe"), received);
    EXPECT_FALSE(fetch.ok);
    EXPECT_FALSE(fetch.cancelled);
    EXPECT_FALSE(fetch.error.isEmpty());
    // The byte count matches what the sink was actually handed, with nothing buffered and lost.
    EXPECT_EQ(fetch.bytes, static_cast<qint64>(received.body.size()));
    EXPECT_LE(received.body.size(), GetParam().response.body.size());
    // compare(0, n, received) checks that the received bytes are the first n bytes of the body, so
    // nothing was corrupted before the cut.
    EXPECT_TRUE(GetParam().response.body.compare(0, received.body.size(), received.body) == 0);
    // A failed transfer is not retried.
    EXPECT_EQ(server.RequestCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, HttpDownloadFails,
    ::testing::Values(DownloadFailureCase{"ResetMidBody", CutAfter(200000, 70000, true)},
                      DownloadFailureCase{"ClosedMidBody", CutAfter(200000, 70000, false)},
                      DownloadFailureCase{"ChunkedCutShort", CutAfter(20000, 5000, false, true)},
                      DownloadFailureCase{"FewerBytesThanAnnounced",
                                          []
                                          {
                                              Response r(200, Pattern(4000));
                                              // 10000 bytes are announced but only 4000 sent, then
                                              // the connection ends: a short body is an error.
                                              r.contentLength = 10000;
                                              return r;
                                          }()},
                      DownloadFailureCase{"SilentServer", Stalling(Stall::BeforeHeaders)},
                      DownloadFailureCase{"SilentAfterTheHead", Stalling(Stall::AfterHeaders)},
                      DownloadFailureCase{"SilentMidBody",
                                          []
                                          {
                                              Response r = InPieces(Pattern(3000), 1000, false);
                                              // The first 1000-byte piece arrives, then ten
                                              // minutes of silence, so the one-second low-speed
                                              // limit ends it.
                                              r.piecePause = 10min;
                                              return r;
                                          }()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpDownload, SlowButSteadyTransferIsNotAbandoned)
{
    Response slow = InPieces(Pattern(8000), 1000, false);
    // Eight 1000-byte pieces 300 ms apart: each gap is shorter than the one-second window, and the
    // rate stays far above one byte a second.
    slow.piecePause = 300ms;
    Server server = Serving(slow);
    DownloadSessionOptions options = TestOptions();
    options.lowSpeedSeconds = 1; // below one byte a second for a second
    DownloadSession session(options);
    Received received;
    const FetchResult fetch = FetchInto(session, Url(server, "/dl/x.exe"), received);
    ASSERT_TRUE(fetch.ok) << fetch.error.toStdString();
    EXPECT_TRUE(received.body == Pattern(8000));
}

TEST(HttpDownload, SilentServerFailsTheProbe)
{
    // Nothing is ever sent back, so with a one-second low-speed window the probe gives up without
    // any status.
    Server server = Serving(Stalling(Stall::BeforeHeaders));
    DownloadSessionOptions options = TestOptions();
    options.lowSpeedSeconds = 1;
    DownloadSession session(options);
    const ProbeResult probe = session.Probe(Url(server, "/dl/x.exe"));
    EXPECT_FALSE(probe.opened);
    EXPECT_EQ(probe.status, 0);
    EXPECT_EQ(probe.lastResponseCode, 0);
    EXPECT_FALSE(probe.error.isEmpty());
}

TEST(HttpDownload, RefusedConnectionFails)
{
    DownloadSession session(TestOptions());
    // FreeLoopbackPort is used here as a port with no listener, so the connection is refused and
    // no response code exists.
    const QString url = QStringLiteral("http://127.0.0.1:%1/dl/x.exe").arg(loophttp::FreeLoopbackPort());
    const ProbeResult probe = session.Probe(url);
    EXPECT_FALSE(probe.opened);
    EXPECT_EQ(probe.lastResponseCode, 0);
    Received received;
    const FetchResult fetch = FetchInto(session, url, received);
    EXPECT_FALSE(fetch.ok);
    EXPECT_EQ(fetch.status, 0);
    EXPECT_FALSE(fetch.error.isEmpty());
}

TEST(HttpDownload, SinkThatSaysStopEndsTheTransfer)
{
    Server server = Serving(Response(200, Pattern(1 << 20)));
    DownloadSession session(TestOptions());
    int calls = 0;
    // The sink returns true on its first call, where calls becomes 1, and false on its second.
    const FetchResult fetch = session.Fetch(
        Url(server, "/dl/x.exe"), [&](QByteArrayView) { return ++calls < 2; }, kNeverCancelled);
    EXPECT_FALSE(fetch.ok);
    EXPECT_FALSE(fetch.cancelled);
    // Exactly two calls: after the sink returns false, no further chunk of the mebibyte is handed
    // to it.
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(fetch.error.isEmpty());
}

// ---- redirects ----

class HttpDownloadRedirect : public ::testing::TestWithParam<int>
{
};

// Each redirect status is followed with a plain GET and the same headers. The chain goes /start,
// then the relative /hop, then an absolute address on a second server.
TEST_P(HttpDownloadRedirect, IsFollowedWithTheSameRequest)
{
    const int status = GetParam();
    Server target([](const Request&) { return Response(200, "the package"); });
    // An absolute address on another port, so the last hop also changes the Host header.
    const std::string elsewhere = target.BaseUrl() + "/pkg/driver.zip";
    Server server(
        [&](const Request& request)
        {
            Response redirect = Response::Redirect(status, request.target == "/start" ? "/hop" : elsewhere);
            // The redirects carry a body of their own, which must not reach the sink.
            redirect.body = "<html>moved</html>";
            return redirect;
        });
    DownloadSession session(TestOptions());

    const ProbeResult probe = session.Probe(Url(server, "/start"));
    EXPECT_TRUE(probe.opened) << probe.error.toStdString();
    EXPECT_EQ(probe.status, 200);
    Received received;
    const FetchResult fetch = FetchInto(session, Url(server, "/start"), received);
    ASSERT_TRUE(fetch.ok) << fetch.error.toStdString();
    EXPECT_EQ(fetch.status, 200);
    EXPECT_EQ(received.body, "the package"); // nothing of the redirects' own bodies

    std::vector<Request> requests = server.Requests();
    const std::vector<Request> final = target.Requests();
    // /start and /hop once for the probe and once for the fetch give four, and the target server
    // gets two.
    ASSERT_EQ(requests.size(), 4u);
    ASSERT_EQ(final.size(), 2u);
    requests.insert(requests.end(), final.begin(), final.end());
    for (const Request& sent : requests)
    {
        EXPECT_EQ(sent.method, "GET");
        EXPECT_EQ(HeaderNames(sent), (std::multiset<std::string>{"Host", "User-Agent", "Accept"}))
            << sent.head;
        EXPECT_EQ(sent.Header("Accept"), "*/*");
        EXPECT_EQ(sent.Header("User-Agent"), "DriverDownload");
    }
    // The second request to the target is the fetch's, which keeps the path from the redirect.
    EXPECT_EQ(final[1].target, "/pkg/driver.zip");
}

// 301, 302 and 303 may turn a POST into a GET, while 307 and 308 must keep the method. Starting
// from GET, all five must end up the same.
INSTANTIATE_TEST_SUITE_P(Statuses, HttpDownloadRedirect, ::testing::Values(301, 302, 303, 307, 308));

TEST(HttpDownload, EndlessRedirectsFail)
{
    // Each hop appends an x to the target, so no address repeats and only a hop limit can stop it.
    Server server([](const Request& request) { return Response::Redirect(302, request.target + "x"); });
    DownloadSession session(TestOptions());
    const ProbeResult probe = session.Probe(Url(server, "/r"));
    EXPECT_FALSE(probe.opened);
    EXPECT_EQ(probe.lastResponseCode, 302);
    const size_t probed = server.RequestCount();
    EXPECT_EQ(probed, 11u); // the first request and ten redirects
    Received received;
    const FetchResult fetch = FetchInto(session, Url(server, "/r"), received);
    EXPECT_FALSE(fetch.ok);
    EXPECT_TRUE(received.chunks.empty());
    // The fetch makes exactly as many requests as the probe, with the same limit for both.
    EXPECT_EQ(server.RequestCount(), 2 * probed);
}

// ---- addresses other than http and https ----

TEST(HttpDownload, RedirectToAnotherSchemeIsRefused)
{
    TempFolder folder;
    const QString secret = folder.Write(QStringLiteral("secret.txt"), "local secret");
    // A redirect to ftp, gopher, dict or telnet on this port would show up as a queued connection
    // here.
    Listener elsewhere;
    ASSERT_NE(elsewhere.Port(), 0);
    const std::string port = std::to_string(elsewhere.Port());
    for (const std::string& location : {"file://" + secret.toStdString(), "FILE://" + secret.toStdString(),
                                        "ftp://127.0.0.1:" + port + "/x", "gopher://127.0.0.1:" + port + "/x",
                                        "dict://127.0.0.1:" + port + "/x", "telnet://127.0.0.1:" + port})
    {
        SCOPED_TRACE(location);
        // The handler captures location by reference, which stays valid because the server is
        // destroyed at the end of each iteration.
        Server server([&](const Request&) { return Response::Redirect(302, location); });
        // Quick limits: a wrongly followed redirect to the silent listener fails in about ten
        // seconds instead of a minute.
        DownloadSession session(QuickOptions());
        const ProbeResult probe = session.Probe(Url(server, "/dl/x.exe"));
        EXPECT_FALSE(probe.opened);
        EXPECT_EQ(probe.lastResponseCode, 302);
        Received received;
        const FetchResult fetch = FetchInto(session, Url(server, "/dl/x.exe"), received);
        EXPECT_FALSE(fetch.ok);
        EXPECT_TRUE(received.chunks.empty());
        EXPECT_FALSE(fetch.error.isEmpty());
        // One request for the probe and one for the fetch. The redirect target is never requested
        // from this server either.
        EXPECT_EQ(server.RequestCount(), 2u);
    }
    // Checked once after all schemes: none of them made a connection.
    EXPECT_FALSE(elsewhere.WasContacted());
}

TEST(HttpDownload, OnlyHttpAndHttpsAddressesAreRequested)
{
    TempFolder folder;
    const QString secret = folder.Write(QStringLiteral("secret.txt"), "local secret");
    Listener listener;
    ASSERT_NE(listener.Port(), 0);
    const QString hostPort = QStringLiteral("127.0.0.1:%1").arg(listener.Port());
    // Refused addresses include other schemes, a missing scheme, a protocol-relative form, a
    // leading space, a single slash, an embedded CRLF that would add a header, and the empty
    // string.
    const QStringList refused = {
        QStringLiteral("file://") + secret,
        QStringLiteral("FILE://") + secret,
        QStringLiteral("ftp://%1/x.exe").arg(hostPort),
        QStringLiteral("gopher://%1/x").arg(hostPort),
        QStringLiteral("dict://%1/x").arg(hostPort),
        QStringLiteral("scp://%1/x").arg(hostPort),
        QStringLiteral("httpx://%1/x").arg(hostPort),
        QStringLiteral("%1/x.exe").arg(hostPort), // curl would guess http
        QStringLiteral("//%1/x.exe").arg(hostPort),
        QStringLiteral(" http://%1/x.exe").arg(hostPort),
        QStringLiteral("http:/%1/x.exe").arg(hostPort),
        QStringLiteral("http://%1/x.exe\r\nX-Injected: 1").arg(hostPort),
        QString(),
    };
    // One session for every address, so a refused address must leave it usable and must not send
    // anything.
    DownloadSession session(QuickOptions());
    for (const QString& url : refused)
    {
        SCOPED_TRACE(url.toStdString());
        // IsDownloadableUrl must agree with what Probe and Fetch refuse.
        EXPECT_FALSE(platform::IsDownloadableUrl(url));
        const ProbeResult probe = session.Probe(url);
        EXPECT_FALSE(probe.opened);
        // lastResponseCode 0 shows nothing answered, because no request went out.
        EXPECT_EQ(probe.lastResponseCode, 0);
        EXPECT_FALSE(probe.error.isEmpty());
        Received received;
        const FetchResult fetch = FetchInto(session, url, received);
        EXPECT_FALSE(fetch.ok);
        EXPECT_EQ(fetch.status, 0);
        EXPECT_TRUE(received.chunks.empty());
        EXPECT_FALSE(fetch.error.isEmpty());
    }
    // None of the refused addresses reached the listener.
    EXPECT_FALSE(listener.WasContacted());
}

TEST(HttpDownload, SchemeIsMatchedInAnyCase)
{
    Server server([](const Request&) { return Response(200, "ok"); });
    DownloadSession session(TestOptions());
    for (const char* scheme : {"HTTP://", "Http://", "http://"})
    {
        const QString url = QString::fromLatin1(scheme) + QStringLiteral("127.0.0.1:%1/x").arg(server.Port());
        EXPECT_TRUE(platform::IsDownloadableUrl(url));
        Received received;
        const FetchResult fetch = FetchInto(session, url, received);
        EXPECT_TRUE(fetch.ok) << scheme << fetch.error.toStdString();
        EXPECT_EQ(received.body, "ok");
    }
    // Only checked by IsDownloadableUrl: no request is made to host h.
    EXPECT_TRUE(platform::IsDownloadableUrl(QStringLiteral("HTTPS://h/x")));
}

// ---- cancel ----

TEST(HttpDownload, CancelBetweenChunksStopsBeforeTheNextOne)
{
    // A mebibyte body, far larger than one chunk, so more chunks would follow if the cancel were
    // ignored.
    Server server = Serving(Response(200, Pattern(1 << 20)));
    DownloadSession session(TestOptions());
    std::atomic<bool> cancel{false};
    Received received;
    // The flag is set while the first chunk is being handled, so the cancel query sees true before
    // the next chunk.
    received.onChunk = [&] { cancel = true; };
    const FetchResult fetch =
        FetchInto(session, Url(server, "/dl/x.exe"), received, [&] { return cancel.load(); });
    EXPECT_FALSE(fetch.ok);
    EXPECT_TRUE(fetch.cancelled);
    EXPECT_EQ(received.chunks.size(), 1u);
    // bytes counts only the one chunk handed over, not whatever may already have been read from
    // the connection.
    EXPECT_EQ(fetch.bytes, received.chunks[0]);
}

TEST(HttpDownload, CancelDuringTheLastChunkLetsTheTransferEnd)
{
    Server server = Serving(Response(200, Pattern(1000)));
    DownloadSessionOptions options = TestOptions();
    // With no grace period the cancel takes effect at once, unless the transfer has already
    // completed.
    options.cancelGraceMs = 0; // what ends it normally is that every announced byte is there
    DownloadSession session(options);
    std::atomic<bool> cancel{false};
    Received received;
    received.onChunk = [&] { cancel = true; };
    const FetchResult fetch =
        FetchInto(session, Url(server, "/dl/x.exe"), received, [&] { return cancel.load(); });
    // All 1000 bytes came in the chunk during which cancel was set, so the transfer counts as
    // finished and is not marked cancelled.
    EXPECT_TRUE(fetch.ok) << fetch.error.toStdString();
    EXPECT_FALSE(fetch.cancelled);
    EXPECT_TRUE(received.body == Pattern(1000));
}

TEST(HttpDownload, CancelWhileAChunkIsAwaitedReturns)
{
    // The second piece would come in ten minutes; without the cancel, the low-speed limit would end the
    // request after a minute, not marked as cancelled.
    Response stalling = InPieces(Pattern(2000), 1000, false);
    // The second 1000-byte piece is held back for ten minutes. The cancel set after the first
    // piece must end the wait while the session is still reading.
    stalling.piecePause = 10min;
    Server server = Serving(stalling);
    DownloadSession session(TestOptions());
    std::atomic<bool> cancel{false};
    Received received;
    received.onChunk = [&] { cancel = true; };
    const FetchResult fetch =
        FetchInto(session, Url(server, "/dl/x.exe"), received, [&] { return cancel.load(); });
    EXPECT_FALSE(fetch.ok);
    EXPECT_TRUE(fetch.cancelled);
    // Only the first piece reached the sink before the cancel.
    EXPECT_EQ(received.body, Pattern(1000));
}

TEST(HttpDownload, CancelWhileTheHeadIsAwaitedReturns)
{
    // Both kinds of silence: no head at all, and a head with no body.
    for (Stall stall : {Stall::BeforeHeaders, Stall::AfterHeaders})
    {
        std::atomic<bool> cancel{false};
        // The user cancels once the request has gone out.
        Server server(
            [&](const Request&)
            {
                // Set from the server's handler once the request is in. cancel is declared before
                // server, so it outlives the handler that refers to it.
                cancel = true;
                return Stalling(stall);
            });
        DownloadSession session(TestOptions());
        Received received;
        const FetchResult fetch =
            FetchInto(session, Url(server, "/dl/x.exe"), received, [&] { return cancel.load(); });
        EXPECT_FALSE(fetch.ok);
        EXPECT_TRUE(fetch.cancelled);
        EXPECT_TRUE(received.chunks.empty());
        // The cancel ends the single request. There is no retry, and nothing is handed to the
        // sink.
        EXPECT_EQ(server.RequestCount(), 1u);
    }
}

// ---- TLS ----

class HttpDownloadTls : public ::testing::Test
{
protected:
    // Writes a test CA, a server certificate and key, and an untrusted certificate and key into
    // the temporary folder. If that fails, ASSERT_TRUE ends the test before the body runs.
    void SetUp() override
    {
        std::string error;
        auto made = loophttp::WriteTestCertificates(m_folder.Path().toStdString(), &error);
        ASSERT_TRUE(made) << error;
        m_certs = *made;
    }

    // Declared before m_certs so the folder exists for the whole test and holds the files whose
    // paths m_certs records.
    TempFolder m_folder;
    loophttp::TestCertificates m_certs;
};

TEST_F(HttpDownloadTls, TrustedTestCaServesProbeFetchAndRedirectFromHttp)
{
    EnvGuard env;
    // Points the session at the test CA through the environment, for this test only.
    env.Set("BRENVIK_CA_FILE", QString::fromStdString(m_certs.caFile));
    Server secure([](const Request&) { return Response(200, Pattern(100000)); },
                  {m_certs.serverCertFile, m_certs.serverKeyFile});
    ASSERT_TRUE(secure.Ok()) << secure.Error();
    // The location uses the name localhost rather than 127.0.0.1.
    const std::string location = "https://localhost:" + std::to_string(secure.Port()) + "/pkg.zip";
    Server plain([&](const Request&) { return Response::Redirect(302, location); });
    DownloadSession session(TestOptions());

    const ProbeResult probe = session.Probe(QString::fromStdString(location));
    EXPECT_TRUE(probe.opened) << probe.error.toStdString();
    EXPECT_EQ(probe.status, 200);
    // One fetch goes to the https address directly, and one starts at plain http and is redirected
    // to it.
    for (const QString& url : {QString::fromStdString(location), Url(plain, "/dl/x.exe")})
    {
        Received received;
        const FetchResult fetch = FetchInto(session, url, received);
        ASSERT_TRUE(fetch.ok) << url.toStdString() << ": " << fetch.error.toStdString();
        EXPECT_TRUE(received.body == Pattern(100000));
    }
    // One probe and two fetches, with the redirected fetch reaching the secure server once.
    EXPECT_EQ(secure.RequestCount(), 3u);
}

TEST_F(HttpDownloadTls, UntrustedCertificateFailsBeforeAnythingIsSent)
{
    EnvGuard env;
    env.Set("BRENVIK_CA_FILE", QString::fromStdString(m_certs.caFile));
    Server server([](const Request&) { return Response(200, "secret"); },
                  {m_certs.untrustedCertFile, m_certs.untrustedKeyFile});
    ASSERT_TRUE(server.Ok()) << server.Error();
    DownloadSession session(TestOptions());
    const ProbeResult probe = session.Probe(Url(server, "/x"));
    EXPECT_FALSE(probe.opened);
    Received received;
    const FetchResult fetch = FetchInto(session, Url(server, "/x"), received);
    EXPECT_FALSE(fetch.ok);
    EXPECT_TRUE(received.chunks.empty());
    // The handshake fails, so the server never reads a request line and counts zero requests.
    EXPECT_EQ(server.RequestCount(), 0u);
}

// ---- proxies: what the session says to a proxy (a loopback server playing one) ----

struct DownloadProxyCase
{
    // Used by PrintTo and as the test name suffix.
    const char* name;
    const char* user;
    const char* password;
    // The exact Proxy-Authorization value expected, or nullopt when no such header may be sent.
    std::optional<std::string> authorization;
};

void PrintTo(const DownloadProxyCase& c, std::ostream* os)
{
    *os << c.name;
}

class HttpDownloadToProxy : public ::testing::TestWithParam<DownloadProxyCase>
{
};

// The loopback server answers every request itself, so the session's request to the proxy can be
// inspected directly. The host name in the address is never resolved by the session.
TEST_P(HttpDownloadToProxy, SendsAbsoluteUriAndCredentialsOnlyWhenBothAreSet)
{
    Server proxy([](const Request&) { return Response(200, "via proxy"); });
    DownloadSessionOptions options = TestOptions();
    // The credentials come from the case. Either being empty must suppress the header entirely.
    options.proxy = ProxySettings{QStringLiteral("127.0.0.1"), proxy.Port(),
                                  QString::fromUtf8(GetParam().user), QString::fromUtf8(GetParam().password)};
    DownloadSession session(options);
    // A non-default port and a query string, so the absolute-form target shows whether both are
    // carried through unchanged.
    const QString url = QStringLiteral("http://downloads.brenvik.example:8081/files/7_setup.exe?id=1");
    const ProbeResult probe = session.Probe(url);
    EXPECT_TRUE(probe.opened) << probe.error.toStdString();
    Received received;
    const FetchResult fetch = FetchInto(session, url, received);
    ASSERT_TRUE(fetch.ok) << fetch.error.toStdString();
    EXPECT_EQ(received.body, "via proxy");

    ASSERT_EQ(proxy.RequestCount(), 2u);
    for (const Request& sent : proxy.Requests())
    {
        EXPECT_EQ(sent.method, "GET");
        // Through a plain-http proxy the request line carries the whole address, not just the
        // path.
        EXPECT_EQ(sent.target, url.toStdString());
        EXPECT_EQ(sent.Header("Proxy-Authorization"), GetParam().authorization);
        std::multiset<std::string> expected{"Host", "User-Agent", "Accept"};
        // The header appears only in the Both case. Every other case sends exactly the three usual
        // headers.
        if (GetParam().authorization)
            expected.insert("Proxy-Authorization");
        EXPECT_EQ(HeaderNames(sent), expected) << sent.head;
        EXPECT_EQ(sent.Header("Accept"), "*/*");
        EXPECT_EQ(sent.Header("User-Agent"), "DriverDownload");
    }
}

// Both set, neither set, only the user, and only the password.
INSTANTIATE_TEST_SUITE_P(Credentials, HttpDownloadToProxy,
                         ::testing::Values(DownloadProxyCase{"None", "", "", std::nullopt},
                                           DownloadProxyCase{"Both", "u", "p", "Basic dTpw"},
                                           DownloadProxyCase{"UserOnly", "u", "", std::nullopt},
                                           DownloadProxyCase{"PasswordOnly", "", "p", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HttpDownloadViaProxy, APasswordOfCommonLettersNeverGarblesTheReason)
{
    // libcurl's words about the refused tunnel hold the letter "e": they give way to its fixed text for the
    // code, and our own words stay whole.
    Server proxy([](const Request&) { return Response(403, "not allowed"); });
    DownloadSessionOptions options = TestOptions();
    // The password is the single letter e.
    options.proxy = ProxySettings{QStringLiteral("127.0.0.1"), proxy.Port(), QStringLiteral("u"),
                                  QStringLiteral("e")};
    DownloadSession session(options);
    Received received;
    const FetchResult fetch =
        FetchInto(session, QStringLiteral("https://downloads.brenvik.example/files/x.exe"), received);
    EXPECT_FALSE(fetch.ok);
    // The letter e occurs in almost any English message. The error must contain no asterisk, which
    // would show that e had been blanked out throughout it.
    EXPECT_FALSE(fetch.error.contains(QStringLiteral("*"))) << fetch.error.toStdString();
    // The session's own suffix with the proxy's code must come through intact at the end.
    EXPECT_TRUE(fetch.error.endsWith(QStringLiteral(" (the proxy answered 403)"))) << fetch.error.toStdString();
}

// An https address through the proxy opens a CONNECT tunnel. The proxy's 403 to it is kept as the
// last response code, though no status from the server exists.
TEST(HttpDownloadViaProxy, TunnelRefusedWith403IsTheLastResponse)
{
    Server proxy([](const Request&) { return Response(403, "not allowed"); });
    DownloadSessionOptions options = TestOptions();
    options.proxy = ProxySettings{QStringLiteral("127.0.0.1"), proxy.Port(), QStringLiteral("u"),
                                  QStringLiteral("pw-secret")};
    DownloadSession session(options);
    const QString url = QStringLiteral("https://downloads.brenvik.example/files/x.exe");
    const ProbeResult probe = session.Probe(url);
    EXPECT_FALSE(probe.opened);
    EXPECT_EQ(probe.status, 0);
    EXPECT_EQ(probe.lastResponseCode, 403);
    EXPECT_FALSE(probe.error.contains(QStringLiteral("pw-secret")));
    Received received;
    const FetchResult fetch = FetchInto(session, url, received);
    EXPECT_FALSE(fetch.ok);
    EXPECT_TRUE(received.chunks.empty());
    EXPECT_FALSE(fetch.error.contains(QStringLiteral("pw-secret")));

    ASSERT_EQ(proxy.RequestCount(), 2u);
    // The probe's request. Each of the probe and the fetch sends a single CONNECT and gets no
    // further.
    const Request sent = proxy.Requests()[0];
    EXPECT_EQ(sent.method, "CONNECT");
    // CONNECT targets host:port, with 443 filled in from the https scheme.
    EXPECT_EQ(sent.target, "downloads.brenvik.example:443");
    // The test builds the expected Basic value itself from u:pw-secret.
    EXPECT_EQ(sent.Header("Proxy-Authorization"),
              "Basic " + QByteArray("u:pw-secret").toBase64().toStdString());
    // No Accept header on the CONNECT, unlike plain requests.
    EXPECT_EQ(HeaderNames(sent), (std::multiset<std::string>{"Host", "User-Agent", "Proxy-Authorization"}))
        << sent.head;
}

// ---- proxies: through a real tinyproxy ----

class HttpDownloadThroughTinyProxy : public ::testing::TestWithParam<bool>
{
};

TEST_P(HttpDownloadThroughTinyProxy, ReachesTheServer)
{
    // Fails rather than skips when tinyproxy is missing, with the message telling how to install
    // it.
    ASSERT_FALSE(loophttp::TinyProxy::Executable().empty())
        << "tinyproxy is not installed: scripts/install-deps.sh installs it (package tinyproxy-bin)";
    const bool secure = GetParam();
    TempFolder folder;
    std::string error;
    auto certs = loophttp::WriteTestCertificates(folder.Path().toStdString(), &error);
    ASSERT_TRUE(certs) << error;
    EnvGuard env;
    // The test CA is needed only when secure is true, but it is set for both cases.
    env.Set("BRENVIK_CA_FILE", QString::fromStdString(certs->caFile));

    loophttp::ServerOptions serverOptions;
    // Without certificate files the server speaks plain http.
    if (secure)
        serverOptions = {certs->serverCertFile, certs->serverKeyFile};
    Server server([](const Request&) { return Response(200, Pattern(200000)); }, serverOptions);
    ASSERT_TRUE(server.Ok()) << server.Error();
    // Runs tinyproxy from the temporary folder, requiring user u with password secret.
    loophttp::TinyProxy proxy({folder.Path().toStdString(), "u", "secret"});
    ASSERT_TRUE(proxy.Ok()) << proxy.Error();

    DownloadSessionOptions options = TestOptions();
    options.proxy = ProxySettings{QStringLiteral("127.0.0.1"), proxy.Port(), QStringLiteral("u"),
                                  QStringLiteral("secret")};
    DownloadSession session(options);
    // The parameter picks http, sent as a plain proxied request, or https, sent through a CONNECT
    // tunnel.
    const QString url = QStringLiteral("%1://localhost:%2/dl/driver.zip")
                            .arg(secure ? QStringLiteral("https") : QStringLiteral("http"))
                            .arg(server.Port());
    const ProbeResult probe = session.Probe(url);
    EXPECT_TRUE(probe.opened) << probe.error.toStdString() << "\n" << proxy.Log();
    EXPECT_EQ(probe.status, 200);
    Received received;
    const FetchResult fetch = FetchInto(session, url, received);
    ASSERT_TRUE(fetch.ok) << fetch.error.toStdString() << "\n" << proxy.Log();
    EXPECT_TRUE(received.body == Pattern(200000));
    ASSERT_EQ(server.RequestCount(), 2u);
    // The second request is the fetch's. Through the proxy, the server sees an origin-form path.
    EXPECT_EQ(server.Requests()[1].target, "/dl/driver.zip");

    // Without the password the proxy refuses: its answer is the response to a plain request, and the last
    // response seen when it refuses the tunnel.
    options.proxy->password.clear();
    // With the password empty, no credentials are sent at all, since both must be set. A fresh
    // session uses the changed options.
    const ProbeResult refused = DownloadSession(options).Probe(url);
    // Over plain http the 407 is the response itself, so the probe opens. Over https it refuses
    // the tunnel, so nothing opens and the status stays 0.
    EXPECT_EQ(refused.opened, !secure) << refused.error.toStdString();
    EXPECT_EQ(refused.status, secure ? 0 : 407);
    EXPECT_EQ(refused.lastResponseCode, 407) << proxy.Log();
    // Still two: the refused probe never reached the server.
    EXPECT_EQ(server.RequestCount(), 2u);
}

// false runs the plain-http case and true runs the https case.
INSTANTIATE_TEST_SUITE_P(Schemes, HttpDownloadThroughTinyProxy, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Https" : "Http"); });

// ---- connectivity ----

TEST(Connectivity, FixedAnswersWhatItWasTold)
{
    // Checks that the connected state changes with SetConnected and is seen through the
    // IConnectivity interface.
    platform::FixedConnectivity connectivity(false);
    platform::IConnectivity& asked = connectivity;
    EXPECT_FALSE(asked.IsConnected());
    connectivity.SetConnected(true);
    EXPECT_TRUE(asked.IsConnected());
}

TEST(Connectivity, SystemAsksTheInterfaceListAndReleasesIt)
{
    // Whether this machine is connected is not known here; the sanitizer build checks the list is freed.
    platform::SystemConnectivity connectivity;
    // The result is discarded. Only running IsConnected under a sanitizer, with no leak reported,
    // is what this checks.
    static_cast<void>(connectivity.IsConnected());
}

namespace
{
// A hand-built getifaddrs list.
struct InterfaceList
{
    // All three vectors are parallel, so index i of each describes the same entry.
    std::vector<sockaddr_storage> addresses;
    std::vector<ifaddrs> entries;
    std::vector<std::string> names;

    // AF_UNSPEC leaves the entry with no address. AF_PACKET stores only the family, since
    // inet_pton runs just for AF_INET and AF_INET6.
    void Add(const char* name, unsigned flags, int family, const char* address)
    {
        sockaddr_storage storage{};
        storage.ss_family = static_cast<sa_family_t>(family);
        if (family == AF_INET)
            inet_pton(AF_INET, address, &reinterpret_cast<sockaddr_in*>(&storage)->sin_addr);
        else if (family == AF_INET6)
            inet_pton(AF_INET6, address, &reinterpret_cast<sockaddr_in6*>(&storage)->sin6_addr);
        addresses.push_back(storage);
        names.emplace_back(name);
        ifaddrs entry{};
        entry.ifa_flags = flags;
        entries.push_back(entry);
        hasAddress.push_back(family != AF_UNSPEC);
    }

    // Pointers are wired only here, because push_back in Add can move the vectors' storage. Call
    // Head after the last Add and use its result before any further Add.
    const ifaddrs* Head()
    {
        for (size_t i = 0; i < entries.size(); ++i)
        {
            // The name's data stays in place as long as names is not grown after this.
            entries[i].ifa_name = names[i].data();
            // An entry marked without an address gets a null ifa_addr, as getifaddrs can report
            // for some interfaces.
            entries[i].ifa_addr = hasAddress[i] ? reinterpret_cast<sockaddr*>(&addresses[i]) : nullptr;
            entries[i].ifa_next = i + 1 < entries.size() ? &entries[i + 1] : nullptr;
        }
        // An empty list gives nullptr, as getifaddrs gives when there are no interfaces.
        return entries.empty() ? nullptr : &entries[0];
    }

    // Whether each entry carries an address, set by Add and read by Head.
    std::vector<bool> hasAddress;
};
} // namespace

TEST(Connectivity, NeedsAnInterfaceUpWithANonLoopbackAddress)
{
    struct Entry
    {
        const char* name;
        unsigned flags;
        int family;
        const char* address;
    };
    struct Case
    {
        const char* name;
        std::vector<Entry> entries;
        bool connected;
    };
    // An interface counts as up here only with both IFF_UP and IFF_RUNNING.
    constexpr unsigned up = IFF_UP | IFF_RUNNING;
    // The cases cover no list at all, loopback only, one usable address, IPv6 only, a down
    // interface, no address, a link-layer address only, and a 127.x address on an interface not
    // flagged as loopback.
    const std::vector<Case> cases = {
        {"NoInterfaces", {}, false},
        {"LoopbackOnly",
         {{"lo", up | IFF_LOOPBACK, AF_INET, "127.0.0.1"}, {"lo", up | IFF_LOOPBACK, AF_INET6, "::1"}},
         false},
        {"EthernetUp",
         {{"lo", up | IFF_LOOPBACK, AF_INET, "127.0.0.1"}, {"eth0", up, AF_INET, "192.168.1.20"}},
         true},
        {"OnlyIpv6", {{"eth0", up, AF_INET6, "2001:db8::5"}}, true},
        {"EthernetDown", {{"eth0", IFF_BROADCAST, AF_INET, "192.168.1.20"}}, false},
        {"UpWithoutAddress", {{"eth0", up, AF_UNSPEC, ""}}, false},
        {"UpWithLinkLayerAddressOnly", {{"eth0", up, AF_PACKET, ""}}, false},
        {"LoopbackAddressOnAnotherInterface", {{"dummy0", up, AF_INET, "127.0.0.2"}}, false},
    };
    for (const Case& c : cases)
    {
        InterfaceList list;
        for (const Entry& e : c.entries)
            list.Add(e.name, e.flags, e.family, e.address);
        // Each case builds its own list, and the list is alive during the call.
        EXPECT_EQ(platform::HasConnectedInterface(list.Head()), c.connected) << c.name;
    }
}
