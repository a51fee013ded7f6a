#pragma once

#include <QString>

#include <functional>

// What an ask-type answer stream tells its owner while it runs. Every callback may be called from
// the thread that delivers the stream and must be safe there; the last three may be left empty.
struct AskStreamCallbacks {
    std::function<void(const QString &)> onTranscription;
    std::function<void(const QString &)> onTaskLabel; // task labels and search status lines
    std::function<void(const QString &)> onEffortDecided;
    std::function<void(const QString &)> onAnswerChunk;
    std::function<void(const QString &)> onMode;
    std::function<void(bool)> onPresentInHud;
    std::function<void(const QString &)> onHint;
};
