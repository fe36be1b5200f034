// The notification broadcaster: order, duplicates and removal, the hop of window handlers to the
// user-interface thread, handlers that come and go while plain threads broadcast, and no deadlock with a
// modal box.
#include "ui/GUIManager.h"
#include "ui/panels/NotificationRelay.h"
#include "UiTestSupport.h"
#include "ui/GuiThread.h"
#include "ui/dialogs/MessageBox.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
struct Call
{
    std::string who;
    std::string what;
    bool onGui;
    std::thread::id thread;
};

// The calls of several handlers in the order they happened, from any thread.
class CallLog
{
public:
    void Add(Call call)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }
    std::vector<Call> Calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        for (const Call& call : Calls())
            lines.push_back(call.who + ":" + call.what);
        return lines;
    }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
};

// Every recording handler that exists; a call to one that is gone is counted as a fault.
std::mutex g_liveMutex;
std::set<const void*> g_live;
std::atomic<int> g_callsToDeadHandlers{0};

// Writes every notification into a log as "name:Operation(argument)", a device as its name. A hook, when
// set, runs after the entry was written.
class Recorder : public ICallbackHandler
{
public:
    Recorder(std::string name, CallLog* log) : m_name(std::move(name)), m_log(log)
    {
        std::lock_guard lock(g_liveMutex);
        g_live.insert(this);
    }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    virtual ~Recorder()
    {
        // as every window does in its destructor
        if (registeredWith)
            registeredWith->Unregister(this);
        std::lock_guard lock(g_liveMutex);
        g_live.erase(this);
    }

    std::function<void(const std::string& what, int value)> hook;
    CGUIManager* registeredWith = nullptr;

    void OnScanStarted() override { Record("OnScanStarted()"); }
    void OnScanDeviceProgress(CDeviceInfo* device) override { Record("OnScanDeviceProgress", device); }
    void OnScanDeviceFound(CDeviceInfo* device) override { Record("OnScanDeviceFound", device); }
    void OnScanSearchingUpdates() override { Record("OnScanSearchingUpdates()"); }
    void OnScanFinished() override { Record("OnScanFinished()"); }
    void OnDownloadStarted(int count) override { Record("OnDownloadStarted", count); }
    void OnDownloadItemStarted(CDeviceInfo* device) override { Record("OnDownloadItemStarted", device); }
    void OnDownloadItemFinished(CDeviceInfo* device) override { Record("OnDownloadItemFinished", device); }
    void OnDownloadFinished() override { Record("OnDownloadFinished()"); }
    void OnDownloadBytes(int bytes) override { Record("OnDownloadBytes", bytes); }
    void OnBackupStarted(int count) override { Record("OnBackupStarted", count); }
    void OnBackupItemStarted(CDeviceInfo* device) override { Record("OnBackupItemStarted", device); }
    void OnBackupItemFinished(CDeviceInfo* device) override { Record("OnBackupItemFinished", device); }
    void OnBackupFinished() override { Record("OnBackupFinished()"); }
    void OnStatusChanged() override { Record("OnStatusChanged()"); }

protected:
    // A window shows the device it is told about; only called on the user-interface thread.
    virtual void Show(const CDeviceInfo& /*device*/) {}

private:
    void Record(const std::string& what, int value = 0)
    {
        {
            std::lock_guard lock(g_liveMutex);
            if (!g_live.count(this))
                ++g_callsToDeadHandlers;
        }
        if (m_log)
            m_log->Add({m_name, what, IsGuiThread(), std::this_thread::get_id()});
        if (hook)
            hook(what, value);
    }
    void Record(const char* operation, int value)
    {
        Record(std::string(operation) + "(" + std::to_string(value) + ")", value);
    }
    void Record(const char* operation, CDeviceInfo* device)
    {
        if (device && IsGuiThread())
            Show(*device);
        Record(std::string(operation) + "(" + (device ? device->m_name.toStdString() : "null") + ")");
    }

    std::string m_name;
    CallLog* m_log;
};

// A real window that takes part in the notifications: it writes the device's name into itself.
class RecordingLabel : public QLabel, public Recorder
{
public:
    RecordingLabel(std::string name, CallLog* log) : Recorder(std::move(name), log) {}

protected:
    void Show(const CDeviceInfo& device) override { setText(device.m_name); }
};

