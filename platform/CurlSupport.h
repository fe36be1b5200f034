#pragma once
// Pieces shared by our libcurl transports (HttpClient.cpp, HttpDownload.cpp); for use inside platform/ only.
#include "platform/HttpClient.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <curl/curl.h>
#include <optional>
#include <vector>

namespace platform::curlsupport
{
// curl_global_init, once per process; true when libcurl is usable.
bool GlobalInit();

// When BRENVIK_CA_FILE names a PEM file, trusts its certificates in addition to the system's (the default
// bundle; the default CA folder stays in use as well). False, with the reason in *error, when the file cannot
// be read, holds no certificate or cannot be handed to curl; true when nothing is named.
bool TrustConfiguredCa(CURL* curl, QString* error);

// The proxy texts handed to curl; curl copies them, but they are kept beside the handle all the same.
struct ProxyTexts
{
    QByteArray url;
    QByteArray user;
    QByteArray password;
};

// Sends every request through "http://server:port" (tunnel: CONNECT for plain HTTP as well; HTTPS is always
// tunnelled), with Basic credentials only when both the user name and the password are set. Nothing: direct,
// whatever http_proxy and the like say.
void ApplyProxy(CURL* curl, const std::optional<ProxySettings>& proxy, bool tunnel, ProxyTexts* texts);

// libcurl's description of a failed transfer: its error buffer, or its fixed text for the code when the buffer
// is empty. Should the buffer's words hold the proxy password, the fixed text stands instead; our own texts
// never hold it, and are left whole (a password such as "e" must not garble them).
QString CurlErrorText(const char* errorBuffer, CURLcode code, const std::optional<ProxySettings>& proxy);

// The bytes that arrived on a transfer's connections, as the system counted them coming in: every byte
// counts, those of a status or header line not yet complete, a proxy's answer and TLS records included.
// (libcurl hands a header line on only once it is complete, and counts only the body as downloaded.) Used on
// the transfer's thread only.
class ArrivedBytes
{
public:
    ArrivedBytes() = default;
    ArrivedBytes(const ArrivedBytes&) = delete;
    ArrivedBytes& operator=(const ArrivedBytes&) = delete;
    // Has curl tell this object of every connection it opens and closes (it closes them through this object).
    // The object must outlive the handle: declare it before.
    void Watch(CURL* curl);
    // The bytes that arrived on the connections so far; it grows with every byte. 0 where the system keeps no
    // such count (the caller has curl's counts besides).
    std::uint64_t Count();

private:
    static int OnSocket(void* self, curl_socket_t fd, curlsocktype purpose);
    static int OnClose(void* self, curl_socket_t fd);
    struct Connection
    {
        curl_socket_t fd;
        std::uint64_t received; // the last count read
    };
    std::vector<Connection> m_open;
    std::uint64_t m_closed = 0; // of the connections closed already
};
} // namespace platform::curlsupport
