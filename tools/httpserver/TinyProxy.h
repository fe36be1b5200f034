#pragma once
// Runs a private tinyproxy for proxy tests: listening on 127.0.0.1 at a free port, allowing only 127.0.0.1,
// CONNECT to any port, optionally demanding Basic credentials. Its configuration, log and pid file live in a
// folder the test supplies. The process runs in the foreground as our child and is stopped by the destructor.
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace loophttp
{
struct TinyProxyOptions
{
    std::string folder; // existing folder for tinyproxy.conf, tinyproxy.log, tinyproxy.pid, tinyproxy.out
    std::string user;   // "BasicAuth user password" when the user is not empty
    std::string password;
};

class TinyProxy
{
public:
    // The installed program (/usr/sbin/tinyproxy or /usr/bin/tinyproxy), or empty when there is none.
    static std::string Executable();

    // Starts the proxy and waits (up to 10 s) until its port accepts connections. Check Ok().
    explicit TinyProxy(TinyProxyOptions options);
    ~TinyProxy();
    TinyProxy(const TinyProxy&) = delete;
    TinyProxy& operator=(const TinyProxy&) = delete;

    bool Ok() const { return m_pid > 0; }
    const std::string& Error() const { return m_error; }
    std::uint16_t Port() const { return m_port; }
    // The proxy's log and console output, for failure messages.
    std::string Log() const;

    void Stop();

private:
    bool Start(const std::string& executable);

    TinyProxyOptions m_options;
    std::string m_error;
    pid_t m_pid = -1;
    std::uint16_t m_port = 0;
};

// A port on 127.0.0.1 that nothing listens on right now (it was bound and released).
std::uint16_t FreeLoopbackPort();
} // namespace loophttp
