/*
 * Plays a scripted speech recognition for tests. The recognition answers locale, asset and
 * reservation questions from tables the test filled in, and an installation it hands out can move
 * a module to its next status. Each analyzer, once started, runs two threads: one drains the input
 * and records the bytes in the owner, the other plays the script into a queue that nextResult()
 * empties. The analyzer's own mutex guards its queue and flags, the owner's mutex guards the
 * records, and an analyzer must not outlive the recognition it refers to.
 */
#include "FakeSpeechRecognition.h"

#include <deque>

namespace {

class FakeInstallation final : public SpeechAssetInstallation {
public:
    FakeInstallation(FakeSpeechRecognition &owner, QString key, std::function<void()> done)
        : m_owner(owner), m_key(std::move(key)), m_done(std::move(done))
    {
    }
    void downloadAndInstall() override
    {
        // A throw here skips m_done, so a failed download leaves the status as it was and records
        // no install.
        if (m_owner.downloadThrows.contains(m_key))
            throw SpeechError("download failed");
        m_done();
    }

private:
    FakeSpeechRecognition &m_owner;
    QString m_key;
    std::function<void()> m_done;
};

class FakeAnalyzer final : public SpeechAnalyzer {
public:
    // The script is copied, so later changes to the owner's script do not reach this analyzer;
    // failOnCancel, in contrast, is read live.
    explicit FakeAnalyzer(FakeSpeechRecognition &owner) : m_owner(owner), m_script(owner.script) {}
    // Both threads must be joined before their std::thread members are destroyed, or the program
    // terminates.
    ~FakeAnalyzer() override { cancelAndFinishNow(); }

    void prepare(const SpeechAudioFormat &) override
    {
        if (m_owner.prepareThrows)
            throw SpeechError("prepare failed");
    }
    void start(std::shared_ptr<SpeechInput> input) override
    {
        m_input = std::move(input);
        m_reader = std::thread([this] {
            while (auto chunk = m_input->next()) {
                std::lock_guard lock(m_owner.mutex);
                m_owner.bytesAnalysed += chunk->size();
                m_owner.analysed += *chunk;
            }
            // Reached once next() yields nothing; unless failOnCancel is set, the end of the input
            // is what lets speak() end a script that neither failed nor was stopped.
            std::lock_guard lock(m_mutex);
            m_inputEnded = true;
            m_changed.notify_all();
        });
        m_speaker = std::thread([this] { speak(); });
    }
    void startFile(const QString &, bool) override { throw SpeechError("files are not scripted"); }
    bool setContext(const QStringList &phrases) override
    {
        std::lock_guard lock(m_owner.mutex);
        m_owner.contexts = phrases;
        return m_owner.contextAccepted;
    }
    void finalizeThroughEndOfInput() override
    {
        {
            // The lock is released before joining, because the reader needs the same mutex to
            // record its chunks.
            std::lock_guard lock(m_owner.mutex);
            m_owner.finalized = true;
        }
        join();
        std::lock_guard lock(m_mutex);
        if (m_failed)
            throw SpeechError("analysis failed");
    }
    void cancelAndFinishNow() override
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_stop)
                return;
            m_stop = true;
            m_failed = m_owner.failOnCancel; // before the sequence can end normally
            m_changed.notify_all();
        }
        // An analyzer that was never started has no input and is not recorded as cancelled; a
        // started one is, even when only its destructor cancels it.
        if (m_input) {
            std::lock_guard lock(m_owner.mutex);
            m_owner.cancelled = true;
        }
        if (m_input)
            m_input->interrupt();
        // Joining happens without m_mutex, which both threads take before they end.
        join();
        std::lock_guard lock(m_mutex);
        // Without a started speaker nothing else sets this, and nextResult() would go on reporting
        // an unfinished sequence.
        m_finished = true;
        m_changed.notify_all();
    }
    std::optional<SpeechResult> nextResult(std::chrono::milliseconds timeout, bool &finished) override
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, timeout, [this] { return !m_results.empty() || m_finished; });
        // Queued results come before the end or the failure: with two results queued and then a
        // failing step, two calls return results and the third throws. A plain timeout returns
        // nothing with `finished` false.
        if (!m_results.empty()) {
            finished = false;
            SpeechResult result = m_results.front();
            m_results.pop_front();
            return result;
        }
        finished = m_finished;
        if (m_finished && m_failed)
            throw SpeechError("analysis failed");
        return std::nullopt;
    }

