#pragma once
// For the tests of the restore and settings pages: a store on a temporary application-data folder with its
// own registry file and a recorder of start-at-logon calls; message boxes answered from a script and
// recorded; a folder chooser that answers without a dialog; a restart that is recorded and never performed.
#include "engine/DataStore.h"
#include "engine/EngineHooks.h"
#include "platform/MachineImage.h"
#include "platform/UserRegistry.h"
#include "support/TempFolder.h"
#include "ui/common/FolderChooser.h"
#include "ui/common/Restart.h"

#include <QFile>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace page_support
{
// Every start-at-logon call, in order, with the calls of the restart in the same journal.
struct Journal
{
    std::vector<QString> events; // "apply:<mode>", "schedule", "delete:<suffix>", "restart"
};

struct RecordingLauncher : IStartupLauncher
{
    explicit RecordingLauncher(Journal& journal) : journal(journal) {}
    void ApplyStartupLaunch(const CDataStore& store, const QString&, int mode) override
    {
        journal.events.push_back(QStringLiteral("apply:%1:%2").arg(mode).arg(store.GetStartupLaunch()));
    }
    void ScheduleRunOnce(const CDataStore&) override { journal.events.push_back(QStringLiteral("schedule")); }
    void DeleteRunOnceTask(const CDataStore&, const QString& suffix) override
    {
        journal.events.push_back(QStringLiteral("delete:") + suffix);
    }
    Journal& journal;
};

class StoreOnDisk
{
public:
    StoreOnDisk()
        : registry(
              std::make_shared<platform::UserRegistry>(temp.FilePath(QStringLiteral("config/registry.ini"))))
    {
    }
    std::unique_ptr<CDataStore> Make()
    {
        StoreEnvironment env;
        env.appDataFolder = temp.FilePath(QStringLiteral("appdata"));
        env.os = std::make_shared<platform::OsFactsQueries>(platform::OsFacts::Windows10Pro64());
        env.registry = registry;
        env.startup = startup ? startup : std::make_shared<RecordingLauncher>(journal);
        return std::make_unique<CDataStore>(std::move(env));
    }
    QString DataFolder() const
    {
        return temp.FilePath(QStringLiteral("appdata")) + QStringLiteral("/Brenvik Drivers");
    }
    QString ConfigIniPath() const { return DataFolder() + QStringLiteral("/config.ini"); }
    QByteArray ConfigIni() const
    {
        QFile file(ConfigIniPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void WriteConfigIni(const QByteArray& text) const
    {
        temp.Write(QStringLiteral("appdata/Brenvik Drivers/config.ini"), text);
    }

    TempFolder temp;
    Journal journal;
    std::shared_ptr<platform::UserRegistry> registry;
    // the start-at-logon registration of the stores made; nothing: one that records into the journal
    std::shared_ptr<IStartupLauncher> startup;
};

// Message boxes: each is recorded and answered with the next scripted answer (1 when none is left).
struct ScriptedMessages : IAppMessages
{
    struct Shown
    {
        QString caption;
        QString text;
        int style;
    };
    ScriptedMessages() { SetAppMessages(this); }
    ~ScriptedMessages() override { SetAppMessages(nullptr); }
    ScriptedMessages(const ScriptedMessages&) = delete;
    ScriptedMessages& operator=(const ScriptedMessages&) = delete;
    int ShowAppMessage(const QString& caption, const QString& text, int style) override
    {
        shown.push_back({caption, text, style});
        if (journal != nullptr)
            journal->events.push_back(QStringLiteral("message:") + text);
        if (answers.empty())
            return 1;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    QStringList Texts() const
    {
        QStringList texts;
        for (const Shown& s : shown)
            texts << s.text;
        return texts;
    }
    std::deque<int> answers;
    std::vector<Shown> shown;
    Journal* journal = nullptr;
};

// The folder chooser of the tests: records each request and answers with the next scripted folder
// (nothing: cancelled).
struct ScriptedChooser : IFolderChooser
{
    ScriptedChooser() : previous(SetFolderChooser(this)) {}
    ~ScriptedChooser() override { SetFolderChooser(previous); }
    ScriptedChooser(const ScriptedChooser&) = delete;
    ScriptedChooser& operator=(const ScriptedChooser&) = delete;
    std::optional<QString> ChooseFolder(QWidget*, const FolderRequest& request) override
    {
        requests.push_back(request);
        if (answers.empty())
            return std::nullopt;
        std::optional<QString> answer = answers.front();
        answers.pop_front();
        return answer;
    }
    IFolderChooser* previous;
    std::deque<std::optional<QString>> answers;
    std::vector<FolderRequest> requests;
};

// A restart that is recorded and never performed.
struct RecordingRestart : IRestart
{
    explicit RecordingRestart(Journal& journal) : journal(journal), previous(SetRestart(this)) {}
    ~RecordingRestart() override { SetRestart(previous); }
    RecordingRestart(const RecordingRestart&) = delete;
    RecordingRestart& operator=(const RecordingRestart&) = delete;
    bool Restart() override
    {
        journal.events.push_back(QStringLiteral("restart"));
        return answer;
    }
    Journal& journal;
    IRestart* previous;
    bool answer = true;
};
} // namespace page_support
