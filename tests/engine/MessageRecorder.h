#pragma once
// Records the message boxes the engine asks for, answering each with a chosen value; installed for the
// lifetime of the object.
#include "engine/EngineHooks.h"

#include <QString>
#include <mutex>
#include <vector>

struct RecordingMessages : IAppMessages
{
    struct Shown
    {
        QString caption;
        QString text;
        int style;
    };
    RecordingMessages() { SetAppMessages(this); }
    ~RecordingMessages() override { SetAppMessages(nullptr); }
    RecordingMessages(const RecordingMessages&) = delete;
    RecordingMessages& operator=(const RecordingMessages&) = delete;

    int ShowAppMessage(const QString& caption, const QString& text, int style) override
    {
        std::lock_guard lock(mutex);
        shown.push_back({caption, text, style});
        return answer;
    }
    std::vector<Shown> Snapshot() const
    {
        std::lock_guard lock(mutex);
        return shown;
    }

    mutable std::mutex mutex;
    std::vector<Shown> shown;
    int answer = 1;
};
