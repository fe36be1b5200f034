#include "ui/GuiThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <memory>

// Qt is not built with ThreadSanitizer, so it does not see the ordering that a hand-over through Qt's event
// queue gives: what the sending thread did happens before the function runs there, and what the function did
// happens before the waiting thread goes on. Told here, once for every hand-over.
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
    bool ran = false;
    int token = 0; // the hand-over's own address for the sanitizer
    Release(&token);
    // An event that is discarded (the application ends) releases the waiting thread as well.
    QMetaObject::invokeMethod(
        app,
        [&fn, &ran, &token]
        {
            Acquire(&token);
            fn();
            ran = true;
            Release(&token);
        },
        Qt::BlockingQueuedConnection);
    Acquire(&token);
    return ran;
}

void PostToGuiThread(std::function<void()> fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    auto token = std::make_shared<int>(0);
    Release(token.get());
    QMetaObject::invokeMethod(
        app,
        [fn = std::move(fn), token]
        {
            Acquire(token.get());
            fn();
        },
        Qt::QueuedConnection);
}

void PostToGuiThread(QObject* context, std::function<void()> fn)
{
    if (!context)
        return;
    auto token = std::make_shared<int>(0);
    Release(token.get());
    QMetaObject::invokeMethod(
        context,
        [fn = std::move(fn), token]
        {
            Acquire(token.get());
            fn();
        },
        Qt::QueuedConnection);
}