// Runs fn on a plain thread; this thread keeps its event loop running (it never waits for the worker) until
// fn has returned.
void OnPlainThread(const std::function<void()>& fn)
{
    std::atomic<bool> done{false};
    std::thread worker(
        [&]
        {
            fn();
            done = true;
        });
    const bool finished = SpinUntil([&] { return done.load(); });
    worker.join();
    ASSERT_TRUE(finished);
}

std::unique_ptr<CDeviceInfo> Device(const char* name)
{
    auto device = std::make_unique<CDeviceInfo>();
    device->m_name = QString::fromUtf8(name);
    return device;
}

struct ForwarderRow
{
    const char* expected;
    std::function<void(ICallbackHandler&, CDeviceInfo*)> raise;
};

TEST(GUIManagerTest, EveryNotificationReachesEveryHandlerInRegistrationOrderWithItsArgument)
{
    const ForwarderRow rows[] = {
        {"OnScanStarted()", [](ICallbackHandler& h, CDeviceInfo*) { h.OnScanStarted(); }},
        {"OnScanDeviceProgress(Tastatur)",
         [](ICallbackHandler& h, CDeviceInfo* d) { h.OnScanDeviceProgress(d); }},
        {"OnScanDeviceFound(Tastatur)", [](ICallbackHandler& h, CDeviceInfo* d) { h.OnScanDeviceFound(d); }},
        {"OnScanSearchingUpdates()", [](ICallbackHandler& h, CDeviceInfo*) { h.OnScanSearchingUpdates(); }},
        {"OnScanFinished()", [](ICallbackHandler& h, CDeviceInfo*) { h.OnScanFinished(); }},
        {"OnDownloadStarted(7)", [](ICallbackHandler& h, CDeviceInfo*) { h.OnDownloadStarted(7); }},
        {"OnDownloadItemStarted(Tastatur)",
         [](ICallbackHandler& h, CDeviceInfo* d) { h.OnDownloadItemStarted(d); }},
        {"OnDownloadItemFinished(Tastatur)",
         [](ICallbackHandler& h, CDeviceInfo* d) { h.OnDownloadItemFinished(d); }},
        {"OnDownloadFinished()", [](ICallbackHandler& h, CDeviceInfo*) { h.OnDownloadFinished(); }},
        {"OnDownloadBytes(65536)", [](ICallbackHandler& h, CDeviceInfo*) { h.OnDownloadBytes(65536); }},
        {"OnBackupStarted(-2)", [](ICallbackHandler& h, CDeviceInfo*) { h.OnBackupStarted(-2); }},
        {"OnBackupItemStarted(Tastatur)",
         [](ICallbackHandler& h, CDeviceInfo* d) { h.OnBackupItemStarted(d); }},
        {"OnBackupItemFinished(Tastatur)",
         [](ICallbackHandler& h, CDeviceInfo* d) { h.OnBackupItemFinished(d); }},
        {"OnBackupFinished()", [](ICallbackHandler& h, CDeviceInfo*) { h.OnBackupFinished(); }},
        {"OnStatusChanged()", [](ICallbackHandler& h, CDeviceInfo*) { h.OnStatusChanged(); }},
    };
    CallLog log;
    CGUIManager manager;
    RecordingLabel frame("frame", &log), bar("bar", &log);
    Recorder document("document", &log);
    manager.Register(&frame);
    manager.Register(&document, CGUIManager::Delivery::ReportingThread);
    manager.Register(&bar);
    const auto device = Device("Tastatur");

    for (const ForwarderRow& row : rows)
    {
        SCOPED_TRACE(row.expected);
        for (const bool fromWorker : {true, false})
        {
            SCOPED_TRACE(fromWorker ? "from a plain thread" : "from the user-interface thread");
            log.Clear();
            std::thread::id raisedOn = std::this_thread::get_id();
            if (fromWorker)
                OnPlainThread(
                    [&]
                    {
                        raisedOn = std::this_thread::get_id();
                        row.raise(manager, device.get());
                    });
            else
                row.raise(manager, device.get());
            const std::vector<Call> calls = log.Calls();
            ASSERT_EQ(calls.size(), 3u);
            const char* order[] = {"frame", "document", "bar"};
            for (size_t i = 0; i < 3; ++i)
            {
                EXPECT_EQ(calls[i].who, order[i]);
                EXPECT_EQ(calls[i].what, row.expected);
            }
            // Windows are called on the user-interface thread, the document on the reporting thread.
            EXPECT_TRUE(calls[0].onGui);
            EXPECT_TRUE(calls[2].onGui);
            EXPECT_EQ(calls[1].thread, raisedOn);
            EXPECT_EQ(calls[1].onGui, !fromWorker);
        }
    }
    EXPECT_EQ(frame.text(), QStringLiteral("Tastatur"));

    // With nobody registered a notification does nothing.
    CGUIManager empty;
    empty.OnScanStarted();
    OnPlainThread([&] { empty.OnDownloadStarted(3); });
}

