#pragma once
// Installing a driver package for the devices it fits (the system's UpdateDriverForPlugAndPlayDevicesW).
#include <QString>

namespace platform
{
// Install even when the installed driver is newer.
constexpr quint32 kInstallFlagForce = 1;

class IDriverInstaller
{
public:
    virtual ~IDriverInstaller() = default;
    // Whether the installer can be reached at all (its library and function are there).
    virtual bool Available() const = 0;
    // Installs the driver that the INF at infPath (a host path; the package's files lie beside it) offers for
    // hardwareId on every present device that has hardwareId among its hardware or compatible identifiers.
    // True on success; then *restart is set when the machine must restart to finish (else left as it is).
    // On failure *failure, when given, says why in a sentence for the log (the user's message says less).
    virtual bool UpdateDriverForPlugAndPlayDevices(const QString& hardwareId, const QString& infPath,
                                                   quint32 flags, bool* restart,
                                                   QString* failure = nullptr) = 0;
};
} // namespace platform
