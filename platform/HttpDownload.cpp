#include "platform/HttpDownload.h"

#include "platform/CurlSupport.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <curl/curl.h>
#include <memory>
#include <string_view>

namespace platform
{
namespace
{
constexpr long kMaxRedirects = 10;

using Clock = std::chrono::steady_clock;

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y) { return QChar::toLower(uchar(x)) == QChar::toLower(uchar(y)); });
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// One GET, from the request to the end of the body (or to the head, for a probe).
struct Exchange
{
    CURL* curl = nullptr;
    bool headOnly = false; // a probe
    const ChunkSink* sink = nullptr;
    const CancelQuery* cancelled = nullptr;
    std::chrono::milliseconds cancelGrace{0};

    // The response being received (redirects and interim responses come before the final one).
    long status = 0;
    bool hasLocation = false;
    qint64 contentLength = -1;
    bool chunked = false;
    long lastStatus = 0;

    // The final response: the one whose body is wanted.
    bool finalHead = false;
    long finalStatus = 0;
    qint64 finalLength = -1; // announced body length, -1 when unknown

    qint64 delivered = 0;
    bool anyChunk = false;
    Clock::time_point lastChunk;
    bool forbidden = false; // a 403 ended the transfer
    bool cancelledStop = false;
    bool sinkStopped = false;

    void TakeFinalHead(long finalCode, qint64 length)
    {
        finalHead = true;
        finalStatus = finalCode;
        finalLength = length;
    }

    bool Cancelled() const { return cancelled && *cancelled && (*cancelled)(); }
};

// The head of every response, line by line. A head ends with an empty line; it is the final response's
// unless it is an interim one (1xx) or a redirect that curl follows (3xx with a Location).
size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto* x = static_cast<Exchange*>(user);
    const size_t bytes = size * count;
    if (x->finalHead)
        return bytes; // trailers of a chunked body
    const std::string_view line = Trim(std::string_view(data, bytes));
    if (line.size() >= 5 && line.substr(0, 5) == "HTTP/")
    {
        const size_t space = line.find(' ');
        long code = 0;
        if (space != std::string_view::npos)
        {
            const std::string_view digits = line.substr(space + 1, 3);
            std::from_chars(digits.data(), digits.data() + digits.size(), code);
        }
        x->status = code;
        x->lastStatus = code;
        x->hasLocation = false;
        x->contentLength = -1;
        x->chunked = false;
        return bytes;
    }
    if (line.empty())
    {
        if (x->status >= 100 && x->status < 200)
            return bytes;
        if (x->status >= 300 && x->status < 400 && x->hasLocation)
            return bytes;
        x->TakeFinalHead(x->status, x->chunked ? -1 : x->contentLength);
        if (x->headOnly)
            return 0; // the head is all a probe wants: a short count ends the transfer
        if (x->finalStatus == 403)
        {
            x->forbidden = true;
            return 0;
        }
        return bytes;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return bytes;
    const std::string_view name = Trim(line.substr(0, colon));
    const std::string_view value = Trim(line.substr(colon + 1));
    if (EqualsNoCase(name, "Location"))
    {
        x->hasLocation = !value.empty();
    }
    else if (EqualsNoCase(name, "Content-Length"))
    {
        qint64 length = -1;
        const auto parsed = std::from_chars(value.data(), value.data() + value.size(), length);
        x->contentLength =
            parsed.ec == std::errc() && parsed.ptr == value.data() + value.size() ? length : -1;
    }
    else if (EqualsNoCase(name, "Transfer-Encoding"))
    {
        x->chunked =
            QByteArrayView(value.data(), qsizetype(value.size())).toByteArray().toLower().contains("chunked");
    }
    return bytes;
}

size_t OnBody(char* data, size_t size, size_t count, void* user)
{
    auto* x = static_cast<Exchange*>(user);
    const size_t bytes = size * count;
    if (x->headOnly)
        return 0;
    if (!x->finalHead)
    {
        // curl hands on only the final response's body; should its view differ from ours, its own wins
        long code = 0;
        curl_easy_getinfo(x->curl, CURLINFO_RESPONSE_CODE, &code);
        x->TakeFinalHead(code, -1);
    }
    if (x->finalStatus == 403)
    {
        x->forbidden = true;
        return bytes == 0 ? 1 : 0;
    }
    for (size_t offset = 0; offset < bytes; offset += size_t(kDownloadChunkSize))
    {
        if (x->Cancelled())
        {
            x->cancelledStop = true;
            return 0;
        }
        const size_t piece = std::min(bytes - offset, size_t(kDownloadChunkSize));
        if (!(*x->sink)(QByteArrayView(data + offset, qsizetype(piece))))
        {
            x->sinkStopped = true;
            return 0;
        }
        x->delivered += qint64(piece);
        x->anyChunk = true;
        x->lastChunk = Clock::now();
    }
    return bytes;
}

// Called about once a second while nothing arrives, more often while data flows: a cancel is honoured here
// while a chunk is awaited.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* x = static_cast<Exchange*>(user);
    if (!x->Cancelled())
        return 0;
    if (x->finalHead && x->finalLength >= 0 && x->delivered >= x->finalLength)
        return 0; // everything announced is here: let the transfer end normally
    if (x->anyChunk && Clock::now() - x->lastChunk < x->cancelGrace)
        return 0;
    x->cancelledStop = true;
    return 1;
}