TEST(GUIManagerTest, DuplicatesAreCalledTwiceAndOneUnregisterRemovesThemAll)
{
    CallLog log;
    CGUIManager manager;
    RecordingLabel a("a", &log), b("b", &log);
    Recorder stranger("stranger", &log);
    manager.Register(&a);
    manager.Register(&b, CGUIManager::Delivery::ReportingThread);
    manager.Register(&a);
    manager.Register(nullptr);
    EXPECT_EQ(manager.Handlers(), (std::vector<ICallbackHandler*>{&a, &b, &a}));

    OnPlainThread([&] { manager.OnDownloadBytes(10); });
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"a:OnDownloadBytes(10)", "b:OnDownloadBytes(10)",
                                                     "a:OnDownloadBytes(10)"}));

    // A handler that was never registered: nothing changes.
    manager.Unregister(&stranger);
    EXPECT_EQ(manager.Handlers(), (std::vector<ICallbackHandler*>{&a, &b, &a}));

    log.Clear();
    manager.Unregister(&a);
    EXPECT_EQ(manager.Handlers(), (std::vector<ICallbackHandler*>{&b}));
    OnPlainThread([&] { manager.OnDownloadBytes(11); });
    manager.OnStatusChanged();
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"b:OnDownloadBytes(11)", "b:OnStatusChanged()"}));

    // Registering again puts the handler at the end.
    manager.Register(&a);
    EXPECT_EQ(manager.Handlers(), (std::vector<ICallbackHandler*>{&b, &a}));
}

TEST(GUIManagerTest, ListChangesMadeByAHandlerDuringABroadcast)
{
    // x, during its call, removes v before it and z behind it and registers y: the walk goes on past z's
    // removed entry to w without skipping it, and reaches y (it stands at the end) in the same broadcast.
    for (const bool fromWorker : {true, false})
    {
        SCOPED_TRACE(fromWorker ? "from a plain thread" : "from the user-interface thread");
        CallLog log;
        CGUIManager manager;
        RecordingLabel v("v", &log), x("x", &log), y("y", &log), z("z", &log), w("w", &log);
        for (ICallbackHandler* handler : std::initializer_list<ICallbackHandler*>{&v, &x, &z, &w})
            manager.Register(handler);
        x.hook = [&](const std::string&, int)
        {
            EXPECT_TRUE(IsGuiThread());
            manager.Unregister(&v);
            manager.Unregister(&z);
            manager.Register(&y);
        };
        if (fromWorker)
            OnPlainThread([&] { manager.OnScanStarted(); });
        else
            manager.OnScanStarted();
        EXPECT_EQ(log.Lines(), (std::vector<std::string>{"v:OnScanStarted()", "x:OnScanStarted()",
                                                         "w:OnScanStarted()", "y:OnScanStarted()"}));
        EXPECT_EQ(manager.Handlers(), (std::vector<ICallbackHandler*>{&x, &w, &y}));
    }
}

TEST(GUIManagerTest, DeviceRecordIsReadOnTheUserInterfaceThreadWhileTheWorkerWaits)
{
    CallLog log;
    CGUIManager manager;
    RecordingLabel view("view", &log);
    manager.Register(&view);
    std::vector<QString> shown;
    view.hook = [&](const std::string&, int) { shown.push_back(view.text()); };

    // As the scan does: a record that is not kept is changed and freed right after the call.
    OnPlainThread(
        [&]
        {
            for (const char* name : {"Intel(R) Ethernet Connection", "Realtek High Definition Audio", "Maus"})
            {
                auto device = Device(name);
                manager.OnScanDeviceFound(device.get());
                device->m_name = QStringLiteral("freed");
                device.reset();
            }
        });
    EXPECT_EQ(shown, (std::vector<QString>{QStringLiteral("Intel(R) Ethernet Connection"),
                                           QStringLiteral("Realtek High Definition Audio"),
                                           QStringLiteral("Maus")}));
    for (const Call& call : log.Calls())
        EXPECT_TRUE(call.onGui) << call.what;
}

