#pragma once
// The meeting point of a download or backup and its progress dialog ("ShowProgress"): an auto-reset event.
// The dialog (or the frame on its behalf) sets it once the dialog shows; the worker's finish waits for it,
// at most a bounded time, and the wait consumes it.
#include <chrono>
#include <condition_variable>
#include <mutex>

class CShowProgressEvent
{
public:
    void Set()
    {
        {
            std::lock_guard lock(m_mutex);
            m_set = true;
        }
        m_changed.notify_all();
    }
    void Reset()
    {
        std::lock_guard lock(m_mutex);
        m_set = false;
    }
    // True when the event was set within the time (and is reset again); false on time-out.
    bool Wait(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, timeout, [this] { return m_set; }))
            return false;
        m_set = false;
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_set = false;
};

// The program's one event (the progress dialog sets it when it has opened).
CShowProgressEvent& ShowProgressEvent();
