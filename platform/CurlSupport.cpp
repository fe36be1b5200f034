/*
 * Shares the pieces the libcurl transports need: a once-only global init, trust in an extra CA
 * file on top of curl's default bundle, proxy setup, and error text that hides the proxy password.
 * ArrivedBytes counts raw received bytes from the kernel's TCP_INFO for each connection curl
 * opens. Watch registers the socket callbacks, and OnSocket and OnClose keep the open list and the
 * closed total, which Count sums.
 */
#include "platform/CurlSupport.h"
#include "platform/SystemErrors.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <mutex>

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::curlsupport
{
namespace
{
// The bytes the system received on a TCP connection, or nothing when it does not say (no TCP socket, a
// kernel without the count).
std::optional<std::uint64_t> ReceivedOn(curl_socket_t fd)
{
    tcp_info info{};
    socklen_t length = sizeof info;
    // The length check rejects a kernel whose tcp_info ends before tcpi_bytes_received. There
    // getsockopt shortens length, and the field would only hold the zero from the initialiser.
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        return std::nullopt;
    return info.tcpi_bytes_received;
}

QByteArray ReadAll(const QString& path, bool* ok, QString* why = nullptr)
{
    QFile file(path);
    // errno is cleared so that FileErrorWords sees only what this open sets.
    errno = 0;
    *ok = file.open(QIODevice::ReadOnly);
    if (!*ok && why)
        *why = FileErrorWords(file, errno);
    return *ok ? file.readAll() : QByteArray();
}

// True when pem holds at least one certificate block as TLS libraries read them: a "CERTIFICATE" (or
// "TRUSTED CERTIFICATE", "X509 CERTIFICATE") block whose base64 decodes to a DER sequence.
bool HoldsCertificate(const QByteArray& pem)
{
    static const QByteArray labels[] = {QByteArrayLiteral("CERTIFICATE"),
                                        QByteArrayLiteral("TRUSTED CERTIFICATE"),
                                        QByteArrayLiteral("X509 CERTIFICATE")};
    for (const QByteArray& label : labels)
    {
        const QByteArray begin = "-----BEGIN " + label + "-----";
        const QByteArray end = "-----END " + label + "-----";
        // A block that fails to decode does not end the search. A BEGIN with no END after it does
        // end it, because every later BEGIN of that label lacks an END too.
        for (qsizetype at = pem.indexOf(begin); at >= 0; at = pem.indexOf(begin, at + 1))
        {
            const qsizetype bodyStart = at + begin.size();
            const qsizetype bodyEnd = pem.indexOf(end, bodyStart);
            if (bodyEnd < 0)
                break;
            QByteArray body;
            for (const char c : pem.mid(bodyStart, bodyEnd - bodyStart))
                if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
                    body += c;
            const QByteArray::FromBase64Result der =
                QByteArray::fromBase64Encoding(body, QByteArray::AbortOnBase64DecodingErrors);
            // 0x30 is the DER SEQUENCE tag, which opens an X.509 certificate. Requiring more than
            // two bytes leaves room for the tag, a length and some content.
            if (der && der.decoded.size() > 2 && static_cast<unsigned char>(der.decoded[0]) == 0x30)
                return true;
        }
    }
    return false;
}
} // namespace

bool GlobalInit()
{
    static std::once_flag once;
    static CURLcode result = CURLE_FAILED_INIT;
    // call_once makes concurrent first callers wait for a single curl_global_init. Later calls
    // return the stored result, so a failed init is never retried.
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return result == CURLE_OK;
}

bool TrustConfiguredCa(CURL* curl, QString* error)
{
    const QString extraCaFile = qEnvironmentVariable("BRENVIK_CA_FILE");
    if (extraCaFile.isEmpty())
        return true;
    bool ok = false;
    QString why;
    QByteArray pem = ReadAll(extraCaFile, &ok, &why);
    if (!ok)
    {
        *error = QStringLiteral("the CA file %1 cannot be read: %2").arg(extraCaFile, why);
        return false;
    }
    // a file without a certificate would only leave the server's certificate untrusted, told as such
    if (!HoldsCertificate(pem))
    {
        *error = QStringLiteral("the CA file %1 holds no certificate").arg(extraCaFile);
        return false;
    }
    char* bundle = nullptr;
    // The blob takes the place of curl's default bundle file, so that bundle's text goes in front
    // of the extra certificates to keep the system's trust. An unreadable bundle is skipped.
    if (curl_easy_getinfo(curl, CURLINFO_CAINFO, &bundle) == CURLE_OK && bundle && *bundle)
    {
        bool readable = false;
        const QByteArray system = ReadAll(QString::fromLocal8Bit(bundle), &readable);
        if (readable)
            pem = system + '\n' + pem;
    }
    // CURL_BLOB_COPY has curl keep its own copy, so pem may go away after the call.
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
    // The check only runs with a password set, because contains() of an empty string is true and
    // would drop every detailed message.
    if (proxy && !proxy->password.isEmpty() && words.contains(proxy->password))
        return fixed;
    return words;
}

void ArrivedBytes::Watch(CURL* curl)
{
    curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, &ArrivedBytes::OnSocket);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTDATA, this);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, &ArrivedBytes::OnClose);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, this);
}

std::uint64_t ArrivedBytes::Count()
{
    std::uint64_t count = m_closed;
    for (Connection& connection : m_open)
    {
        // the system's count only grows; one it cannot give keeps the last
        if (const auto received = ReceivedOn(connection.fd))
            connection.received = std::max(connection.received, *received);
        count += connection.received;
    }
    return count;
}

int ArrivedBytes::OnSocket(void* self, curl_socket_t fd, curlsocktype purpose)
{
    // Only IP connections are tracked. curl calls this before connecting, so each count starts at
    // zero.
    if (purpose == CURLSOCKTYPE_IPCXN)
        static_cast<ArrivedBytes*>(self)->m_open.push_back({fd, 0});
    return CURL_SOCKOPT_OK;
}

int ArrivedBytes::OnClose(void* self, curl_socket_t fd)
{
    auto* bytes = static_cast<ArrivedBytes*>(self);
    const auto it = std::find_if(bytes->m_open.begin(), bytes->m_open.end(),
                                 [fd](const Connection& connection) { return connection.fd == fd; });
    if (it != bytes->m_open.end())
    {
        // what arrived on it stays counted
        bytes->m_closed += std::max(it->received, ReceivedOn(fd).value_or(0));
        bytes->m_open.erase(it);
    }
    // With CLOSESOCKETFUNCTION set, curl leaves closing to this callback, and close's result goes
    // back to curl.
    return close(fd);
}
} // namespace platform::curlsupport