// Runs a function once, on the user-interface thread, just before the next function handed over to that
// thread is carried out.
class BeforeNextHandOver : public QObject
{
public:
    explicit BeforeNextHandOver(std::function<void()> fn) : m_fn(std::move(fn))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~BeforeNextHandOver() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // the hand-over's wake-up: its counter's notifier (a child of the application), or without one a
        // queued call to the application
        QObject* const app = QCoreApplication::instance();
        const bool wakeUp = (watched == app && event->type() == QEvent::MetaCall) ||
                            (event->type() == QEvent::SockAct && watched->parent() == app);
        if (m_fn && wakeUp)
            std::exchange(m_fn, nullptr)();
        return false;
    }

private:
    std::function<void()> m_fn;
};

TEST(GUIManagerTest, WindowGoneWhileANotificationIsUnderWayIsNeverCalled)
{
    // The first window's call ends the second window, either at once or just before the second window's call
    // arrives on the user-interface thread (the worker has already taken its entry then). Ended means
    // destroyed (its destructor unregisters it) or only unregistered: a stray call to a live window shows in
    // every build, one to a destroyed window under the address sanitizer.
    enum class End
    {
        Unregister,
        Destroy,
    };
    struct Row
    {
        End end;
        bool whenItsCallArrives;
    };
    for (const Row row : {Row{End::Unregister, false}, Row{End::Unregister, true}, Row{End::Destroy, false},
                          Row{End::Destroy, true}})
    {
        SCOPED_TRACE(std::string(row.end == End::Destroy ? "destroyed" : "unregistered") +
                     (row.whenItsCallArrives ? " when its call arrives" : " during the first call"));
        CallLog log;
        CGUIManager manager;
        RecordingLabel first("first", &log), last("last", &log);
        auto second = std::make_unique<RecordingLabel>("second", &log);
        second->registeredWith = &manager;
        manager.Register(&first);
        manager.Register(second.get());
        manager.Register(&last);
        auto end = [&]
        {
            if (row.end == End::Destroy)
                second.reset();
            else
                manager.Unregister(second.get());
        };
        std::unique_ptr<BeforeNextHandOver> armed;
        bool ended = false;
        first.hook = [&](const std::string&, int)
        {
            if (std::exchange(ended, true))
                return;
            if (row.whenItsCallArrives)
                armed = std::make_unique<BeforeNextHandOver>(end);
            else
                end();
        };
        OnPlainThread(
            [&]
            {
                manager.OnScanStarted();
                manager.OnScanFinished();
            });
        EXPECT_EQ(log.Lines(), (std::vector<std::string>{"first:OnScanStarted()", "last:OnScanStarted()",
                                                         "first:OnScanFinished()", "last:OnScanFinished()"}));
        EXPECT_EQ(manager.Handlers(), (std::vector<ICallbackHandler*>{&first, &last}));
    }
    EXPECT_EQ(g_callsToDeadHandlers.load(), 0);
}

TEST(GUIManagerTest, BroadcastOnTheUserInterfaceThreadRunsDirectlyWhileAWorkerWaits)
{
    CallLog log;
    CGUIManager manager;
    Recorder pacer("pacer", &log);
    RecordingLabel grid("grid", &log);
    manager.Register(&pacer, CGUIManager::Delivery::ReportingThread);
    manager.Register(&grid);

    // The worker is inside a broadcast: it has called the pacer and waits for the grid's call, which needs
    // this thread's event loop. This thread's own broadcast does not wait for that.
    std::atomic<bool> workerInside{false};
    pacer.hook = [&](const std::string& what, int)
    {
        if (what == "OnScanStarted()")
            workerInside = true;
    };
    std::atomic<bool> workerDone{false};
    std::thread worker(
        [&]
        {
            manager.OnScanStarted();
            workerDone = true;
        });
    while (!workerInside)
        std::this_thread::yield();

    manager.OnStatusChanged(); // no event processing here: the calls must have run on return
    std::vector<Call> calls = log.Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].who + ":" + calls[1].what, "pacer:OnStatusChanged()");
    EXPECT_EQ(calls[2].who + ":" + calls[2].what, "grid:OnStatusChanged()");
    EXPECT_TRUE(calls[1].onGui && calls[2].onGui);

    ASSERT_TRUE(SpinUntil([&] { return workerDone.load(); }));
    worker.join();
    EXPECT_EQ(log.Lines().back(), "grid:OnScanStarted()");
}

