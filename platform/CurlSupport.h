#pragma once
// Pieces shared by our libcurl transports (HttpClient.cpp, HttpDownload.cpp); for use inside platform/ only.
#include "platform/HttpClient.h"

#include <QByteArray>
#include <QString>

#include <curl/curl.h>
#include <optional>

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
} // namespace platform::curlsupport
