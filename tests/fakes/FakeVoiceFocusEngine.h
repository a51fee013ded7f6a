#pragma once

#include "speech/VelorVoiceFocusNative.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

// A speaker-isolation engine for tests: a profile is the SHA-256 of the PCM it was made from; a
// stream gives back exactly what was appended (or as many zero bytes, with `silentOutput`).
// `profileFailure` makes profile generation fail with that code of the engine's domain; `state`
// is what every profile check answers. Records every call that matters. Thread-safe.
class FakeVoiceFocusEngine final : public VelorVoiceFocusNative {
public:
    std::atomic<bool> available{true};
    std::atomic<qint64> revision{0};
    std::atomic<qint64> state{1};
    std::atomic<bool> silentOutput{false};
    std::atomic<bool> failOpen{false};
    std::optional<qint64> profileFailure;
    // Runs inside profile generation (on the background pool), before it answers.
    std::function<void()> whileProfiling;
    // Runs after each chunk a stream took (on the thread that appended).
    std::function<void()> afterAppend;

    [[nodiscard]] bool isAvailable() const override { return available; }
    [[nodiscard]] qint64 engineRevision() const override { return revision; }

    std::optional<QByteArray> profileFromPCM(const QByteArray &pcm, const QString &models, qint64 modelEpoch,
                                             VoiceFocusNativeError *error) override
    {
        if (whileProfiling)
            whileProfiling();
        std::lock_guard lock(m_lock);
        profileInputs.append(pcm);
        profileEpochs.append(modelEpoch);
        Q_UNUSED(models);
        if (profileFailure) {
            if (error)
                *error = {errorDomain, *profileFailure};
            return std::nullopt;
        }
        return QCryptographicHash::hash(pcm, QCryptographicHash::Sha256);
    }

    qint64 stateOfProfile(const QByteArray &, qint64, const std::vector<qint64> &) override { return state; }

    class Stream final : public VelorVoiceFocusStream {
    public:
        explicit Stream(FakeVoiceFocusEngine &engine) : m_engine(engine) {}
        bool appendPCM(const QByteArray &pcm, VoiceFocusNativeError *) override
        {
            m_taken += pcm;
            {
                std::lock_guard lock(m_engine.m_lock);
                m_engine.appendSizes.append(pcm.size());
            }
            if (m_engine.afterAppend)
                m_engine.afterAppend();
            return true;
        }
        std::optional<QByteArray> finish(VoiceFocusNativeError *) override
        {
            std::lock_guard lock(m_engine.m_lock);
            ++m_engine.finishCount;
            return m_engine.silentOutput ? QByteArray(m_taken.size(), '\0') : m_taken;
        }

    private:
        FakeVoiceFocusEngine &m_engine;
        QByteArray m_taken;
    };

    std::unique_ptr<VelorVoiceFocusStream> streamWithProfile(const QByteArray &profile, const QString &models,
                                                             const Tuning &tuning, qint64, const std::vector<qint64> &,
                                                             VoiceFocusNativeError *error) override
    {
        std::lock_guard lock(m_lock);
        ++streamsOpened;
        lastTuning = tuning;
        Q_UNUSED(profile);
        Q_UNUSED(models);
        if (failOpen) {
            if (error)
                *error = {errorDomain, unavailable};
            return nullptr;
        }
        return std::make_unique<Stream>(*this);
    }
    using VelorVoiceFocusNative::profileFromPCM;
    using VelorVoiceFocusNative::streamWithProfile;

    [[nodiscard]] qint64 appendedBytes()
    {
        std::lock_guard lock(m_lock);
        qint64 total = 0;
        for (const qsizetype size : appendSizes)
            total += size;
        return total;
    }

    // Read these only while no engine call runs (after the awaited work ended).
    QList<QByteArray> profileInputs;
    QList<qint64> profileEpochs;
    QList<qsizetype> appendSizes;
    int streamsOpened = 0;
    int finishCount = 0;
    Tuning lastTuning;

private:
    std::mutex m_lock;
};

// Installs a FakeVoiceFocusEngine as the shared engine for its lifetime.
class FakeVoiceFocusEngineScope {
public:
    FakeVoiceFocusEngineScope() { VelorVoiceFocusNative::setShared(&engine); }
    ~FakeVoiceFocusEngineScope() { VelorVoiceFocusNative::setShared(nullptr); }
    FakeVoiceFocusEngineScope(const FakeVoiceFocusEngineScope &) = delete;
    FakeVoiceFocusEngineScope &operator=(const FakeVoiceFocusEngineScope &) = delete;

    FakeVoiceFocusEngine engine;
};
