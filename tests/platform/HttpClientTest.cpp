// The web-service transport against real loopback servers (plain, TLS, and tinyproxy as proxy).
#include "platform/HttpClient.h"
#include "support/TempFolder.h"
#include "tools/httpserver/LoopbackServer.h"
#include "tools/httpserver/TestCertificates.h"
#include "tools/httpserver/TinyProxy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ostream>
#include <set>
#include <thread>

using loophttp::Request;
using loophttp::Response;
using loophttp::Server;
using loophttp::Stall;
using platform::HttpPost;
using platform::HttpPostRequest;
using platform::HttpReply;
using platform::ProxySettings;

namespace
{
using namespace std::chrono_literals;

constexpr qsizetype kCapacity = 65534;

std::string Bytes(const QByteArray& data)
{
    return std::string(data.constData(), static_cast<size_t>(data.size()));
}

QByteArray Bytes(const std::string& data)
{
    return QByteArray(data.data(), static_cast<qsizetype>(data.size()));
}

// Every byte value, over and over: NULs included.
std::string Pattern(size_t size)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return data;
}

class ScopedEnv
{
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

HttpPostRequest PostTo(const Server& server, QByteArray body = QByteArray("request"))
{
    HttpPostRequest request;
    request.secure = server.Secure();
    request.host = QStringLiteral("127.0.0.1");
    request.port = server.Port();
    request.agent = QStringLiteral("Halvane");
    request.path = QStringLiteral("/newupdates/");
    request.body = std::move(body);
    request.capacity = kCapacity;
    request.timeoutMs = 20000;
    return request;
}

Server Serving(Response response)
{
    return Server([response](const Request&) { return response; });
}
} // namespace

// ---- what goes out ----

struct BodyCase
{
    const char* name;
    std::string body;
};

void PrintTo(const BodyCase& c, std::ostream* os)
{
    *os << c.name;
}

class HttpPostSends : public ::testing::TestWithParam<BodyCase>
{
};