// The address as curl is to get it: checked for its scheme and percent-encoded where curl would refuse it.
std::optional<QByteArray> NormalisedUrl(const QString& url, QString* error)
{
    if (!IsDownloadableUrl(url))
    {
        *error = QStringLiteral("only http and https addresses are downloaded");
        return std::nullopt;
    }
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parts(curl_url(), &curl_url_cleanup);
    if (!parts)
    {
        *error = QStringLiteral("out of memory");
        return std::nullopt;
    }
    const CURLUcode set = curl_url_set(parts.get(), CURLUPART_URL, url.toUtf8().constData(),
                                       CURLU_URLENCODE | CURLU_ALLOW_SPACE);
    if (set != CURLUE_OK)
    {
        *error = QStringLiteral("malformed address: %1").arg(QString::fromUtf8(curl_url_strerror(set)));
        return std::nullopt;
    }
    char* scheme = nullptr;
    char* text = nullptr;
    std::optional<QByteArray> result;
    if (curl_url_get(parts.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        (qstrcmp(scheme, "http") == 0 || qstrcmp(scheme, "https") == 0) &&
        curl_url_get(parts.get(), CURLUPART_URL, &text, 0) == CURLUE_OK)
        result = QByteArray(text);
    else
        *error = QStringLiteral("malformed address");
    curl_free(scheme);
    curl_free(text);
    return result;
}

struct Outcome
{
    CURLcode code = CURLE_FAILED_INIT;
    long connectCode = 0; // the proxy's answer to the last CONNECT
    QString error;        // set when the request could not be made, or curl's description of the failure
};

Outcome Perform(const DownloadSessionOptions& options, const QString& url, Exchange& x)
{
    Outcome outcome;
    const std::optional<QByteArray> address = NormalisedUrl(url, &outcome.error);
    if (!address)
        return outcome;
    if (!curlsupport::GlobalInit())
    {
        outcome.error = QStringLiteral("libcurl cannot be initialised");
        return outcome;
    }
    // Everything the handle points at is declared before it, so the handle goes first.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
        curl_slist_append(nullptr, "Accept: */*"), &curl_slist_free_all);
    // Nor does a proxy get more than the request (and its credentials): no "Proxy-Connection".
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> proxyHeaders(
        curl_slist_append(nullptr, "Proxy-Connection:"), &curl_slist_free_all);
    const QByteArray agent = options.agent.toUtf8();
    curlsupport::ProxyTexts proxyTexts;
    char errorText[CURL_ERROR_SIZE] = {};
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
    if (!handle || !headers || !proxyHeaders)
    {
        outcome.error = QStringLiteral("libcurl cannot make a handle");
        return outcome;
    }
    CURL* curl = handle.get();
    x.curl = curl;

    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_URL, address->constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_PROXYHEADER, proxyHeaders.get());
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::max(options.connectTimeoutMs, 1)));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(std::max(options.lowSpeedBytes, 1)));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max(options.lowSpeedSeconds, 1)));
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(kDownloadChunkSize));
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &x);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &x);
    // Plain HTTP goes to the proxy with the absolute URI; curl tunnels HTTPS on its own.
    curlsupport::ApplyProxy(curl, options.proxy, false, &proxyTexts);
    if (!curlsupport::TrustConfiguredCa(curl, &outcome.error))
        return outcome;

    outcome.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &outcome.connectCode);
    if (outcome.code != CURLE_OK)
        outcome.error = curlsupport::CurlErrorText(errorText, outcome.code, options.proxy);
    x.curl = nullptr;
    return outcome;
}

bool Refused(long connectCode)
{
    return connectCode != 0 && (connectCode < 200 || connectCode >= 300);
}
} // namespace

bool IsDownloadableUrl(const QString& url)
{
    if (!url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
        !url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return false;
    return std::none_of(url.cbegin(), url.cend(),
                        [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

DownloadSession::DownloadSession(DownloadSessionOptions options) : m_options(std::move(options)) {}

ProbeResult DownloadSession::Probe(const QString& url)
{
    ProbeResult result;
    Exchange x;
    x.headOnly = true;
    const Outcome outcome = Perform(m_options, url, x);
    if (x.finalHead)
    {
        result.opened = true;
        result.status = x.finalStatus;
        result.lastResponseCode = x.finalStatus;
        return result;
    }
    // A refused tunnel ends the request, so its answer is the last one.
    result.lastResponseCode = Refused(outcome.connectCode) ? outcome.connectCode : x.lastStatus;
    result.error = outcome.error.isEmpty() ? QStringLiteral("no response") : outcome.error;
    return result;
}

FetchResult DownloadSession::Fetch(const QString& url, const ChunkSink& sink, const CancelQuery& cancelled)
{
    FetchResult result;
    Exchange x;
    x.sink = &sink;
    x.cancelled = &cancelled;
    x.cancelGrace = std::chrono::milliseconds(std::max(m_options.cancelGraceMs, 0));
    const Outcome outcome = Perform(m_options, url, x);
    result.status = x.finalHead ? x.finalStatus : 0;
    result.bytes = x.delivered;
    if (x.forbidden || (x.finalHead && x.finalStatus == 403))
    {
        result.error = QStringLiteral("the server refused the address (403)");
    }
    else if (x.cancelledStop)
    {
        result.cancelled = true;
        result.error = QStringLiteral("the download was cancelled");
    }
    else if (x.sinkStopped)
    {
        result.error = QStringLiteral("the download was stopped by its receiver");
    }
    else if (outcome.code == CURLE_OK && x.finalHead)
    {
        result.ok = true;
    }
    else
    {
        result.error = outcome.error.isEmpty() ? QStringLiteral("no response") : outcome.error;
        if (Refused(outcome.connectCode))
            result.error += QStringLiteral(" (the proxy answered %1)").arg(outcome.connectCode);
    }
    return result;
}
} // namespace platform
