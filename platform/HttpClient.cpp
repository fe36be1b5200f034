#include "platform/HttpClient.h"

#include <QFile>

#include <chrono>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace platform
{
namespace
{
CURLcode GlobalInit()
{
    static std::once_flag once;
    static CURLcode result = CURLE_FAILED_INIT;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return result;
}

struct Transfer
{
    QByteArray* body = nullptr;
    qsizetype capacity = 0;
    bool full = false; // capacity reached: the rest of the reply is not wanted
    std::chrono::milliseconds timeout{0};
    std::chrono::steady_clock::time_point lastActivity;
    curl_off_t lastDown = 0;
    curl_off_t lastUp = 0;
    bool idle = false; // aborted because nothing moved for the time-out
};

size_t WriteBody(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    const qsizetype room = transfer->capacity - transfer->body->size();
    if (room <= 0)
    {
        transfer->full = true;
        return bytes == 0 ? 1 : 0; // a short count ends the transfer
    }
    const size_t take = std::min(bytes, static_cast<size_t>(room));
    transfer->body->append(data, static_cast<qsizetype>(take));
    if (transfer->body->size() >= transfer->capacity)
        transfer->full = true;
    return take;
}

// Called at least once a second: ends a transfer whose reply is complete enough, or that has been idle too
// long.
int Progress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded)
{
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->full)
        return 1;
    const auto now = std::chrono::steady_clock::now();
    if (downloaded != transfer->lastDown || uploaded != transfer->lastUp)
    {
        transfer->lastDown = downloaded;
        transfer->lastUp = uploaded;
        transfer->lastActivity = now;
    }
    else if (now - transfer->lastActivity >= transfer->timeout)
    {
        transfer->idle = true;
        return 1;
    }
    return 0;
}

QByteArray ReadAll(const QString& path, bool* ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
}

// The system's trust (the default bundle; the default CA folder stays in use as well) plus the extra CA file.
bool TrustExtraCa(CURL* curl, const QString& extraCaFile, QString* error)
{
    bool ok = false;
    QByteArray pem = ReadAll(extraCaFile, &ok);
    if (!ok || pem.isEmpty())
    {
        *error = QStringLiteral("the CA file %1 cannot be read").arg(extraCaFile);
        return false;
    }
    char* bundle = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CAINFO, &bundle) == CURLE_OK && bundle && *bundle)
    {
        bool readable = false;
        const QByteArray system = ReadAll(QString::fromLocal8Bit(bundle), &readable);
        if (readable)
            pem = system + '\n' + pem;
    }
    curl_blob blob{pem.data(), static_cast<size_t>(pem.size()), CURL_BLOB_COPY};
    return curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob) == CURLE_OK;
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
    if (GlobalInit() != CURLE_OK)
    {
        reply.error = QStringLiteral("libcurl cannot be initialised");
        return reply;
    }
    // Everything the handle points at is declared before it, so the handle goes first.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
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
    transfer.lastActivity = std::chrono::steady_clock::now();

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
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

    QByteArray proxyUrl, proxyUser, proxyPassword;
    if (request.proxy)
    {
        proxyUrl = "http://" + request.proxy->server.toUtf8() + ':' + QByteArray::number(request.proxy->port);
        curl_easy_setopt(curl, CURLOPT_PROXY, proxyUrl.constData());
        curl_easy_setopt(curl, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
        curl_easy_setopt(curl, CURLOPT_HTTPPROXYTUNNEL, request.secure ? 1L : 0L);
        if (!request.proxy->userName.isEmpty() && !request.proxy->password.isEmpty())
        {
            proxyUser = request.proxy->userName.toUtf8();
            proxyPassword = request.proxy->password.toUtf8();
            curl_easy_setopt(curl, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
            curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, proxyUser.constData());
            curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxyPassword.constData());
        }
    }
    else
    {
        curl_easy_setopt(curl, CURLOPT_PROXY, ""); // direct: no proxy from the environment either
    }

    const QString extraCa = qEnvironmentVariable("BRENVIK_CA_FILE");
    if (!extraCa.isEmpty() && !TrustExtraCa(curl, extraCa, &reply.error))
        return reply;

    const CURLcode result = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    long connectStatus = 0;
    curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connectStatus);
    handle.reset(); // done with the buffers and callbacks declared after the handle

    // A proxy refuses with 407; some (tinyproxy) answer 401 to credentials they reject. The answer to CONNECT
    // always comes from the proxy; on a plain request, 401 counts as the proxy's only when we sent
    // credentials.
    const bool sentCredentials = !proxyPassword.isEmpty();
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
    else if (result == CURLE_OK || transfer.full)
    {
        reply.ok = true;
    }
    else if (transfer.idle)
    {
        reply.error = QStringLiteral("no data for %1 ms").arg(timeoutMs);
    }
    else
    {
        reply.error = QString::fromUtf8(*errorText ? errorText : curl_easy_strerror(result));
    }
    if (!proxyPassword.isEmpty())
        reply.error.replace(request.proxy->password, QStringLiteral("***"));
    return reply;
}
} // namespace platform
