#pragma once
// What the engine needs from the application around it. The engine never shows a window itself: the user
// interface installs these at start, tests install recorders.
#include <QString>

// Message boxes. Styles: 0 OK; 0x24 and 0x34 Yes/No (answers 6/7); 5 download/cancel (answers 5/4);
// other styles show as an OK box.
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

// The command-line switch that makes start at logon the default ("/RS"); the application sets it before the
// store is first used.
bool GetStartupLaunchSwitch();
void SetStartupLaunchSwitch(bool on);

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
    // Arranges one start of the program at the next logon (nothing when it starts at every logon anyway).
    virtual void ScheduleRunOnce(const CDataStore& store) = 0;
    // Deletes the one-time logon task named by the product short name followed by suffix.
    virtual void DeleteRunOnceTask(const CDataStore& store, const QString& suffix) = 0;
};

class NullStartupLauncher : public IStartupLauncher
{
public:
    void ApplyStartupLaunch(const CDataStore&, const QString&, int) override {}
    void ScheduleRunOnce(const CDataStore&) override {}
    void DeleteRunOnceTask(const CDataStore&, const QString&) override {}
};