TEST(GUIManagerTest, WorkerWaitingForItsCallIsServedWhileAModalBoxIsOpen)
{
    CallLog log;
    CGUIManager manager;
    Recorder pacer("pacer", &log);
    RecordingLabel frame("frame", &log);
    manager.Register(&pacer, CGUIManager::Delivery::ReportingThread);
    manager.Register(&frame);

    std::atomic<bool> workerInside{false};
    pacer.hook = [&](const std::string&, int) { workerInside = true; };
    // The frame's call can only run in the box's modal loop; it answers the box. (Were it to run before the
    // box showed, the box would be answered from its own loop and the test fail instead of hanging.)
    QPointer<CMessageBox> shownBox;
    bool frameCalled = false, boxWasOpen = false;
    CMessageBox::SetShownHook(
        [&](CMessageBox& box)
        {
            shownBox = &box;
            if (frameCalled)
                PostToGuiThread(&box, [&box] { box.done(1); });
        });
    frame.hook = [&](const std::string&, int)
    {
        frameCalled = true;
        boxWasOpen = shownBox && QApplication::activeModalWidget() == shownBox;
        if (shownBox)
            shownBox->done(1);
    };

    std::atomic<bool> workerDone{false};
    std::thread worker(
        [&]
        {
            manager.OnBackupFinished();
            workerDone = true;
        });
    while (!workerInside)
        std::this_thread::yield();
    const int answer = ShowMessageBox(QStringLiteral("Brenvik Drivers"), QStringLiteral("Bitte warten"), 0);
    CMessageBox::SetShownHook(nullptr);
    EXPECT_EQ(answer, 1);
    EXPECT_TRUE(boxWasOpen);
    ASSERT_TRUE(SpinUntil([&] { return workerDone.load(); }));
    worker.join();
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{"pacer:OnBackupFinished()", "frame:OnBackupFinished()"}));
}

// ---- several plain threads broadcast while windows register and unregister ----

constexpr int kWorkers = 4;
constexpr int kPerWorker = 200;
constexpr int kValueBase = 100000; // a value is worker * kValueBase + sequence number

// Remembers the download-bytes values a window received, per worker, and that every call came on the
// user-interface thread.
class CountingLabel : public RecordingLabel
{
public:
    CountingLabel() : RecordingLabel("counting", nullptr)
    {
        hook = [this](const std::string& what, int value)
        {
            if (!IsGuiThread())
                ++offGuiCalls;
            if (what.rfind("OnDownloadBytes", 0) == 0)
            {
                received[value / kValueBase].push_back(value % kValueBase);
                setText(QString::number(value)); // a real widget write
                if (onValue)
                    onValue(value / kValueBase, value % kValueBase);
            }
            else if (what == "OnStatusChanged()")
                ++statusChanges;
        };
    }
    std::map<int, std::vector<int>> received;
    int statusChanges = 0;
    int offGuiCalls = 0;
    std::function<void(int worker, int sequence)> onValue;
};

// A sequence without gaps or repeats: first, first + 1, ...
bool Contiguous(const std::vector<int>& values)
{
    for (size_t i = 1; i < values.size(); ++i)
        if (values[i] != values[i - 1] + 1)
            return false;
    return true;
}

