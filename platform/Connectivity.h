#pragma once
// Whether the machine has a network connection at all, asked before a download run starts. The engine takes
// an IConnectivity; tests hand it a FixedConnectivity.
#include <atomic>

struct ifaddrs;

namespace platform
{
class IConnectivity
{
public:
    virtual ~IConnectivity() = default;
    virtual bool IsConnected() = 0;
};

// Connected when an interface is up and has an IPv4 or IPv6 address that is not a loopback one.
class SystemConnectivity final : public IConnectivity
{
public:
    bool IsConnected() override;
};

// Answers what it was told; may be changed from any thread.
class FixedConnectivity final : public IConnectivity
{
public:
    explicit FixedConnectivity(bool connected = true) : m_connected(connected) {}
    void SetConnected(bool connected) { m_connected = connected; }
    bool IsConnected() override { return m_connected; }

private:
    std::atomic<bool> m_connected;
};

// The rule of SystemConnectivity over a getifaddrs list (nullptr: no interfaces).
bool HasConnectedInterface(const ifaddrs* interfaces);
} // namespace platform
