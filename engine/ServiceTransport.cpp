// Requests to the driver-database web service: a POST of a protobuf body, directly or through the proxy.
#include "engine/DataManager.h"
#include "engine/DataStore.h"
#include "engine/EngineHooks.h"

#include "platform/AnsiCodec.h"
#include "platform/HttpClient.h"
#include "platform/ServiceEndpoint.h"

#include <atomic>
#include <cstdio>

std::string ToAsciiText(const QString& text)
{
    std::string bytes = platform::ToAnsiString(text);
    for (char& c : bytes)
    {
        if (static_cast<unsigned char>(c) >= 0x80)
            c = '?';
    }
    return bytes;
}

QByteArray ServiceRequest::ReplyText() const
{
    const qsizetype nul = reply.indexOf('\0');
    return nul < 0 ? reply : reply.left(nul);
}

ServiceRequest CDataManager::NewServiceRequest(const QString& path, const std::string& body, int errorFlag) const
{
    ServiceRequest request;
    request.host = m_store.GetServerHost();
    request.port = static_cast<quint16>(m_store.GetServerPort());
    request.agent = QStringLiteral("Halvane");
    request.path = path;
    request.body = QByteArray::fromStdString(body);
    request.capacity = 65534;
    request.errorFlag = errorFlag;
    return request;
}

bool CDataManager::PostRequest(ServiceRequest& request)
{
    // the settings as they are when the request starts: the settings page may change them meanwhile
    const StoreSettings settings = m_store.Settings();
    return Post(request, settings.proxyEnabled != 0, settings);
}

bool CDataManager::PostRequestViaProxy(ServiceRequest& request)
{
    return Post(request, true, m_store.Settings());
}

bool CDataManager::PostDirect(ServiceRequest& request)
{
    return Post(request, false, m_store.Settings());
}

bool CDataManager::Post(ServiceRequest& request, bool viaProxy, const StoreSettings& settings)
{
    request.reply.clear();
    request.received = 0;
    request.error.clear();
    request.status = 0;
    request.told = false;
    request.cut = false;
    request.stopped = false;

    platform::HttpPostRequest http;
    // HTTPS on port 443 (Windows Vista and later), plain HTTP otherwise; BRENVIK_SERVICE replaces all three
    http.secure = request.port == 443;
    http.host = request.host;
    http.port = request.port;
    const platform::ServiceEndpointSetting service = platform::ReadServiceEndpoint();
    if (!service.problem.isEmpty())
    {
        // a mistyped address never sends the device list to the built-in host: the request stops, and says
        // why where a failed request would say so (the window in German); a request that shows no message
        // says it on standard error, once per run however many requests stop on it
        request.error = service.problem;
        if (request.errorFlag != 0)
        {
            ShowAppMessage(service.message, 0);
            request.told = true;
        }
        else if (static std::atomic<bool> said{false}; !said.exchange(true))
            std::fprintf(stderr, "Brenvik Drivers: %s\n", service.problem.toLocal8Bit().constData());
        return false;
    }
    if (service.endpoint)
    {
        http.secure = service.endpoint->secure;
        http.host = service.endpoint->host;
        http.port = service.endpoint->port;
    }
    http.agent = request.agent;
    http.path = request.path;
    http.body = request.body;
    http.capacity = request.capacity;
    http.timeoutMs = m_timeout;
    http.stop = request.stop;
    if (viaProxy)
    {
        platform::ProxySettings proxy;
        proxy.server = settings.proxyServer;
        proxy.port = settings.proxyPort;
        // the credentials go along only when both are set
        if (!settings.proxyUserName.isEmpty() && !settings.proxyPassword.isEmpty())
        {
            proxy.userName = settings.proxyUserName;
            proxy.password = settings.proxyPassword;
        }
        http.proxy = proxy;
    }

    const platform::HttpReply reply = platform::HttpPost(http);
    request.reply = reply.body;
    request.received = reply.body.size();
    request.status = reply.status;
    request.cut = reply.cut;
    if (reply.ok)
        return true;
    if (reply.stopped)
    {
        // the user stopped what waited for the reply: nothing failed that needs telling
        request.stopped = true;
        request.error = reply.error;
        return false;
    }
    request.error = reply.error.isEmpty() ? QStringLiteral("the request failed") : reply.error;
    if (viaProxy && reply.proxyCredentialsRefused)
        request.error = QStringLiteral("the proxy refused the user name and password");
    // the window's message does not name the proxy: the log does
    if (viaProxy)
        std::fprintf(stderr, "Brenvik Drivers: the request for %s:%d%s through the proxy %s:%d failed: %s\n",
                     http.host.toLocal8Bit().constData(), int(http.port),
                     request.path.toLocal8Bit().constData(), http.proxy->server.toLocal8Bit().constData(),
                     http.proxy->port, request.error.toLocal8Bit().constData());
    // a proxy that refuses the credentials fails the request without a message
    if (!(viaProxy && reply.proxyCredentialsRefused))
    {
        ShowServerConnectionError(request.errorFlag);
        request.told = request.errorFlag != 0;
    }
    return false;
}
