#pragma once

#include <QString>

#include <mutex>
#include <optional>

// What one ask stream has reported so far. The stream's callbacks write it from the thread that
// delivers the stream; the answer step reads it on the GUI thread. Every field is read and written
// under the lock.
class AskStreamStats {
public:
    struct Snapshot {
        qint64 transcriptionChars = 0;
        std::optional<QString> taskLabel;
        std::optional<QString> mode;
        std::optional<QString> effort;
        std::optional<QString> hint;
        qint64 chunkCount = 0;
        qint64 chunkChars = 0;
    };

    void setTranscription(const QString &text)
    {
        std::lock_guard locker(m_lock);
        m_transcription = text;
    }
    void setTaskLabel(const QString &label)
    {
        std::lock_guard locker(m_lock);
        m_taskLabel = label;
    }
    void setMode(const QString &mode)
    {
        std::lock_guard locker(m_lock);
        m_mode = mode;
    }
    void setEffort(const QString &effort)
    {
        std::lock_guard locker(m_lock);
        m_effort = effort;
    }
    void setHint(const QString &hint)
    {
        std::lock_guard locker(m_lock);
        m_hint = hint;
    }
    void addChunk(const QString &chunk)
    {
        std::lock_guard locker(m_lock);
        ++m_chunkCount;
        m_chunkChars += chunk.size();
    }

    [[nodiscard]] Snapshot snapshot() const
    {
        std::lock_guard locker(m_lock);
        return {m_transcription.size(), m_taskLabel, m_mode, m_effort, m_hint, m_chunkCount, m_chunkChars};
    }
    [[nodiscard]] QString transcription() const
    {
        std::lock_guard locker(m_lock);
        return m_transcription;
    }

private:
    mutable std::mutex m_lock;
    QString m_transcription;
    std::optional<QString> m_taskLabel;
    std::optional<QString> m_mode;
    std::optional<QString> m_effort;
    std::optional<QString> m_hint;
    qint64 m_chunkCount = 0;
    qint64 m_chunkChars = 0;
};

// Whether one ask request shows its answer in the HUD card, and whether the card is open. GUI
// thread only: the stream's handlers reach it through GUI-thread tasks.
struct AskPresentFlag {
    bool armed = false; // only ever goes from false to true
    bool shown = false;
    std::optional<QString> question; // the trimmed transcription
};