private:
    void join()
    {
        if (m_reader.joinable())
            m_reader.join();
        if (m_speaker.joinable())
            m_speaker.join();
    }
    void speak()
    {
        std::unique_lock lock(m_mutex);
        for (const FakeSpeechRecognition::Step &step : m_script) {
            // The predicate looks at m_stop alone, so notifications for new results do not cut a
            // delay short. Delays add up: steps of 10 and 20 ms deliver at about 10 and 30 ms.
            if (m_changed.wait_for(lock, std::chrono::milliseconds(step.delayMs), [this] { return m_stop; }))
                break;
            if (step.fail) {
                m_failed = true;
                break;
            }
            m_results.push_back(step.result);
            m_changed.notify_all();
        }
        // The sequence ends with the input (or at once after a failure or a cancellation); one
        // that fails on cancellation outlives its input, so that only the cancellation ends it.
        m_changed.wait(lock, [this] { return m_stop || m_failed || (m_inputEnded && !m_owner.failOnCancel); });
        if (m_failed && m_input) {
            // m_mutex is released around the call into the input, as the reader needs it to mark
            // the end of input.
            lock.unlock();
            m_input->interrupt();
            lock.lock();
        }
        m_finished = true;
        m_changed.notify_all();
    }

    FakeSpeechRecognition &m_owner;
    QList<FakeSpeechRecognition::Step> m_script;
    std::shared_ptr<SpeechInput> m_input;
    std::thread m_reader;
    std::thread m_speaker;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<SpeechResult> m_results;
    bool m_stop = false;
    bool m_inputEnded = false;
    bool m_failed = false;
    bool m_finished = false;
};

} // namespace

FakeSpeechRecognition::FakeSpeechRecognition()
{
    SpeechRecognition::setShared(this);
}

FakeSpeechRecognition::~FakeSpeechRecognition()
{
    SpeechRecognition::setShared(nullptr);
}

// The prefix keeps the two kinds apart for one locale: "en-US" gives "speech:en-US" or
// "dictation:en-US".
QString FakeSpeechRecognition::key(TranscriberKind kind, const QString &locale)
{
    return (kind == TranscriberKind::speech ? QStringLiteral("speech:") : QStringLiteral("dictation:")) + locale;
}

void FakeSpeechRecognition::support(TranscriberKind kind, const QString &locale, SpeechAssetStatus status,
                                    std::optional<SpeechAssetStatus> afterInstall)
{
    m_status.insert(key(kind, locale), status);
    m_afterInstall.insert(key(kind, locale), afterInstall);
}

std::optional<QString> FakeSpeechRecognition::supportedLocale(TranscriberKind kind, const QString &locale)
{
    if (m_status.contains(key(kind, locale)))
        return locale;
    return std::nullopt;
}

SpeechAssetStatus FakeSpeechRecognition::status(const QList<TranscriberModule> &modules)
{
    if (modules.size() != 1)
        return SpeechAssetStatus::unsupported;
    return m_status.value(key(modules.first().kind, modules.first().locale), SpeechAssetStatus::unsupported);
}

std::unique_ptr<SpeechAssetInstallation> FakeSpeechRecognition::installationRequest(const QList<TranscriberModule> &modules)
{
    const QString k = key(modules.first().kind, modules.first().locale);
    if (requestThrows.contains(k))
        throw SpeechError("request failed");
    if (noRequest.contains(k))
        return nullptr;
    return std::make_unique<FakeInstallation>(*this, k, [this, k] {
        // Runs when the download succeeds. A module with a next status takes it; without one the
        // key is recorded and the status stays.
        installs.append(k);
        if (const auto after = m_afterInstall.value(k))
            m_status.insert(k, *after);
    });
}

bool FakeSpeechRecognition::reserve(const QString &locale)
{
    if (!reserved.contains(locale))
        reserved.append(locale);
    return true;
}

bool FakeSpeechRecognition::release(const QString &locale)
{
    // Refused releases are recorded too, and releasing a locale that was not reserved still
    // succeeds.
    releases.append(locale);
    if (refusedReleases.contains(locale))
        return false;
    reserved.removeAll(locale);
    return true;
}

std::optional<SpeechAudioFormat> FakeSpeechRecognition::bestFormat(const QList<TranscriberModule> &)
{
    return format;
}

std::unique_ptr<SpeechAnalyzer> FakeSpeechRecognition::makeAnalyzer(const TranscriberModule &module)
{
    ++analyzersMade;
    analyzerModules.append(module);
    // The callback runs before the analyzer copies the script, so it can still choose what this
    // analyzer will play.
    if (onAnalyzerMade)
        onAnalyzerMade();
    return std::make_unique<FakeAnalyzer>(*this);
}
