#pragma once

#include "platform/speech/SpeechRecognition.h"

#include <QHash>
#include <QSet>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A scripted recognition: which locales each transcriber supports, the asset status of each
// module (and after an installation), installation failures, reserved locales and refused
// releases, and what each analyzer delivers. Installs itself as SpeechRecognition::shared() for
// its lifetime.
class FakeSpeechRecognition final : public SpeechRecognition {
public:
    // One step of an analyzer's script: after `delayMs`, a result, or a failure of the analysis.
    struct Step {
        int delayMs = 0;
        SpeechResult result;
        bool fail = false;
    };

    FakeSpeechRecognition();
    ~FakeSpeechRecognition() override;

    static QString key(TranscriberKind kind, const QString &locale);

    // Configuration (before use).
    void support(TranscriberKind kind, const QString &locale, SpeechAssetStatus status,
                 std::optional<SpeechAssetStatus> afterInstall = SpeechAssetStatus::installed);
    QSet<QString> requestThrows;   // keys whose installation request throws
    QSet<QString> downloadThrows;  // keys whose download throws
    QSet<QString> noRequest;       // keys without an installation request
    QStringList reserved;
    int maximumReserved = 10;
    QSet<QString> refusedReleases;
    std::optional<SpeechAudioFormat> format = SpeechAudioFormat{16000};
    QList<Step> script;
    bool contextAccepted = true;
    bool prepareThrows = false;
    bool failOnCancel = false; // the result sequence runs until cancelled, then throws
    std::function<void()> onAnalyzerMade; // called on the thread that makes each analyzer

    // What happened.
    QStringList releases;  // every release asked, in order
    QStringList installs;  // keys installed
    int analyzersMade = 0;
    QList<TranscriberModule> analyzerModules; // the module of each analyzer made, in order
    QStringList contexts;  // the last context set
    bool finalized = false;
    bool cancelled = false;
    qint64 bytesAnalysed = 0;
    QByteArray analysed; // what the analyzers read, in order

    std::optional<QString> supportedLocale(TranscriberKind kind, const QString &locale) override;
    SpeechAssetStatus status(const QList<TranscriberModule> &modules) override;
    std::unique_ptr<SpeechAssetInstallation> installationRequest(const QList<TranscriberModule> &modules) override;
    QStringList reservedLocales() override { return reserved; }
    int maximumReservedLocales() override { return maximumReserved; }
    bool reserve(const QString &locale) override;
    bool release(const QString &locale) override;
    std::optional<SpeechAudioFormat> bestFormat(const QList<TranscriberModule> &modules) override;
    std::unique_ptr<SpeechAnalyzer> makeAnalyzer(const TranscriberModule &module) override;

    std::mutex mutex; // guards what analyzers record

private:
    QHash<QString, SpeechAssetStatus> m_status;
    QHash<QString, std::optional<SpeechAssetStatus>> m_afterInstall;
};
