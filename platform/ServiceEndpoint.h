#pragma once
// The service address override for tests and for running against the reference service:
// BRENVIK_SERVICE="<scheme>://<host>:<port>" with scheme http or https replaces the built-in scheme, host and
// port. The variable is read on every call, so the override survives settings reloads.
#include <QString>
#include <optional>

namespace platform
{
struct ServiceOverride
{
    bool secure = false; // https
    QString host;        // an IPv6 address keeps its brackets ("[::1]")
    quint16 port = 0;
};

// The override from BRENVIK_SERVICE; nothing when it is unset or empty. A value that does not parse gives
// nothing and a warning on stderr (once per distinct value).
std::optional<ServiceOverride> ServiceEndpointOverride();

// Parses "<scheme>://<host>:<port>" (scheme http or https in any case, a host without "/", "@", "?", "#" or
// spaces, a decimal port 1-65535, at most one trailing "/"). Nothing when the text is not of that form.
std::optional<ServiceOverride> ParseServiceEndpoint(const QString& text);
} // namespace platform
