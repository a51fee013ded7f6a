#pragma once

#include "platform/speech/SpeechRecognition.h"
#include "platform/system/OptionalModule.h"

// Recognition on pocketsphinx with the US English model of the distribution (the module
// "speech-pocketsphinx"). Only the speech transcriber in "en-US" is supported, and only while the
// model files are there and no load of them has failed; models cannot be downloaded, so a status
// is installed or unsupported and there is never an installation.
//
// Decoders (about 100 MB each, a second to load) are loaded on the analyzer's prepare(), kept in a
// pool when an analysis ends and reused by the next; two concurrent analyses get two decoders.
class PocketSphinxRecognition final : public SpeechRecognition {
public:
    // The model folder found at build time; modelDirectory overrides it (tests).
    explicit PocketSphinxRecognition(QString modelDirectory = {});
    ~PocketSphinxRecognition() override;

    // The model's files are there and it has not failed to load.
    [[nodiscard]] bool modelAvailable() const;

    std::optional<QString> supportedLocale(TranscriberKind kind, const QString &locale) override;
    SpeechAssetStatus status(const QList<TranscriberModule> &modules) override;
    std::unique_ptr<SpeechAssetInstallation> installationRequest(const QList<TranscriberModule> &modules) override;
    QStringList reservedLocales() override;
    int maximumReservedLocales() override;
    bool reserve(const QString &locale) override;
    bool release(const QString &locale) override;
    std::optional<SpeechAudioFormat> bestFormat(const QList<TranscriberModule> &modules) override;
    std::unique_ptr<SpeechAnalyzer> makeAnalyzer(const TranscriberModule &module) override;

    struct Pool;

private:
    QString m_modelDirectory;
    std::shared_ptr<Pool> m_pool;
};

// The module's entry point: a new recognition over the models in `modelDirectory` (the folder found
// at build time when empty), owned by the caller.
VELOR_MODULE_ENTRY SpeechRecognition *velorMakeSpeechRecognition(const QString &modelDirectory);
