// driver-service: the reference driver service on 127.0.0.1, for running the program against it.
//
//   driver-service --catalog FILE [--packages DIR] [--port N] [--tls-cert PEM --tls-key PEM] [--delay SECONDS]
//
// Prints "listening on <base address>" once it listens, one line per request on standard error, and runs
// until SIGINT or SIGTERM. SIGUSR1 answers the update queries held back at that moment (--delay) at once.
// Exit status: 0 after a stop signal or --help, 1 when the catalog, the packages folder, the TLS files or the
// port cannot be used, 2 for a wrong command line.
#include "tools/driver-service/DriverService.h"

#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <pthread.h>
#include <string>
#include <utility>

namespace
{
const char* const kUsage =
    "usage: driver-service --catalog FILE [--packages DIR] [--port N] [--tls-cert PEM --tls-key PEM]\n"
    "                      [--delay SECONDS]\n"
    "  --catalog FILE   the driver catalog (JSON)\n"
    "  --packages DIR   the folder of the package files (default: the catalog's folder)\n"
    "  --port N         the port on 127.0.0.1 (default: any free port)\n"
    "  --tls-cert PEM   serve HTTPS with this certificate (chain) ...\n"
    "  --tls-key PEM    ... and this private key\n"
    "  --delay SECONDS  hold every answer to an update query (/newupdates/) back this long, as a slow\n"
    "                   service would (a decimal number from 0 to 3600; default 0); SIGUSR1 answers\n"
    "                   those held back at that moment at once\n"
    "  --help           this text\n"
    "examples:\n"
    "  driver-service --catalog tools/driver-service/sample/catalog.json --port 8080\n"
    "  driver-service --catalog catalog.json --port 8443 --tls-cert cert.pem --tls-key key.pem\n"
    "  driver-service --catalog catalog.json --delay 8\n"
    "exit status: 0 stopped by SIGINT or SIGTERM, 1 a file or the port cannot be used, 2 a wrong command line\n";

bool IsKnownOption(const std::string& option)
{
    return option == "--catalog" || option == "--packages" || option == "--port" || option == "--tls-cert" ||
           option == "--tls-key" || option == "--delay";
}

// The file cannot be opened for reading: the reason, naming the file; empty when it can.
std::string UnreadableFile(const char* what, const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return std::string(what) + " " + path + " cannot be read: " + std::strerror(errno);
    std::fclose(file);
    return {};
}

int Usage(const std::string& problem)
{
    if (!problem.empty())
        std::fprintf(stderr, "driver-service: %s\n", problem.c_str());
    std::fputs(kUsage, stderr);
    return 2;
}

std::optional<std::uint16_t> ParsePort(const std::string& text)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned long value = std::stoul(text);
    if (value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// Seconds as digits with at most one decimal point, from 0 to 3600; in milliseconds.
std::optional<std::chrono::milliseconds> ParseDelay(const std::string& text)
{
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789.") != std::string::npos ||
        text.find('.') != text.rfind('.') || text == ".")
        return std::nullopt;
    const double seconds = std::strtod(text.c_str(), nullptr);
    if (seconds > 3600)
        return std::nullopt;
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000 + 0.5));
}
} // namespace

int main(int argc, char** argv)
{
    std::string catalogFile;
    std::string packagesFolder;
    driverservice::ListenOptions listen;
    std::chrono::milliseconds delay{0};
    for (int i = 1; i < argc; ++i)
    {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h")
        {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!IsKnownOption(option))
            return Usage(option.rfind("-", 0) == 0 ? "unknown option " + option : "unexpected argument " + option);
        if (i + 1 >= argc)
            return Usage(option + " needs a value");
        const std::string value = argv[++i];
        if (option == "--catalog")
            catalogFile = value;
        else if (option == "--packages")
            packagesFolder = value;
        else if (option == "--tls-cert")
            listen.certificateFile = value;
        else if (option == "--tls-key")
            listen.keyFile = value;
        else if (option == "--port")
        {
            const std::optional<std::uint16_t> port = ParsePort(value);
            if (!port)
                return Usage("--port needs a number from 0 to 65535");
            listen.port = *port;
        }
        else if (option == "--delay")
        {
            const std::optional<std::chrono::milliseconds> parsed = ParseDelay(value);
            if (!parsed)
                return Usage("--delay needs a number of seconds from 0 to 3600");
            delay = *parsed;
        }
        else
            return Usage("unknown option " + option);
    }
    if (catalogFile.empty())
        return Usage("--catalog is required");
    if (listen.certificateFile.empty() != listen.keyFile.empty())
        return Usage("--tls-cert and --tls-key go together");

    for (const auto& [what, path] : {std::pair<const char*, const std::string&>{"the certificate file", listen.certificateFile},
                                     std::pair<const char*, const std::string&>{"the key file", listen.keyFile}})
    {
        if (path.empty())
            continue;
        const std::string problem = UnreadableFile(what, path);
        if (!problem.empty())
        {
            std::fprintf(stderr, "driver-service: %s\n", problem.c_str());
            return 1;
        }
    }

    QString error;
    std::optional<driverservice::Catalog> catalog =
        driverservice::Catalog::Load(QString::fromLocal8Bit(catalogFile), &error);
    if (!catalog)
    {
        std::fprintf(stderr, "driver-service: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    const QString packages = packagesFolder.empty()
                                 ? QFileInfo(QString::fromLocal8Bit(catalogFile)).absolutePath()
                                 : QFileInfo(QString::fromLocal8Bit(packagesFolder)).absoluteFilePath();
    if (!QFileInfo(packages).isDir())
    {
        std::fprintf(stderr, "driver-service: %s is not a folder\n", packages.toLocal8Bit().constData());
        return 1;
    }

    // The stop signals are taken by sigwait below; blocked before any thread starts, so every thread inherits
    // it.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGUSR1); // not a stop: it lets the held-back answers go
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    driverservice::DriverService service(std::move(*catalog), packages);
    service.SetLog(
        [](const std::string& line)
        {
            std::fprintf(stderr, "%s\n", line.c_str());
            std::fflush(stderr);
        });
    service.SetUpdateDelay(delay);
    if (service.Start(listen) == 0)
    {
        std::fprintf(stderr, "driver-service: %s\n", service.Error().c_str());
        return 1;
    }
    std::printf("listening on %s\n", service.BaseUrl().c_str());
    std::fflush(stdout);

    int received = 0;
    while (sigwait(&stopSignals, &received) == 0 && received == SIGUSR1)
        service.ReleaseHeld();
    service.Stop();
    return 0;
}
