#pragma once
// The one way from any thread to the user-interface thread. Widgets are touched only there; a worker that
// needs the user interface hands it a function and, where it needs the outcome, waits for it. The
// user-interface thread never waits for a worker.
#include <functional>

class QObject;

// Whether the calling thread is the application's user-interface thread.
bool IsGuiThread();

// Runs fn on the user-interface thread and returns when it has run: a direct call on that thread, otherwise a
// blocking hand-over that the user-interface thread's event loop (or a modal loop running there) carries out.
// Returns false, without running fn, when there is no application or it ended before fn could run.
bool RunOnGuiThreadBlocking(const std::function<void()>& fn);

// Hands fn to the user-interface thread and returns at once. Functions posted from one thread run in the
// order they were posted. With a context object, fn is dropped when that object is gone before fn could run.
void PostToGuiThread(std::function<void()> fn);
void PostToGuiThread(QObject* context, std::function<void()> fn);
