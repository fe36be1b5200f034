/*
 * Decides whether the machine has a network link by walking a getifaddrs list. An interface counts
 * when it is up, is not flagged loopback, and carries an IPv4 or IPv6 address outside the loopback
 * ranges. IsConnected fetches the list, hands it to HasConnectedInterface and frees it, and a
 * failing getifaddrs counts as no connection.
 */
#include "platform/Connectivity.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace platform
{
namespace
{
bool IsLoopbackAddress(const sockaddr* address)
{
    if (address->sa_family == AF_INET)
    {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    return IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
}
} // namespace

bool HasConnectedInterface(const ifaddrs* interfaces)
{
    for (const ifaddrs* entry = interfaces; entry; entry = entry->ifa_next)
    {
        if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK) || !entry->ifa_addr)
            continue;
        const int family = entry->ifa_addr->sa_family;
        if ((family == AF_INET || family == AF_INET6) && !IsLoopbackAddress(entry->ifa_addr))
            return true;
    }
    return false;
}

bool SystemConnectivity::IsConnected()
{
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0)
        return false;
    const bool connected = HasConnectedInterface(interfaces);
    freeifaddrs(interfaces);
    return connected;
}
} // namespace platform
