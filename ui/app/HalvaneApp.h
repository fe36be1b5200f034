#pragma once
// The application: start-up (switches, the single-instance gate, the store, the main frame and its first
// page, the first scan or the settings save, the update check) and exit (the selected look into the registry
// file).
#include "engine/DataManager.h"
#include "ui/app/CommandLine.h"

#include <QString>

#include <functional>
#include <memory>

class CGUIManager;
class CMainFrame;
class CSingleInstance;
class IFrameEngine;
class ITrayBackend;

// The document: holds nothing; it takes part in the engine's notifications as a handler that does nothing.
class CHalvaneDoc final : public ICallbackHandler
{
public:
    explicit CHalvaneDoc(CGUIManager& broadcaster) : m_broadcaster(broadcaster) {}
    ~CHalvaneDoc();
    CHalvaneDoc(const CHalvaneDoc&) = delete;
    CHalvaneDoc& operator=(const CHalvaneDoc&) = delete;
    // Registers the document with the broadcaster.
    bool OnNewDocument();

private:
    CGUIManager& m_broadcaster;
    bool m_registered = false;
};

class CHalvaneApp
{
public:
    // The instance gate's name (lock file and local socket).
    static constexpr const char* kInstanceName = "{6BDD1FC6-Brenvik}";
    // The registry key of the window state and of "SelectedSkin".
    static const QString kSettingsKey;
    static constexpr int kInitialSkin = 32804;
    // The exit status of a start that found a window of the program running in the session and handed over
    // to it: that window came to the front, and nothing of this start (switches, machine image, service) was
    // used. Scripts that start the window tell the user so.
    static constexpr int kHandedOverStatus = 3;

    // What start-up takes from the system; tests replace parts.
    struct Environment
    {
        QString runtimeFolder;                               // empty: $XDG_RUNTIME_DIR
        std::function<std::unique_ptr<ITrayBackend>()> tray; // empty: the desktop's notification area
        std::function<void(long long seconds)> sleep;        // empty: really waits
        QString registryFile;                                // empty: the user's registry file
    };

    explicit CHalvaneApp(QString commandLine, Environment env = {});
    ~CHalvaneApp();

    // False: the program ends (another instance was told to come forward).
    bool InitInstance();
    int ExitInstance();

    bool ShouldStartWithScan() const;
    bool GetStartupLaunchSwitch() const { return m_startupLaunchSwitch; }
    void SelectSkin(int skin);
    int SelectedSkin() const { return m_selectedSkin; }
    // A later start of the program: the main window comes back and to the front.
    void OnInstanceSignal(const QString& message);

    CMainFrame* MainFrame() const { return m_frame; }
    // Whether this start passed the single-instance gate.
    bool PassedGate() const { return m_passedGate; }

    // The update check (its own worker): asks for a newer version and offers the download page.
    static void CheckForUpdate(CDataManager& engine, CDataStore& store);
    static QString DownloadPageAddress();
    // A saved scan that is there but could not be read when the store loaded it: the window says so (the
    // last results and ignore marks are gone). Nothing for a store that read its saved scan or had none.
    static void TellUnreadSavedScan(const CDataStore& store);
    // A settings file that is there but could not be read when the store loaded it: the window says so (the
    // defaults hold, and a save is refused while the file cannot be read). Nothing otherwise.
    static void TellUnreadSettings(const CDataStore& store);

private:
    QString m_commandLine;
    Environment m_env;
    bool m_scanFirst = false;
    bool m_startupLaunchSwitch = false;
    int m_selectedSkin = kInitialSkin;
    bool m_passedGate = false;
    bool m_storeMade = false; // the store was made: its start-at-logon registrations are waited for at exit
    std::unique_ptr<CSingleInstance> m_instance;
    std::unique_ptr<IFrameEngine> m_engine;
    std::unique_ptr<CHalvaneDoc> m_document;
    CMainFrame* m_frame = nullptr;
};
