#pragma once
// Restarting the machine after a driver installation that needs it. The machine this program looks after is
// the machine image, never the computer it runs on: the default restart records the restart in the image's
// state in the data folder and then ends the program, as the system's shutdown would. Tests install a
// recorder.
#include <QString>

class IRestart
{
public:
    virtual ~IRestart() = default;
    // Restarts the machine; false when the restart could not be started.
    virtual bool Restart() = 0;
};

// The installed restart; never null (the machine-image restart over the store's data folder until another is
// installed).
IRestart* GetRestart();
// Installs a restart (null restores the default); returns the previous one.
IRestart* SetRestart(IRestart* restart);

// The machine-image restart: appends the time of the restart to "<data folder>/machine-restarts.json"
// ({"format": 1, "restarts": ["2026-12-12T17:00:00Z", ...]}, written atomically) and ends the application's
// event loop once control returns to it, whatever its windows would say to a close. An empty data folder
// means the store's.
class MachineImageRestart : public IRestart
{
public:
    explicit MachineImageRestart(QString dataFolder = QString(), bool quitApplication = true);
    bool Restart() override;

    // The file the restarts are recorded in.
    static QString RecordPath(const QString& dataFolder);

private:
    QString m_dataFolder;
    bool m_quit;
};
