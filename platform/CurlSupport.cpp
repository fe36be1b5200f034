#include "platform/CurlSupport.h"

#include <QFile>

#include <mutex>

namespace platform::curlsupport
{
namespace
{
QByteArray ReadAll(const QString& path, bool* ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
}
} // namespace

bool GlobalInit()
{
    static std::once_flag once;
    static CURLcode result = CURLE_FAILED_INIT;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return result == CURLE_OK;
}

bool TrustConfiguredCa(CURL* curl, QString* error)
{
    const QString extraCaFile = qEnvironmentVariable("BRENVIK_CA_FILE");
    if (extraCaFile.isEmpty())
        return true;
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
    if (curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob) != CURLE_OK)
    {
        *error = QStringLiteral("the CA file %1 cannot be used").arg(extraCaFile);
        return false;
    }
    return true;
}

void ApplyProxy(CURL* curl, const std::optional<ProxySettings>& proxy, bool tunnel, ProxyTexts* texts)
{
    if (!proxy)
    {
        curl_easy_setopt(curl, CURLOPT_PROXY, ""); // direct: no proxy from the environment either
        return;
    }
    texts->url = "http://" + proxy->server.toUtf8() + ':' + QByteArray::number(proxy->port);
    curl_easy_setopt(curl, CURLOPT_PROXY, texts->url.constData());
    curl_easy_setopt(curl, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    curl_easy_setopt(curl, CURLOPT_HTTPPROXYTUNNEL, tunnel ? 1L : 0L);
    if (!proxy->userName.isEmpty() && !proxy->password.isEmpty())
    {
        texts->user = proxy->userName.toUtf8();
        texts->password = proxy->password.toUtf8();
        curl_easy_setopt(curl, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, texts->user.constData());
        curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, texts->password.constData());
    }
}

QString CurlErrorText(const char* errorBuffer, CURLcode code, const std::optional<ProxySettings>& proxy)
{
    const QString fixed = QString::fromUtf8(curl_easy_strerror(code));
    if (!errorBuffer || !*errorBuffer)
        return fixed;
    const QString words = QString::fromUtf8(errorBuffer);
    if (proxy && !proxy->password.isEmpty() && words.contains(proxy->password))
        return fixed;
    return words;
}
} // namespace platform::curlsupport
