#pragma once
// Restarting the machine. The machine this program looks after is the machine image, so a restart restarts
// the image, never the computer the program runs on. The restart goes through a small interface: the
// program's own records the restart in the image's state in the data folder and then ends the program, as the
// system's shutdown would; tests install a recorder.
#include <QString>

#include <memory>

class IMachineRestart
{
public:
    virtual ~IMachineRestart() = default;
    // Asks for the right to shut the machine down; false when the caller does not have it.
    virtual bool EnableShutdownPrivilege() = 0;
    // Restarts the machine with the shutdown flags and reason; false when the restart was refused.
    virtual bool ExitWindows(unsigned flags, unsigned reason) = 0;
};

// The restart of the machine image: the data folder's "machine-restart.json" counts the restarts and keeps
// the last one's time, flags and reason; then the application quits (from its event loop, after the caller
// has returned). The image's installed drivers are already its running state, so nothing else changes.
class MachineImageReboot : public IMachineRestart
{
public:
    // The state is kept in dataFolder; empty: the store's data folder.
    explicit MachineImageReboot(QString dataFolder = QString());
    bool EnableShutdownPrivilege() override;
    bool ExitWindows(unsigned flags, unsigned reason) override;

    static QString StateFileName() { return QStringLiteral("machine-restart.json"); }

private:
    QString Folder() const;
    QString m_dataFolder;
};

// The restart that RebootSystem uses (never null); SetMachineRestart installs another one (null: the
// program's own) and returns the previous one.
IMachineRestart& MachineRestart();
std::shared_ptr<IMachineRestart> SetMachineRestart(std::shared_ptr<IMachineRestart> restart);

// The flags and reason of the restart: reboot, also when an application hangs; planned, operating system,
// upgrade.
constexpr unsigned kRebootFlags = 0x12;
constexpr unsigned kRebootReason = 0x80020003;

// Enables the shutdown privilege and restarts the machine; false when the privilege is missing, the restart
// is refused or anything fails. Shows nothing.
bool RebootSystem();