TEST(GUIManagerTest, PlainThreadsBroadcastWhileWindowsComeAndGo)
{
    CGUIManager manager;
    CountingLabel stable;
    manager.Register(&stable);

    // A handler on the reporting thread sees every value on the thread that raised it.
    struct ReportingCounter : ICallbackHandler
    {
        std::mutex mutex;
        std::map<int, std::vector<int>> received;
        std::map<int, std::set<std::thread::id>> threads;
        int onGui = 0;
        void OnDownloadBytes(int value) override
        {
            std::lock_guard lock(mutex);
            received[value / kValueBase].push_back(value % kValueBase);
            threads[value / kValueBase].insert(std::this_thread::get_id());
            onGui += IsGuiThread() ? 1 : 0;
        }
    } reporting;
    manager.Register(&reporting, CGUIManager::Delivery::ReportingThread);

    // Windows made and destroyed by the stable window during its calls: the one made at (worker k, n) lives
    // until (k, n + 5), and must see exactly k's values n to n + 4.
    struct Made
    {
        int worker, first;
        std::unique_ptr<CountingLabel> label;
        std::map<int, std::vector<int>> received;
    };
    std::vector<Made> made;
    std::map<std::pair<int, int>, size_t> madeAt;
    auto retire = [&manager](std::unique_ptr<CountingLabel>& label, std::map<int, std::vector<int>>& keep)
    {
        EXPECT_EQ(label->offGuiCalls, 0);
        keep = label->received;
        label->registeredWith = &manager;
        label.reset();
    };
    stable.onValue = [&](int worker, int n)
    {
        if (n % 10 == 0)
        {
            madeAt[{worker, n}] = made.size();
            made.push_back({worker, n, std::make_unique<CountingLabel>(), {}});
            manager.Register(made.back().label.get());
        }
        else if (n % 10 == 5)
        {
            Made& m = made[madeAt.at({worker, n - 5})];
            retire(m.label, m.received);
        }
    };

    // Windows made and destroyed by this thread between events, and broadcasts of its own.
    std::vector<std::unique_ptr<CountingLabel>> looping;
    std::vector<std::map<int, std::vector<int>>> loopingReceived;
    int ownBroadcasts = 0;

    std::atomic<int> finished{0};
    std::vector<std::thread::id> workerIds(kWorkers);
    std::vector<std::thread> workers;
    for (int k = 0; k < kWorkers; ++k)
        workers.emplace_back(
            [&manager, &finished, &workerIds, k]
            {
                workerIds[static_cast<size_t>(k)] = std::this_thread::get_id();
                for (int n = 0; n < kPerWorker; ++n)
                    manager.OnDownloadBytes(k * kValueBase + n);
                ++finished;
            });
    const bool done = SpinUntil(
        [&]
        {
            if (looping.size() < 400)
            {
                looping.push_back(std::make_unique<CountingLabel>());
                manager.Register(looping.back().get());
                if (looping.size() > 3)
                {
                    loopingReceived.emplace_back();
                    retire(looping[looping.size() - 4], loopingReceived.back());
                }
                manager.OnStatusChanged();
                ++ownBroadcasts;
            }
            return finished == kWorkers;
        });
    for (std::thread& worker : workers)
        worker.join();
    ASSERT_TRUE(done);

    // Every handler that was there all along got each value once, in each worker's order.
    std::vector<int> all(kPerWorker);
    for (int n = 0; n < kPerWorker; ++n)
        all[static_cast<size_t>(n)] = n;
    for (int k = 0; k < kWorkers; ++k)
    {
        EXPECT_EQ(stable.received[k], all) << "worker " << k;
        EXPECT_EQ(reporting.received[k], all) << "worker " << k;
        EXPECT_EQ(reporting.threads[k], std::set<std::thread::id>{workerIds[static_cast<size_t>(k)]});
    }
    EXPECT_EQ(reporting.onGui, 0);
    EXPECT_EQ(stable.statusChanges, ownBroadcasts);
    EXPECT_EQ(stable.offGuiCalls, 0);

    // Windows made during a call got that value and the following ones of the same worker until they went;
    // from the other workers a run without gaps or repeats.
    ASSERT_EQ(made.size(), static_cast<size_t>(kWorkers * kPerWorker / 10));
    for (Made& m : made)
    {
        ASSERT_FALSE(m.label) << "every made window was destroyed again";
        EXPECT_EQ(m.received[m.worker],
                  (std::vector<int>{m.first, m.first + 1, m.first + 2, m.first + 3, m.first + 4}))
            << "made at " << m.worker << "/" << m.first;
        for (const auto& [worker, values] : m.received)
            EXPECT_TRUE(Contiguous(values))
                << "made at " << m.worker << "/" << m.first << ", from " << worker;
    }
    for (const std::map<int, std::vector<int>>& received : loopingReceived)
        for (const auto& [worker, values] : received)
            EXPECT_TRUE(Contiguous(values)) << "from " << worker;
    for (const std::unique_ptr<CountingLabel>& label : looping)
        if (label)
        {
            EXPECT_EQ(label->offGuiCalls, 0);
            for (const auto& [worker, values] : label->received)
                EXPECT_TRUE(Contiguous(values));
            manager.Unregister(label.get());
        }
    EXPECT_EQ(manager.Handlers(), (std::vector<ICallbackHandler*>{&stable, &reporting}));
    EXPECT_EQ(g_callsToDeadHandlers.load(), 0);
}

TEST(GUIManagerTest, SingleInstance)
{
    CGUIManager* instance = CGUIManager::GetInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(CGUIManager::GetInstance(), instance);
    // nothing stays registered with the program's broadcaster but the relay the views share, which lives as
    // long as the process (a view of an earlier test in this process may have made it)
    for (ICallbackHandler* handler : instance->Handlers())
        EXPECT_NE(dynamic_cast<CNotificationRelay*>(handler), nullptr);
}
} // namespace
