/*
 * Runs tinyproxy as a child process on a loopback port for tests and tracks it by pid. The
 * constructor validates the options, then calls Start up to five times until one attempt succeeds.
 * Start picks a port with FreeLoopbackPort, writes the configuration and spawns tinyproxy in the
 * foreground. It then polls with Accepts until the port answers or the child exits. m_pid > 0
 * marks a running proxy, m_error keeps the last failure, and Stop (also run by the destructor)
 * ends the child and reaps it.
 */
#include "tools/httpserver/TinyProxy.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Passed to posix_spawn so the child inherits this process's environment.
extern char** environ;

namespace loophttp
{
namespace
{
// A file that cannot be opened yields an empty string, so Log works before tinyproxy has created
// its files.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A connect to the loopback port succeeds only once something listens there; the probe socket is
// closed at once.
bool Accepts(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// A config value in tinyproxy's quoted form; quotes and line breaks cannot be expressed and are refused.
bool Quotable(const std::string& text)
{
    return text.find_first_of("\"\r\n") == std::string::npos;
}
} // namespace

// Binding to port 0 on the zeroed address lets the kernel choose a port, which getsockname reads
// back. Closing the socket releases the port, and any failure returns 0.
std::uint16_t FreeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

std::string TinyProxy::Executable()
{
    // Each path is checked in turn; /usr/sbin wins when both exist.
    for (const char* path : {"/usr/sbin/tinyproxy", "/usr/bin/tinyproxy"})
        if (::access(path, X_OK) == 0)
            return path;
    return std::string();
}

TinyProxy::TinyProxy(TinyProxyOptions options) : m_options(std::move(options))
{
    const std::string executable = Executable();
    if (executable.empty())
    {
        m_error = "tinyproxy is not installed";
        return;
    }
    // The folder appears inside quotes in the configuration. User and password go unquoted on the
    // space-separated BasicAuth line, so whitespace in them is refused.
    if (!Quotable(m_options.folder) || m_options.user.find_first_of(" \t\r\n") != std::string::npos ||
        m_options.password.find_first_of(" \t\r\n") != std::string::npos)
    {
        m_error = "folder, user or password cannot be written into a tinyproxy configuration";
        return;
    }
    // The port is free when chosen but may be taken before tinyproxy binds it: try a few.
    for (int attempt = 0; attempt < 5 && !Ok(); ++attempt)
        Start(executable);
}

TinyProxy::~TinyProxy()
{
    // Ensures the child does not outlive the object.
    Stop();
}

std::string TinyProxy::Log() const
{
    // The log file comes first, then the captured console output.
    return ReadFile(m_options.folder + "/tinyproxy.log") + ReadFile(m_options.folder + "/tinyproxy.out");
}

bool TinyProxy::Start(const std::string& executable)
{
    // Each attempt chooses a new port, since the previous one may have been taken.
    m_port = FreeLoopbackPort();
    if (m_port == 0)
    {
        m_error = "no free port";
        return false;
    }
    const std::string& dir = m_options.folder;
    const std::string config = dir + "/tinyproxy.conf";
    {
        // The inner scope closes the file before tinyproxy reads it.
        std::ofstream out(config, std::ios::trunc);
        out << "Port " << m_port << "\n"
            << "Listen 127.0.0.1\n"
            << "Timeout 60\n"
            << "Allow 127.0.0.1\n"
            << "MaxClients 32\n"
            << "LogFile \"" << dir << "/tinyproxy.log\"\n"
            << "LogLevel Info\n"
            << "PidFile \"" << dir << "/tinyproxy.pid\"\n";
        if (!m_options.user.empty())
            out << "BasicAuth " << m_options.user << " " << m_options.password << "\n";
        if (!out)
        {
            m_error = "cannot write " + config;
            return false;
        }
    }

    const std::string output = dir + "/tinyproxy.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdin comes from /dev/null, and stdout and stderr are both appended to tinyproxy.out, which
    // keeps output from earlier attempts.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // "-d" keeps tinyproxy in the foreground, so pid is the proxy itself and waitpid can see it
    // exit. argv points into args, which must outlive the spawn call.
    std::vector<std::string> args = {executable, "-d", "-c", config};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns an error number instead of setting errno.
    const int rc = ::posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
    {
        m_error = std::string("posix_spawn: ") + std::strerror(rc);
        return false;
    }

    // Polls every 20 ms for up to 10 s. The exit check comes first, so an early exit is reaped and
    // reported with its log rather than waited out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline)
    {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
        {
            m_error = "tinyproxy exited at start:\n" + Log();
            return false;
        }
        if (Accepts(m_port))
        {
            // Setting m_pid makes Ok() true, which ends the constructor's retry loop; errors from
            // earlier attempts are discarded.
            m_pid = pid;
            m_error.clear();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // The unresponsive child has already been killed and reaped, so no process is left behind.
    m_error = "tinyproxy did not start listening:\n" + Log();
    return false;
}

void TinyProxy::Stop()
{
    // Returns at once when nothing runs, so calling Stop before the destructor is harmless.
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    // SIGTERM first, with up to 5 s of polling in 10 ms steps; SIGKILL and a blocking wait follow
    // only if the child is still running. A waitpid error also ends the loop without a kill.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(m_pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done == 0)
    {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
    }
    // Makes Ok() false and turns later Stop calls into no-ops.
    m_pid = -1;
}
} // namespace loophttp
