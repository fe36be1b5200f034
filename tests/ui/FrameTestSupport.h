#pragma once
// Stand-ins for the frame's tests: an engine whose operations wait for the test, a notification area that
// records, and a message recorder.
#include "engine/DataManager.h"
#include "engine/EngineHooks.h"
#include "ui/frame/FrameEngine.h"
#include "ui/frame/SystemTray.h"

#include <QMenu>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// An engine whose every operation reports its start, then waits until the test releases it (or, for the scan,
// until it is cancelled), then reports its end.
class FakeEngine final : public IFrameEngine
{
public:
    bool ScanDevices(ICallbackHandler* handler) override
    {
        ++scans;
        if (holdBeforeStart)
            holdBeforeStart();
        handler->OnScanStarted();
        m_cancel.store(0);
        CDeviceInfo device;
        handler->OnScanDeviceFound(&device);
        WaitForRelease(true);
        const bool stopped = m_cancel.load() != 0;
        handler->OnScanFinished();
        return stopped;
    }
    // runs on the scan's worker before it reports its start
    std::function<void()> holdBeforeStart;
    bool DownloadDrivers(DeviceMap& devices, ICallbackHandler* handler) override
    {
        ++downloads;
        handler->OnDownloadStarted(static_cast<int>(devices.size()));
        m_cancel.store(0);
        WaitForRelease(true);
        handler->OnDownloadFinished();
        return downloadResult.load() && m_cancel.load() == 0;
    }
    bool InstallDrivers(DeviceMap&, ICallbackHandler*) override
    {
        ++installs;
        WaitForRelease(false);
        return true;
    }
    bool BackupDrivers(DeviceMap& devices, ICallbackHandler* handler) override
    {
        ++backups;
        handler->OnBackupStarted(static_cast<int>(devices.size()));
        m_cancel.store(0);
        WaitForRelease(true);
        handler->OnBackupFinished();
        return backupResult.load() && m_cancel.load() == 0;
    }
    void Cancel() override
    {
        m_cancel.store(1);
        m_changed.notify_all();
    }
    bool IsCancelled() const override { return m_cancel.load() != 0; }
    int CountOutdated() const override { return outdated; }
    DeviceMap StoreDevices() const override { return {}; }

    // Lets the waiting operation (and every later one) run to its end.
    void Release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
    }

    std::atomic<int> scans{0}, downloads{0}, installs{0}, backups{0};
    std::atomic<bool> downloadResult{true}, backupResult{true};
    // operations that reached their wait (the cancel flag is cleared by then)
    std::atomic<int> waiting{0};
    int outdated = 0;

private:
    void WaitForRelease(bool cancellable)
    {
        ++waiting;
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_released || (cancellable && m_cancel.load() != 0); });
    }
    std::atomic<int> m_cancel{0};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_released = false;
};

class FakeTrayBackend final : public ITrayBackend
{
public:
    explicit FakeTrayBackend(bool available = true) : available(available) {}
    bool IsAvailable() const override { return available; }
    bool Add(const QIcon&, const QString& tip) override
    {
        ++adds;
        lastTip = tip;
        return addSucceeds;
    }
    bool Delete() override
    {
        ++deletes;
        return true;
    }
    void SetMenu(QMenu* menu) override { this->menu = menu; }
    void ShowMenu(QMenu*, QPoint) override { ++menusShown; }

    bool available;
    bool addSucceeds = true;
    int adds = 0, deletes = 0, menusShown = 0;
    QString lastTip;
    QMenu* menu = nullptr;
};

// Records every message box of the engine's ShowAppMessage (any thread) and answers 1.
class MessageRecorderHook final : public IAppMessages
{
public:
    MessageRecorderHook() : m_previous(GetAppMessages()) { SetAppMessages(this); }
    ~MessageRecorderHook() override { SetAppMessages(m_previous); }
    int ShowAppMessage(const QString&, const QString& text, int style) override
    {
        std::lock_guard lock(m_mutex);
        m_texts.push_back(text);
        m_styles.push_back(style);
        return 1;
    }
    std::vector<QString> Texts() const
    {
        std::lock_guard lock(m_mutex);
        return m_texts;
    }

private:
    IAppMessages* m_previous;
    mutable std::mutex m_mutex;
    std::vector<QString> m_texts;
    std::vector<int> m_styles;
};
