/*
 * Chooses which speech recognition the program talks to. shared() returns the installed override
 * or a forwarding object, which on its first use asks makePlatformRecognition() for the real one
 * and keeps it. That function takes the implementation from an optional module, or falls back to
 * one that reports everything as unsupported. Callers therefore get a usable object either way and
 * learn from its answers whether speech is available.
 */
#include "platform/speech/SpeechRecognition.h"

#include "platform/speech/linux/PocketSphinxRecognition.h"

#include <atomic>

namespace {

// Borrowed: whoever installs a recognition keeps it alive until it is replaced and no caller still
// uses the reference from shared().
std::atomic<SpeechRecognition *> g_override{nullptr};

const char *const kNotInstalled = "on-device speech is not installed";

// An analysis that cannot run: every start fails, and its results end at once.
class UnavailableAnalyzer final : public SpeechAnalyzer {
public:
    void prepare(const SpeechAudioFormat &) override { throw SpeechError(kNotInstalled); }
    void start(std::shared_ptr<SpeechInput>) override { throw SpeechError(kNotInstalled); }
    void startFile(const QString &, bool) override { throw SpeechError(kNotInstalled); }
    bool setContext(const QStringList &) override { return false; }
    void finalizeThroughEndOfInput() override {}
    void cancelAndFinishNow() override {}
    std::optional<SpeechResult> nextResult(std::chrono::milliseconds, bool &finished) override
    {
        // Reports the end without waiting for the timeout, so a loop that reads until finished
        // stops on its first call.
        finished = true;
        return std::nullopt;
    }
};

// Without its module, on-device speech is what it is without a model: no locale is supported.
class UnavailableRecognition final : public SpeechRecognition {
public:
    std::optional<QString> supportedLocale(TranscriberKind, const QString &) override { return std::nullopt; }
    SpeechAssetStatus status(const QList<TranscriberModule> &) override { return SpeechAssetStatus::unsupported; }
    std::unique_ptr<SpeechAssetInstallation> installationRequest(const QList<TranscriberModule> &) override
    {
        return nullptr;
    }
    QStringList reservedLocales() override { return {}; }
    int maximumReservedLocales() override { return 0; }
    bool reserve(const QString &) override { return false; }
    bool release(const QString &) override { return false; }
    std::optional<SpeechAudioFormat> bestFormat(const QList<TranscriberModule> &) override { return std::nullopt; }
    std::unique_ptr<SpeechAnalyzer> makeAnalyzer(const TranscriberModule &) override
    {
        // Still an object and not null, so the failure reaches the caller as a SpeechError from
        // prepare() or start().
        return std::make_unique<UnavailableAnalyzer>();
    }
};

// The platform's recognition, its module opened by the first call that needs it.
class ModuleRecognition final : public SpeechRecognition {
public:
    std::optional<QString> supportedLocale(TranscriberKind kind, const QString &locale) override
    {
        return recognition().supportedLocale(kind, locale);
    }
    SpeechAssetStatus status(const QList<TranscriberModule> &modules) override { return recognition().status(modules); }
    std::unique_ptr<SpeechAssetInstallation> installationRequest(const QList<TranscriberModule> &modules) override
    {
        return recognition().installationRequest(modules);
    }
    QStringList reservedLocales() override { return recognition().reservedLocales(); }
    int maximumReservedLocales() override { return recognition().maximumReservedLocales(); }
    bool reserve(const QString &locale) override { return recognition().reserve(locale); }
    bool release(const QString &locale) override { return recognition().release(locale); }
    std::optional<SpeechAudioFormat> bestFormat(const QList<TranscriberModule> &modules) override
    {
        return recognition().bestFormat(modules);
    }
    std::unique_ptr<SpeechAnalyzer> makeAnalyzer(const TranscriberModule &module) override
    {
        return recognition().makeAnalyzer(module);
    }

private:
    static SpeechRecognition &recognition()
    {
        // Made once, even when several threads call first together, and kept for the rest of the
        // process. If the module is missing at that moment, the fallback stays in place and the
        // module is not looked for again through this path.
        static const std::unique_ptr<SpeechRecognition> made = SpeechRecognition::makePlatformRecognition();
        return *made;
    }
};

} // namespace

QString speechAssetStatusName(SpeechAssetStatus status)
{
    switch (status) {
    case SpeechAssetStatus::unsupported:
        return QStringLiteral("unsupported");
    case SpeechAssetStatus::supported:
        return QStringLiteral("supported");
    case SpeechAssetStatus::downloading:
        return QStringLiteral("downloading");
    case SpeechAssetStatus::installed:
        return QStringLiteral("installed");
    }
    // Reached only by a value outside the enum. With no default case, the compiler can warn when a
    // new status is not handled above.
    return QStringLiteral("unknown");
}

SpeechRecognition &SpeechRecognition::shared()
{
    // Read on each call, so an override can be installed or removed at any time. Creating the
    // static below opens no module; that waits for the first forwarded call.
    if (SpeechRecognition *recognition = g_override.load())
        return *recognition;
    static ModuleRecognition recognition;
    return recognition;
}

void SpeechRecognition::setShared(SpeechRecognition *recognition)
{
    g_override.store(recognition);
}

std::unique_ptr<SpeechRecognition> SpeechRecognition::makePlatformRecognition(const QString &modelDirectory)
{
    // The string must match the function's exported name, while decltype supplies its type. The
    // function returns a raw pointer that the caller owns, so it is wrapped at once.
    if (auto *make = OptionalModule::entry<decltype(velorMakeSpeechRecognition)>("speech-pocketsphinx", "velorMakeSpeechRecognition"))
        return std::unique_ptr<SpeechRecognition>(make(modelDirectory));
    return std::make_unique<UnavailableRecognition>();
}
