#include "platform/HttpClient.h"

#include "platform/CurlSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <curl/curl.h>
#include <memory>

namespace platform
{
namespace
{
struct Transfer
{
    QByteArray* body = nullptr;
    qsizetype capacity = 0;
    bool cut = false; // a byte came past the capacity: the rest of the reply is not wanted
    std::chrono::milliseconds timeout{0};
    std::chrono::steady_clock::time_point started;
    std::chrono::milliseconds wholeLimit{0};
    std::chrono::steady_clock::time_point lastActivity;
    curl_off_t lastDown = 0;
    curl_off_t lastUp = 0;
    curl_off_t headBytes = 0; // of the status lines and headers received so far
    curl_off_t lastHead = 0;
    // every byte that arrived, a line not yet complete included: curl's counts above see a header line only
    // once it is whole
    curlsupport::ArrivedBytes* arrived = nullptr;
    std::uint64_t lastArrived = 0;
    bool idle = false; // aborted because nothing moved for the time-out
    bool tooSlow = false; // aborted because the whole request took longer than wholeLimit
    const std::atomic<int>* stop = nullptr;
    bool stopped = false; // aborted because the caller asked it to stop
};

size_t WriteBody(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    const qsizetype room = transfer->capacity - transfer->body->size();
    const size_t take = std::min(bytes, static_cast<size_t>(std::max<qsizetype>(room, 0)));
    transfer->body->append(data, static_cast<qsizetype>(take));
    // A reply of exactly the capacity is read to its end; only a byte past it makes the reply cut, and a short
    // count ends the transfer there.
    if (take < bytes)
        transfer->cut = true;
    return take;
}

// Every line of the status and headers, the interim responses' and a proxy's included: bytes that arrive (a
// line counts here once complete; its bytes counted as they came in, where the system tells).
size_t ReadHeaderLine(char*, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    transfer->headBytes += static_cast<curl_off_t>(size * count);
    return size * count;
}

// Called at least once a second: ends a transfer that the caller stops, that has been idle too long, or that
// has taken too long in all (a reply that trickles in a byte at a time is never idle, whether the byte is one
// of the body or of a status or header line not yet complete).
int Progress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded)
{
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->stop && transfer->stop->load() != 0)
    {
        transfer->stopped = true;
        return 1;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - transfer->started >= transfer->wholeLimit)
    {
        transfer->tooSlow = true;
        return 1;
    }
    const std::uint64_t arrived = transfer->arrived->Count();
    if (downloaded != transfer->lastDown || uploaded != transfer->lastUp ||
        transfer->headBytes != transfer->lastHead || arrived != transfer->lastArrived)
    {
        transfer->lastDown = downloaded;
        transfer->lastUp = uploaded;
        transfer->lastHead = transfer->headBytes;
        transfer->lastArrived = arrived;
        transfer->lastActivity = now;
    }
    else if (now - transfer->lastActivity >= transfer->timeout)
    {
        transfer->idle = true;
        return 1;
    }
    return 0;
}

QByteArray HostForUrl(const QString& host)
{
    const QByteArray bytes = host.toUtf8();
    if (bytes.contains(':') && !bytes.startsWith('['))
        return '[' + bytes + ']'; // an IPv6 address
    return bytes;
}
} // namespace

HttpReply HttpPost(const HttpPostRequest& request)
{
    HttpReply reply;
    if (!curlsupport::GlobalInit())
    {
        reply.error = QStringLiteral("libcurl cannot be initialised");
        return reply;
    }
    // Everything the handle points at is declared before it, so the handle goes first.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
    curlsupport::ArrivedBytes arrived; // closes the connections, the last of them when the handle goes
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
    if (!handle)
    {
        reply.error = QStringLiteral("libcurl cannot make a handle");
        return reply;
    }
    CURL* curl = handle.get();

    // Only Host, User-Agent and Content-Length go out: drop the headers curl adds on its own.
    for (const char* drop : {"Content-Type:", "Expect:", "Accept:"})
    {
        curl_slist* extended = curl_slist_append(headers.get(), drop);
        if (!extended)
        {
            reply.error = QStringLiteral("out of memory");
            return reply;
        }
        headers.release();
        headers.reset(extended);
    }

    QByteArray path = request.path.toUtf8();
    if (!path.startsWith('/'))
        path.prepend('/');
    const QByteArray url = QByteArray(request.secure ? "https://" : "http://") + HostForUrl(request.host) +
                           ':' + QByteArray::number(request.port) + path;
    const QByteArray agent = request.agent.toUtf8();
    const int timeoutMs = std::max(request.timeoutMs, 1);

    Transfer transfer;
    transfer.body = &reply.body;
    transfer.capacity = std::max<qsizetype>(request.capacity, 0);
    transfer.timeout = std::chrono::milliseconds(timeoutMs);
    transfer.started = std::chrono::steady_clock::now();
    transfer.wholeLimit = std::chrono::milliseconds(static_cast<qint64>(timeoutMs) * kWholeRequestTimeOuts);
    transfer.lastActivity = transfer.started;
    transfer.stop = request.stop;
    transfer.arrived = &arrived;

    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.constData());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &ReadHeaderLine);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    arrived.Watch(curl);

    curlsupport::ProxyTexts proxyTexts;
    curlsupport::ApplyProxy(curl, request.proxy, request.secure, &proxyTexts);
    if (!curlsupport::TrustConfiguredCa(curl, &reply.error))
        return reply;

    const CURLcode result = curl_easy_perform(curl);
    // what came in before an end for want of bytes: for the reason given
    const std::uint64_t cameIn =
        std::max<std::uint64_t>(arrived.Count(), static_cast<std::uint64_t>(transfer.headBytes) +
                                                     static_cast<std::uint64_t>(reply.body.size()));
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    long connectStatus = 0;
    curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connectStatus);
    handle.reset(); // done with the buffers and callbacks declared after the handle

    // A proxy refuses with 407; some (tinyproxy) answer 401 to credentials they reject. The answer to CONNECT
    // always comes from the proxy; on a plain request, 401 counts as the proxy's only when we sent
    // credentials.
    const bool sentCredentials = !proxyTexts.password.isEmpty();
    const bool refused =
        request.proxy && (request.secure ? connectStatus == 407 || connectStatus == 401
                                         : reply.status == 407 || (sentCredentials && reply.status == 401));
    if (refused)
    {
        reply.proxyCredentialsRefused = true;
        reply.error =
            QStringLiteral("the proxy refused the request for want of valid credentials (status %1)")
                .arg(request.secure ? connectStatus : reply.status);
    }
    else if (result == CURLE_OK || transfer.cut)
    {
        reply.ok = true;
        reply.cut = transfer.cut;
    }
    else if (transfer.stopped)
    {
        reply.stopped = true;
        reply.error = QStringLiteral("the request was stopped");
    }
    else if (transfer.tooSlow)
    {
        reply.error = QStringLiteral("the reply was not complete after %1 ms").arg(transfer.wholeLimit.count());
    }
    else if (transfer.idle)
    {
        // "no data" only when not a byte came
        reply.error = cameIn == 0
                          ? QStringLiteral("no data for %1 ms").arg(timeoutMs)
                          : QStringLiteral("nothing more arrived for %1 ms after %2 bytes had come in")
                                .arg(timeoutMs)
                                .arg(cameIn);
    }
    else
    {
        reply.error = curlsupport::CurlErrorText(errorText, result, request.proxy);
    }
    return reply;
}
} // namespace platform
