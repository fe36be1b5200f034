#include "ui/GuiThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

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
    // An event that is discarded (the application ends) releases the waiting thread as well.
    QMetaObject::invokeMethod(
        app,
        [&fn, &ran]
        {
            fn();
            ran = true;
        },
        Qt::BlockingQueuedConnection);
    return ran;
}

void PostToGuiThread(std::function<void()> fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void PostToGuiThread(QObject* context, std::function<void()> fn)
{
    if (!context)
        return;
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}
