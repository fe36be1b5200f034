#pragma once
// What the engine needs from the application around it. The engine never shows a window itself: the user
// interface installs these at start, tests install recorders.
#include <QString>

#include <chrono>
#include <functional>

// Message boxes. Styles: 8 the download offer (answers 5 or 4); any other style with the bit of value 4 set,
// except 6, a Yes/No question (answers 6 or 7); every other style (0, and 6 for the connection failure) a
// plain OK message.
class IAppMessages
{
public:
    virtual ~IAppMessages() = default;
    virtual int ShowAppMessage(const QString& caption, const QString& text, int style) = 0;
};

// The installed message presenter; without one, messages are written to standard error and answered 1.
IAppMessages* GetAppMessages();
void SetAppMessages(IAppMessages* messages);

// Shows text in the program's message box with the program's caption (string 766).
int ShowAppMessage(const QString& text, int style);
// The same with a text from the string table.
int ShowAppMessageById(int stringId, int style);

namespace platform
{
struct OpenFailure;
}
// Tells that a file or an address was not opened: the German message in the program's message box, the
// reason in English on standard error. Safe from any thread, the one that learnt how the opener ended too.
void TellOpenFailure(const platform::OpenFailure& failure);

// The command-line switch that makes start at logon the default ("/RS"); the application sets it before the
// store is first used.
bool GetStartupLaunchSwitch();
void SetStartupLaunchSwitch(bool on);

// Where the store's settings and records are changed while the user interface runs: a worker that must
// change them (the stopped scan's reload, the scan times, a fresh offer, the last backup folder) hands the
// change to the thread that owns them and waits until it ran. Without an installed runner the change runs on
// the calling thread (tools, engine tests).
using StoreChangeRunner = void (*)(const std::function<void()>& change);
void SetStoreChangeRunner(StoreChangeRunner runner);
void RunStoreChange(const std::function<void()>& change);

class CDataStore;

// Registering the program to start at logon (engine/StartupLaunch.h has the real one). The null one does
// nothing and records nothing.
class IStartupLauncher
{
public:
    virtual ~IStartupLauncher() = default;
    // suffix follows the product short name in the task name; mode 1 = on, 0 = follow the "Startup Launch"
    // setting, any other value = off.
    virtual void ApplyStartupLaunch(const CDataStore& store, const QString& suffix, int mode) = 0;
    // The same with no suffix and mode 0 for a save the user made (the settings page's "Speichern"): what
    // the user just asked for is told each time it fails, not only once a run.
    virtual void ApplyStartupLaunchForUser(const CDataStore& store)
    {
        ApplyStartupLaunch(store, QString(), 0);
    }
    // Arranges one start of the program at the next logon (nothing when it starts at every logon anyway).
    virtual void ScheduleRunOnce(const CDataStore& store) = 0;
    // Deletes the one-time logon task named by the product short name followed by suffix.
    virtual void DeleteRunOnceTask(const CDataStore& store, const QString& suffix) = 0;
    // Waits until every registration asked for has been carried out. True when that happened in time; a
    // launcher that carries them out as they are asked for has nothing to wait for.
    virtual bool WaitUntilIdle(std::chrono::milliseconds /*timeout*/) { return true; }
};

class NullStartupLauncher : public IStartupLauncher
{
public:
    void ApplyStartupLaunch(const CDataStore&, const QString&, int) override {}
    void ScheduleRunOnce(const CDataStore&) override {}
    void DeleteRunOnceTask(const CDataStore&, const QString&) override {}
};
