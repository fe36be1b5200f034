#include "ui/GuiThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

// The hand-over keeps its functions in a queue of its own, guarded by a standard mutex, and only wakes the
// user-interface thread through Qt's event queue with a call that carries no data. Qt is not built with
// ThreadSanitizer, so an ordering that only Qt's own locks gave would be invisible to it; this way the
// sanitizer sees every ordering (the queue's mutex, the waiting thread's condition), and the blocking hop
// also tells it so with its annotations.
#if defined(__SANITIZE_THREAD__)
#define BRENVIK_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BRENVIK_TSAN 1
#endif
#endif

#ifdef BRENVIK_TSAN
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace
{
#ifdef BRENVIK_TSAN
void Release(void* token)
{
    __tsan_release(token);
}
void Acquire(void* token)
{
    __tsan_acquire(token);
}
#else
void Release(void*) {}
void Acquire(void*) {}
#endif

// The outcome of one blocking hand-over, waited for by the handing thread.
struct Completion
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool ran = false;

    void Finish(bool hasRun)
    {
        {
            std::lock_guard lock(mutex);
            done = true;
            ran = hasRun;
        }
        finished.notify_all();
    }
};

struct Task
{
    std::function<void()> fn;
    bool hasContext = false;
    QPointer<QObject> context;
    std::shared_ptr<Completion> completion; // blocking hand-overs only
};

std::mutex g_mutex;
std::deque<Task> g_tasks;
bool g_closed = false; // the application is gone: nothing runs any more
bool g_watching = false;

void FinishUnrun(std::deque<Task>& tasks)
{
    for (Task& task : tasks)
        if (task.completion)
            task.completion->Finish(false);
    tasks.clear();
}

// Runs the oldest queued function, on the user-interface thread (one wake-up per queued function).
void RunNext()
{
    Task task;
    {
        std::lock_guard lock(g_mutex);
        if (g_tasks.empty())
            return;
        task = std::move(g_tasks.front());
        g_tasks.pop_front();
    }
    const bool run = !task.hasContext || !task.context.isNull();
    if (run)
    {
        if (task.completion)
            Acquire(task.completion.get());
        task.fn();
        if (task.completion)
            Release(task.completion.get());
    }
    if (task.completion)
        task.completion->Finish(run);
}

// Queues a task and wakes the user-interface thread; false when the application is gone.
bool Enqueue(Task task)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    {
        std::lock_guard lock(g_mutex);
        if (g_closed)
            return false;
        if (!g_watching)
        {
            g_watching = true;
            // when the application goes, nothing queued will run: the waiting threads are let go
            QObject::connect(
                app, &QObject::destroyed, app,
                []
                {
                    std::deque<Task> left;
                    {
                        std::lock_guard lock(g_mutex);
                        g_closed = true;
                        left.swap(g_tasks);
                    }
                    FinishUnrun(left);
                },
                Qt::DirectConnection);
        }
        g_tasks.push_back(std::move(task));
        // The wake-up carries nothing: the function itself travels in the queue above. It is posted under the
        // queue's lock, so the user-interface thread, which takes the lock before it runs anything, is seen
        // by the sanitizer to come after the wake-up's making (Qt frees the wake-up there, through its own
        // event queue, whose locking the sanitizer cannot see).
        QMetaObject::invokeMethod(
            app, [] { RunNext(); }, Qt::QueuedConnection);
    }
    return true;
}
} // namespace

bool IsGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool RunOnGuiThreadBlocking(const std::function<void()>& fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    if (QThread::currentThread() == app->thread())
    {
        fn();
        return true;
    }
    auto completion = std::make_shared<Completion>();
    Task task;
    task.fn = fn;
    task.completion = completion;
    Release(completion.get());
    if (!Enqueue(std::move(task)))
        return false;
    std::unique_lock lock(completion->mutex);
    completion->finished.wait(lock, [&] { return completion->done; });
    Acquire(completion.get());
    return completion->ran;
}

void PostToGuiThread(std::function<void()> fn)
{
    Task task;
    task.fn = std::move(fn);
    Enqueue(std::move(task));
}

void PostToGuiThread(QObject* context, std::function<void()> fn)
{
    if (!context)
        return;
    Task task;
    task.fn = std::move(fn);
    task.hasContext = true;
    task.context = context;
    Enqueue(std::move(task));
}