TEST_P(HttpPostSends, OnlyHostAgentAndLengthWithTheBodyUnchanged)
{
    Server server([](const Request&) { return Response(200, "ok"); });
    ASSERT_TRUE(server.Ok()) << server.Error();
    const HttpReply reply = HttpPost(PostTo(server, Bytes(GetParam().body)));
    ASSERT_TRUE(reply.ok) << reply.error.toStdString();

    const std::vector<Request> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const Request& sent = requests[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/newupdates/");
    EXPECT_EQ(sent.version, "HTTP/1.1");
    std::multiset<std::string> names;
    for (const auto& header : sent.headers)
        names.insert(header.name);
    EXPECT_EQ(names, (std::multiset<std::string>{"Host", "User-Agent", "Content-Length"})) << sent.head;
    EXPECT_EQ(sent.Header("User-Agent"), "Halvane");
    EXPECT_EQ(sent.Header("Host"), "127.0.0.1:" + std::to_string(server.Port()));
    EXPECT_EQ(sent.Header("Content-Length"), std::to_string(GetParam().body.size()));
    EXPECT_TRUE(sent.body == GetParam().body);
}

INSTANTIATE_TEST_SUITE_P(Bodies, HttpPostSends,
                         ::testing::Values(BodyCase{"Empty", ""},
                                           BodyCase{"WithNuls", std::string("\0\x01\xff\0ab\0", 7)},
                                           // large enough that curl would ask for "Expect: 100-continue"
                                           BodyCase{"Large", Pattern(1200000)}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- what comes back ----

struct ReplyCase
{
    const char* name;
    Response response;
    std::string expected; // the stored reply
    bool cut = false;     // bytes past the capacity came and were not read
};

void PrintTo(const ReplyCase& c, std::ostream* os)
{
    *os << c.name;
}

Response Framed(std::string body, bool chunked, size_t pieceSize)
{
    Response response(200, std::move(body));
    response.chunkedEncoding = chunked;
    response.pieceSize = pieceSize;
    return response;
}

Response CutAfter(std::string body, size_t bytes, bool reset)
{
    Response response(200, std::move(body));
    response.closeAfterBodyBytes = bytes;
    response.reset = reset;
    return response;
}

class HttpPostReply : public ::testing::TestWithParam<ReplyCase>
{
};

TEST_P(HttpPostReply, IsStoredUpToTheCapacity)
{
    Server server = Serving(GetParam().response);
    const HttpReply reply = HttpPost(PostTo(server));
    ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    EXPECT_EQ(reply.status, GetParam().response.status);
    EXPECT_EQ(reply.body.size(), static_cast<qsizetype>(GetParam().expected.size()));
    EXPECT_TRUE(Bytes(reply.body) == GetParam().expected);
    // a reply of exactly the capacity is whole; only a byte past it makes a reply cut
    EXPECT_EQ(reply.cut, GetParam().cut);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, HttpPostReply,
    ::testing::Values(
        ReplyCase{"Empty", Response(200, ""), ""},
        ReplyCase{"WithNuls", Response(200, std::string("\0\0x\0", 4)), std::string("\0\0x\0", 4)},
        ReplyCase{"ExactlyTheCapacity", Response(200, Pattern(65534)), Pattern(65534)},
        ReplyCase{"ExactlyTheCapacityChunked", Framed(Pattern(65534), true, 1000), Pattern(65534)},
        ReplyCase{"ExactlyTheCapacityUntilTheConnectionCloses",
                  []
                  {
                      Response r(200, Pattern(65534));
                      r.omitContentLength = true;
                      r.pieceSize = 65534 / 2;
                      r.piecePause = 100ms;
                      return r;
                  }(),
                  Pattern(65534)},
        ReplyCase{"OneByteMore", Response(200, Pattern(65535)), Pattern(65534), true},
        ReplyCase{"Longer", Response(200, Pattern(70000)), Pattern(65534), true},
        ReplyCase{"ChunkedInSmallPieces", Framed(Pattern(70000), true, 1000), Pattern(65534), true},
        ReplyCase{"UntilTheConnectionCloses",
                  []
                  {
                      Response r(200, Pattern(1000));
                      r.omitContentLength = true;
                      return r;
                  }(),
                  Pattern(1000)},
        // the rest is never read, so losing it does not matter
        ReplyCase{"ResetAfterTheCapacity", CutAfter(Pattern(100000), 70000, true), Pattern(65534), true},
        ReplyCase{"NotFoundPage", Response(404, "not here"), "not here"},
        ReplyCase{"ServerErrorEmpty", Response(500, ""), ""},
        ReplyCase{"ServerErrorText", Response(500, "error"), "error"},
        ReplyCase{"RedirectNotFollowed", Response::Redirect(302, "/elsewhere/"), ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpPost, DoesNotFollowRedirects)
{
    Server server(
        [](const Request& request) {
            return request.target == "/newupdates/" ? Response::Redirect(307, "/moved/")
                                                    : Response(200, "moved");
        });
    const HttpReply reply = HttpPost(PostTo(server));
    ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    EXPECT_EQ(reply.status, 307);
    EXPECT_EQ(server.RequestCount(), 1u);
}

TEST(HttpPost, SmallerCapacityCutsEarlier)
{
    Server server = Serving(Response(200, "0123456789"));
    HttpPostRequest request = PostTo(server);
    request.capacity = 4;
    const HttpReply reply = HttpPost(request);
    ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    EXPECT_EQ(reply.body, QByteArray("0123"));
    EXPECT_TRUE(reply.cut);
}

// ---- failures ----

struct FailureCase
{
    const char* name;
    Response response;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

Response Stalling(Stall stall, std::string body = "late")
{
    Response response(200, std::move(body));
    response.stall = stall;
    return response;
}

Response Announcing(size_t length, std::string body)
{
    Response response(200, std::move(body));
    response.contentLength = length;
    return response;
}

class HttpPostFails : public ::testing::TestWithParam<FailureCase>
{
};

TEST_P(HttpPostFails, WhenTheReplyIsIncomplete)
{
    Server server = Serving(GetParam().response);
    HttpPostRequest request = PostTo(server);
    request.timeoutMs = 1500;
    const HttpReply reply = HttpPost(request);
    EXPECT_FALSE(reply.ok);
    EXPECT_FALSE(reply.proxyCredentialsRefused);
    EXPECT_FALSE(reply.error.isEmpty());
    EXPECT_EQ(server.RequestCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, HttpPostFails,
    ::testing::Values(FailureCase{"SilentServer", Stalling(Stall::BeforeHeaders)},
                      FailureCase{"SilentAfterHeaders", Stalling(Stall::AfterHeaders)},
                      FailureCase{"ResetMidBody", CutAfter(Pattern(10000), 4000, true)},
                      FailureCase{"ClosedMidBody", CutAfter(Pattern(10000), 4000, false)},
                      FailureCase{"ShorterThanAnnounced", Announcing(10000, Pattern(4000))},
                      FailureCase{"ChunkedCutShort",
                                  []
                                  {
                                      Response r = Framed(Pattern(10000), true, 1000);
                                      r.closeAfterBodyBytes = 5000;
                                      return r;
                                  }()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpPost, TimeOutLimitsSilenceNotTheWholeTransfer)
{
    // Twenty pieces 200 ms apart take at least 3.8 s, longer than the time-out, but data never stops for
    // long: a pause would have to grow fifteenfold, and the whole transfer to more than twice its length,
    // before the request failed.
    Response slow(200, Pattern(20000));
    slow.pieceSize = 1000;
    slow.piecePause = 200ms;
    Server server = Serving(slow);
    HttpPostRequest request = PostTo(server);
    request.timeoutMs = 3000;
    const HttpReply reply = HttpPost(request);
    ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    EXPECT_TRUE(Bytes(reply.body) == Pattern(20000));
}

TEST(HttpPost, AReplyThatTricklesInFailsAfterThreeTimeOuts)
{
    // A byte every 100 ms is never silent for the time-out (a pause would have to grow twentyfold), but 300
    // bytes would take 30 s: the request ends after three time-outs in all, and says why.
    Response trickle(200, Pattern(300));
    trickle.pieceSize = 1;
    trickle.piecePause = 100ms;
    Server server = Serving(trickle);
    HttpPostRequest request = PostTo(server);
    request.timeoutMs = 2000;
    const HttpReply reply = HttpPost(request);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, QStringLiteral("the reply was not complete after 6000 ms"));
    EXPECT_LT(reply.body.size(), 300);
}

// Bytes of the status line and headers are bytes that arrive, each of them as it comes, whether its line is
// complete or not: a head that trickles in is never silent for the time-out while its bytes keep coming (in
// all, it has three time-outs), and is read whole once it is complete. Each case's lines take longer than
// the time-out to come in whole.
struct TrickleCase
{
    const char* name;
    int timeoutMs;
    Response response;
};

void PrintTo(const TrickleCase& c, std::ostream* os)
{
    *os << c.name;
}

class HttpPostTrickle : public ::testing::TestWithParam<TrickleCase>
{
};

TEST_P(HttpPostTrickle, AHeadThatTricklesInIsNoSilence)
{
    Server server = Serving(GetParam().response);
    HttpPostRequest request = PostTo(server);
    request.timeoutMs = GetParam().timeoutMs;
    const HttpReply reply = HttpPost(request);
    ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, QByteArray("offers"));
}

INSTANTIATE_TEST_SUITE_P(
    Heads, HttpPostTrickle,
    ::testing::Values(
        // about a line at a time, 400 ms apart: the head takes at least 2.4 s, more than the time-out; a
        // pause would have to grow fivefold before the request failed
        TrickleCase{"ALineAtATime", 2000,
                    []
                    {
                        Response r(200, "offers");
                        r.headers = {{"X-One", "1"}, {"X-Two", "2"}, {"X-Three", "3"}, {"X-Four", "4"}};
                        r.headInPieces = true;
                        r.pieceSize = 14; // about a line
                        r.piecePause = 400ms;
                        return r;
                    }()},
        // a header line of 90 bytes in the last three of four pieces, 0.6 time-outs apart: 1.8 time-outs
        TrickleCase{"AHeaderLineInPieces", 2000,
                    []
                    {
                        Response r(200, "offers");
                        r.headers = {{"X-Note", std::string(80, 'n')}};
                        r.headInPieces = true;
                        r.pieceSize = 32; // the head is 128 bytes
                        r.piecePause = 1200ms;
                        return r;
                    }()},
        // a status line of 64 bytes one byte at a time: 1.5 time-outs, the 85 bytes of the head 2
        TrickleCase{"AStatusLineAByteAtATime", 2500,
                    []
                    {
                        Response r(200, "offers");
                        r.reason = "OK, the drivers that have a newer one follow here";
                        r.headInPieces = true;
                        r.pieceSize = 1;
                        r.piecePause = 60ms;
                        return r;
                    }()}),
    [](const auto& info) { return std::string(info.param.name); });

// A request that ends for want of bytes says so truly: "no data" only when not a byte came, else how many
// bytes came before the silence.
TEST(HttpPost, ASilenceIsToldWithWhatCameBeforeIt)
{
    const struct
    {
        const char* name;
        Response response;
        const char* error;
    } cases[] = {
        {"nothing", Stalling(Stall::BeforeHeaders), "no data for 1000 ms"},
        // "HTTP/1.1 200 OK", "Content-Length: 4" and the empty line
        {"theHeadOnly", Stalling(Stall::AfterHeaders),
         "nothing more arrived for 1000 ms after 38 bytes had come in"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Server server = Serving(c.response);
        HttpPostRequest request = PostTo(server);
        request.timeoutMs = 1000;
        const HttpReply reply = HttpPost(request);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.error.toStdString(), c.error);
    }
}

// The caller's stop ends a request at once: one that waits for its reply does not wait for the time-out.
TEST(HttpPost, AStopEndsARequestThatWaitsForItsReply)
{
    // The server keeps its answer back far longer than the test waits; the stop is given once it has the
    // request.
    Server server = Serving(Stalling(Stall::BeforeHeaders));
    HttpPostRequest request = PostTo(server);
    request.timeoutMs = 60000;
    std::atomic<int> stop{0};
    request.stop = &stop;
    std::thread stopper(
        [&]
        {
            for (int i = 0; i < 2000 && server.RequestCount() == 0; ++i)
                std::this_thread::sleep_for(10ms);
            stop = 1;
        });
    const auto started = std::chrono::steady_clock::now();
    const HttpReply reply = HttpPost(request);
    stopper.join();
    EXPECT_EQ(server.RequestCount(), 1u);
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(reply.stopped);
    EXPECT_EQ(reply.error, QStringLiteral("the request was stopped"));
    // long before any time-out of the request
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
}

TEST(HttpPost, RefusedConnectionFails)
{
    HttpPostRequest request;
    request.host = QStringLiteral("127.0.0.1");
    request.port = loophttp::FreeLoopbackPort();
    request.agent = QStringLiteral("Halvane");
    request.path = QStringLiteral("/newupdates/");
    request.timeoutMs = 5000;
    const HttpReply reply = HttpPost(request);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.status, 0);
    EXPECT_FALSE(reply.error.isEmpty());
}

TEST(HttpPost, ParallelCallsKeepTheirOwnReplies)
{
    Server server([](const Request& request) { return Response(200, "echo:" + request.body); });
    std::vector<HttpReply> replies(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < replies.size(); ++i)
        threads.emplace_back([&, i] { replies[i] = HttpPost(PostTo(server, QByteArray::number(int(i)))); });
    for (auto& thread : threads)
        thread.join();
    for (size_t i = 0; i < replies.size(); ++i)
    {
        EXPECT_TRUE(replies[i].ok) << replies[i].error.toStdString();
        EXPECT_EQ(replies[i].body, "echo:" + QByteArray::number(int(i)));
    }
}

// ---- TLS ----

class HttpPostTls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        auto made = loophttp::WriteTestCertificates(m_folder.Path().toStdString(), &error);
        ASSERT_TRUE(made) << error;
        m_certs = *made;
    }

    TempFolder m_folder;
    loophttp::TestCertificates m_certs;
};

TEST_F(HttpPostTls, TrustedTestCaSucceedsForNameAndAddress)
{
    ScopedEnv ca("BRENVIK_CA_FILE", m_certs.caFile);
    Server server([](const Request&) { return Response(200, std::string("secure\0reply", 12)); },
                  {m_certs.serverCertFile, m_certs.serverKeyFile});
    ASSERT_TRUE(server.Ok()) << server.Error();
    for (const char* host : {"localhost", "127.0.0.1"})
    {
        HttpPostRequest request = PostTo(server, QByteArray("\0body", 5));
        request.host = QString::fromLatin1(host);
        const HttpReply reply = HttpPost(request);
        ASSERT_TRUE(reply.ok) << host << ": " << reply.error.toStdString();
        EXPECT_EQ(reply.body, QByteArray("secure\0reply", 12));
    }
    ASSERT_EQ(server.RequestCount(), 2u);
    EXPECT_EQ(server.Requests()[0].body, std::string("\0body", 5));
}

TEST_F(HttpPostTls, UntrustedCertificateFailsBeforeAnythingIsSent)
{
    ScopedEnv ca("BRENVIK_CA_FILE", m_certs.caFile);
    Server server([](const Request&) { return Response(200, "secret"); },
                  {m_certs.untrustedCertFile, m_certs.untrustedKeyFile});
    ASSERT_TRUE(server.Ok()) << server.Error();
    const HttpReply reply = HttpPost(PostTo(server));
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(reply.body.isEmpty());
    EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(HttpPostTls, TestCaIsNotTrustedUnlessNamed)
{
    Server server([](const Request&) { return Response(200, "secret"); },
                  {m_certs.serverCertFile, m_certs.serverKeyFile});
    ASSERT_TRUE(server.Ok()) << server.Error();
    const HttpReply reply = HttpPost(PostTo(server));
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(server.RequestCount(), 0u);
}

// A CA file that cannot be read or holds no certificate is named, with what is wrong with it, instead of the
// untrusted server certificate it would lead to; nothing reaches the server.
TEST_F(HttpPostTls, ACaFileThatCannotBeReadOrHoldsNoCertificateIsNamed)
{
    QFile key(QString::fromStdString(m_certs.serverKeyFile));
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    m_folder.Write(QStringLiteral("empty.pem"), "");
    m_folder.Write(QStringLiteral("key.pem"), key.readAll());
    m_folder.Write(QStringLiteral("text.pem"), "no certificate here\n");
    m_folder.Write(QStringLiteral("broken.pem"),
                   "-----BEGIN CERTIFICATE-----\nno base64 !\n-----END CERTIFICATE-----\n");
    const struct
    {
        const char* file;
        const char* said;
    } cases[] = {
        {"missing.pem", "cannot be read: No such file or directory"},
        {"empty.pem", "holds no certificate"},
        {"key.pem", "holds no certificate"},
        {"text.pem", "holds no certificate"},
        {"broken.pem", "holds no certificate"},
    };
    Server server([](const Request&) { return Response(200, "secret"); },
                  {m_certs.serverCertFile, m_certs.serverKeyFile});
    ASSERT_TRUE(server.Ok()) << server.Error();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        const QString path = m_folder.FilePath(QString::fromLatin1(c.file));
        ScopedEnv ca("BRENVIK_CA_FILE", path.toStdString());
        const HttpReply reply = HttpPost(PostTo(server));
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.error.toStdString(),
                  QStringLiteral("the CA file %1 %2").arg(path, QString::fromLatin1(c.said)).toStdString());
    }
    EXPECT_EQ(server.RequestCount(), 0u);
}

// ---- proxies: what the client says to a proxy (a loopback server playing one) ----

struct ProxyCredentialCase
{
    const char* name;
    const char* user;
    const char* password;
    std::optional<std::string> authorization; // the Proxy-Authorization header expected, if any
};

void PrintTo(const ProxyCredentialCase& c, std::ostream* os)
{
    *os << c.name;
}

class HttpPostToProxy : public ::testing::TestWithParam<ProxyCredentialCase>
{
};

TEST_P(HttpPostToProxy, SendsAbsoluteUriAndCredentialsOnlyWhenBothAreSet)
{
    Server proxy([](const Request&) { return Response(200, "via proxy"); });
    HttpPostRequest request;
    request.host = QStringLiteral("drivers.brenvik.example"); // never resolved here: the proxy does that
    request.port = 8081;
    request.agent = QStringLiteral("Halvane");
    request.path = QStringLiteral("/client_status/");
    request.body = QByteArray("\0status", 7);
    request.timeoutMs = 10000;
    request.proxy = ProxySettings{QStringLiteral("127.0.0.1"), proxy.Port(),
                                  QString::fromUtf8(GetParam().user), QString::fromUtf8(GetParam().password)};
    const HttpReply reply = HttpPost(request);
    ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    EXPECT_EQ(reply.body, "via proxy");

    ASSERT_EQ(proxy.RequestCount(), 1u);
    const Request sent = proxy.Requests()[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "http://drivers.brenvik.example:8081/client_status/");
    EXPECT_EQ(sent.body, std::string("\0status", 7));
    EXPECT_EQ(sent.Header("Proxy-Authorization"), GetParam().authorization);
    EXPECT_FALSE(sent.HasHeader("Content-Type"));
    EXPECT_FALSE(sent.HasHeader("Accept"));
}

INSTANTIATE_TEST_SUITE_P(Credentials, HttpPostToProxy,
                         ::testing::Values(ProxyCredentialCase{"None", "", "", std::nullopt},
                                           ProxyCredentialCase{"Both", "u", "p", "Basic dTpw"},
                                           ProxyCredentialCase{"UserOnly", "u", "", std::nullopt},
                                           ProxyCredentialCase{"PasswordOnly", "", "p", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HttpPostViaProxy, TunnelRequestForHttps)
{
    // A proxy that refuses the tunnel shows what the client asked for.
    Server proxy([](const Request&) { return Response(407, "no"); });
    HttpPostRequest request;
    request.secure = true;
    request.host = QStringLiteral("drivers.brenvik.example");
    request.port = 443;
    request.agent = QStringLiteral("Halvane");
    request.path = QStringLiteral("/newupdates/");
    request.timeoutMs = 10000;
    request.proxy = ProxySettings{QStringLiteral("127.0.0.1"), proxy.Port(), QStringLiteral("u"),
                                  QStringLiteral("pw-secret")};
    const HttpReply reply = HttpPost(request);
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(reply.proxyCredentialsRefused);
    EXPECT_FALSE(reply.error.contains(QStringLiteral("pw-secret")));
    ASSERT_GE(proxy.RequestCount(), 1u);
    const Request sent = proxy.Requests()[0];
    EXPECT_EQ(sent.method, "CONNECT");
    EXPECT_EQ(sent.target, "drivers.brenvik.example:443");
    EXPECT_EQ(sent.Header("Proxy-Authorization"),
              "Basic " + QByteArray("u:pw-secret").toBase64().toStdString());
}

TEST(HttpPostViaProxy, ProxyThatIsNotListeningFails)
{
    HttpPostRequest request;
    request.host = QStringLiteral("127.0.0.1");
    request.port = 80;
    request.agent = QStringLiteral("Halvane");
    request.path = QStringLiteral("/newupdates/");
    request.timeoutMs = 5000;
    request.proxy = ProxySettings{QStringLiteral("127.0.0.1"), loophttp::FreeLoopbackPort(), {}, {}};
    const HttpReply reply = HttpPost(request);
    EXPECT_FALSE(reply.ok);
    EXPECT_FALSE(reply.proxyCredentialsRefused);
    EXPECT_FALSE(reply.error.isEmpty());
}

// ---- proxies: through a real tinyproxy ----

struct TinyProxyCase
{
    const char* name;
    bool secure;
    const char* proxyUser; // BasicAuth demanded by the proxy when not empty
    const char* user;
    const char* password;
    bool reaches; // false: the proxy refuses with 407
};

void PrintTo(const TinyProxyCase& c, std::ostream* os)
{
    *os << c.name;
}

class HttpPostThroughTinyProxy : public ::testing::TestWithParam<TinyProxyCase>
{
};

TEST_P(HttpPostThroughTinyProxy, ReachesTheServerOrIsRefused)
{
    ASSERT_FALSE(loophttp::TinyProxy::Executable().empty())
        << "tinyproxy is not installed: scripts/install-deps.sh installs it (package tinyproxy-bin)";
    const TinyProxyCase& c = GetParam();
    TempFolder folder;
    std::string error;
    auto certs = loophttp::WriteTestCertificates(folder.Path().toStdString(), &error);
    ASSERT_TRUE(certs) << error;
    ScopedEnv ca("BRENVIK_CA_FILE", certs->caFile);

    loophttp::ServerOptions options;
    if (c.secure)
        options = {certs->serverCertFile, certs->serverKeyFile};
    Server server([](const Request& request) { return Response(200, "reached:" + request.body); }, options);
    ASSERT_TRUE(server.Ok()) << server.Error();
    loophttp::TinyProxy proxy({folder.Path().toStdString(), c.proxyUser, *c.proxyUser ? "secret" : ""});
    ASSERT_TRUE(proxy.Ok()) << proxy.Error();

    HttpPostRequest request = PostTo(server, QByteArray("body\0", 5));
    request.host = QStringLiteral("localhost");
    request.proxy = ProxySettings{QStringLiteral("127.0.0.1"), proxy.Port(), QString::fromUtf8(c.user),
                                  QString::fromUtf8(c.password)};
    const HttpReply reply = HttpPost(request);
    if (c.reaches)
    {
        ASSERT_TRUE(reply.ok) << reply.error.toStdString() << "\n" << proxy.Log();
        EXPECT_EQ(reply.body, QByteArray("reached:body\0", 13));
        ASSERT_EQ(server.RequestCount(), 1u);
        const Request sent = server.Requests()[0];
        EXPECT_EQ(sent.target, "/newupdates/");
        // tinyproxy marks the requests it forwards; a tunnel passes bytes untouched.
        EXPECT_EQ(sent.HasHeader("Via"), !c.secure);
    }
    else
    {
        EXPECT_FALSE(reply.ok);
        EXPECT_TRUE(reply.proxyCredentialsRefused) << reply.error.toStdString();
        EXPECT_FALSE(reply.error.contains(QStringLiteral("secret")));
        // our own words stay whole, whatever the password ("e" must not become "***" in them)
        EXPECT_TRUE(reply.error.startsWith(
            QStringLiteral("the proxy refused the request for want of valid credentials (status 40")))
            << reply.error.toStdString();
        EXPECT_EQ(server.RequestCount(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpPostThroughTinyProxy,
    ::testing::Values(TinyProxyCase{"Http", false, "", "", "", true},
                      TinyProxyCase{"Https", true, "", "", "", true},
                      TinyProxyCase{"HttpWithCredentials", false, "u", "u", "secret", true},
                      TinyProxyCase{"HttpsWithCredentials", true, "u", "u", "secret", true},
                      TinyProxyCase{"HttpUserOnly", false, "u", "u", "", false},
                      TinyProxyCase{"HttpsUserOnly", true, "u", "u", "", false},
                      TinyProxyCase{"HttpWrongPassword", false, "u", "u", "wrong", false},
                      TinyProxyCase{"HttpsWrongPassword", true, "u", "u", "wrong", false},
                      TinyProxyCase{"HttpWrongOneLetterPassword", false, "u", "u", "e", false},
                      TinyProxyCase{"HttpsWrongOneLetterPassword", true, "u", "u", "e", false}),
    [](const auto& info) { return std::string(info.param.name); });
