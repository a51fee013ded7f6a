/*
 * Runs pocketsphinx behind the speech interfaces for one locale, en-US. A recognition hands its
 * pool of loaded decoders to every analyzer it makes. An analyzer takes a decoder in prepare(),
 * feeds it audio on its own thread in run(), and returns it when destroyed. Results pass from that
 * thread to the reader through a queue, and the end and any error are published under the same
 * mutex. The inventory methods answer from whether the model files exist and whether a load has
 * already failed.
 */
#include "platform/speech/linux/PocketSphinxRecognition.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QtEndian>

#include <pocketsphinx.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

Q_LOGGING_CATEGORY(lcPocketSphinx, "ai.velor.mac.speech")

const QString kLocale = QStringLiteral("en-US");

struct DecoderDeleter {
    void operator()(ps_decoder_t *decoder) const { ps_free(decoder); }
};
using Decoder = std::unique_ptr<ps_decoder_t, DecoderDeleter>;

QString hmmPath(const QString &dir) { return dir + QStringLiteral("/en-us/en-us"); }
QString lmPath(const QString &dir) { return dir + QStringLiteral("/en-us/en-us.lm.bin"); }
QString dictPath(const QString &dir) { return dir + QStringLiteral("/en-us/cmudict-en-us.dict"); }

} // namespace

// Keeps loaded decoders for reuse, because loading the model is slow. A decoder is either idle
// here or owned by one analyzer, never both. The mutex guards only the idle list.
struct PocketSphinxRecognition::Pool {
    QString modelDirectory;
    std::mutex mutex;
    std::vector<Decoder> idle;
    // A model that would not load once is not offered again in this run.
    std::atomic<bool> loadFailed{false};

    Decoder acquire()
    {
        {
            std::lock_guard lock(mutex);
            if (!idle.empty()) {
                Decoder decoder = std::move(idle.back());
                idle.pop_back();
                return decoder;
            }
        }
        // Loaded outside the lock: a second concurrent user loads its own.
        const QByteArray hmm = QFile::encodeName(hmmPath(modelDirectory));
        const QByteArray lm = QFile::encodeName(lmPath(modelDirectory));
        const QByteArray dict = QFile::encodeName(dictPath(modelDirectory));
        // The sample rate is fixed here, which is why prepare() refuses any other. The library's
        // own log output is discarded.
        cmd_ln_t *config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(),
                                       "-dict", dict.constData(), "-samprate", "16000", "-logfn", "/dev/null",
                                       nullptr);
        if (!config) {
            noteLoadFailed();
            throw SpeechError("speech model configuration failed");
        }
        ps_decoder_t *decoder = ps_init(config);
        // The decoder holds its own reference to the configuration, so this one is released
        // whether or not ps_init succeeded.
        cmd_ln_free_r(config);
        if (!decoder) {
            noteLoadFailed();
            throw SpeechError("speech model could not be loaded");
        }
        return Decoder(decoder);
    }

    void noteLoadFailed()
    {
        // exchange() returns the old value, so the warning appears once even when two loads fail
        // at the same time.
        if (!loadFailed.exchange(true))
            qCWarning(lcPocketSphinx).noquote() << "SPEECH model locale=" + kLocale + " loads=false: not offered again in this run";
    }

    void giveBack(Decoder decoder)
    {
        std::lock_guard lock(mutex);
        idle.push_back(std::move(decoder));
    }
};

namespace {

// A whole 16 kHz mono 16-bit WAV file handed out in half-second chunks.
class FileInput final : public SpeechInput {
public:
    explicit FileInput(QByteArray samples) : m_samples(std::move(samples)) {}
    std::optional<QByteArray> next() override
    {
        if (m_interrupted.load() || m_offset >= m_samples.size())
            return std::nullopt;
        // 16000 bytes are 8000 samples, half a second at 16 kHz. A file with 40000 sample bytes
        // gives chunks of 16000, 16000 and 8000, then none.
        const qsizetype n = std::min<qsizetype>(16000, m_samples.size() - m_offset);
        QByteArray chunk = m_samples.mid(m_offset, n);
        m_offset += n;
        return chunk;
    }
    void interrupt() override { m_interrupted.store(true); }

private:
    QByteArray m_samples;
    qsizetype m_offset = 0;
    // Atomic because interrupt() is called from a different thread than next(). The offset belongs
    // to the reading thread alone.
    std::atomic<bool> m_interrupted{false};
};

// The sample bytes of a PCM WAV file in 16 kHz mono 16-bit; throws otherwise.
QByteArray readWavSamples(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw SpeechError("audio file cannot be opened");
    const QByteArray data = file.readAll();
    if (data.size() < 12 || !data.startsWith("RIFF") || data.mid(8, 4) != "WAVE")
        throw SpeechError("audio file is not WAV");
    qsizetype pos = 12;
    bool formatOk = false;
    while (pos + 8 <= data.size()) {
        const QByteArray id = data.mid(pos, 4);
        const quint32 size = qFromLittleEndian<quint32>(data.constData() + pos + 4);
        const qsizetype body = pos + 8;
        // The loop condition keeps body within the data, so the subtraction cannot go negative.
        if (size > quint32(data.size() - body))
            throw SpeechError("audio file is truncated");
        // In the format chunk, offset 0 holds the encoding (1 is PCM), 2 the channel count, 4 the
        // sample rate and 14 the bits per sample.
        if (id == "fmt " && size >= 16) {
            const auto *p = data.constData() + body;
            formatOk = qFromLittleEndian<quint16>(p) == 1 && qFromLittleEndian<quint16>(p + 2) == 1
                && qFromLittleEndian<quint32>(p + 4) == 16000 && qFromLittleEndian<quint16>(p + 14) == 16;
        } else if (id == "data") {
            // The format chunk has to come before the samples; data found first is refused.
            if (!formatOk)
                throw SpeechError("audio file is not 16 kHz mono 16-bit");
            // An odd size loses its last byte, so 7 becomes 6 and only whole samples remain.
            return data.mid(body, size & ~quint32(1));
        }
        // Chunks are padded to an even length. A chunk of 5 bytes with its body at 20 puts the
        // next header at 26.
        pos = body + size + (size & 1);
    }
    throw SpeechError("audio file has no samples");
}

// One analysis, used once. While the thread runs, the decoder belongs to it; the results, the
// finished flag and the error are shared and need m_mutex.
class PocketSphinxAnalyzer final : public SpeechAnalyzer {
public:
    explicit PocketSphinxAnalyzer(std::shared_ptr<PocketSphinxRecognition::Pool> pool) : m_pool(std::move(pool)) {}

    ~PocketSphinxAnalyzer() override
    {
        // Joins the thread first. Returning the decoder earlier could let another analyzer use it
        // while run() still does.
        cancelAndFinishNow();
        if (m_decoder)
            m_pool->giveBack(std::move(m_decoder));
    }

    void prepare(const SpeechAudioFormat &format) override
    {
        if (format.sampleRate != 16000)
            throw SpeechError("unsupported audio format");
        // A repeated prepare() keeps the decoder it already has.
        if (!m_decoder)
            m_decoder = m_pool->acquire();
    }

    void start(std::shared_ptr<SpeechInput> input) override
    {
        if (!m_decoder)
            throw SpeechError("analyzer not prepared");
        // m_input is never cleared, so a second start is refused even after the thread has been
        // joined.
        if (m_thread.joinable() || m_input)
            throw SpeechError("analyzer already started");
        // Set before the thread exists, because run() reads it without a lock.
        m_input = std::move(input);
        m_thread = std::thread([this] { run(); });
    }

    void startFile(const QString &path, bool /*finishAfterFile*/) override
    {
        // A file always ends the analysis: the input has no more to offer after it.
        start(std::make_shared<FileInput>(readWavSamples(path)));
    }

    bool setContext(const QStringList &) override { return false; }

    void finalizeThroughEndOfInput() override
    {
        // Joined before taking the mutex, which run() needs in order to finish. Results not yet
        // read stay queued for nextResult().
        if (m_thread.joinable())
            m_thread.join();
        std::lock_guard lock(m_mutex);
        if (!m_error.isEmpty())
            throw SpeechError(m_error.toStdString());
    }

    void cancelAndFinishNow() override
    {
        // The flag is set before the input is interrupted, so a thread woken from next() sees it
        // and stops. The join relies on the input returning soon after interrupt().
        m_cancelled.store(true);
        if (m_input)
            m_input->interrupt();
        if (m_thread.joinable())
            m_thread.join();
        std::lock_guard lock(m_mutex);
        // Cleared after the join, when nothing more can be pushed. Unread results are dropped.
        m_results.clear();
        m_finished = true;
        m_changed.notify_all();
    }

    std::optional<SpeechResult> nextResult(std::chrono::milliseconds timeout, bool &finished) override
    {
        std::unique_lock lock(m_mutex);
        // The predicate covers wake-ups without a result and a result that arrived before the wait
        // began.
        m_changed.wait_for(lock, timeout, [this] { return !m_results.empty() || m_finished; });
        // Queued results come before the end or an error, so a failed analysis still delivers what
        // it recognised earlier.
        if (!m_results.empty()) {
            SpeechResult result = std::move(m_results.front());
            m_results.pop_front();
            finished = false;
            return result;
        }
        finished = m_finished;
        if (m_finished && !m_error.isEmpty())
            throw SpeechError(m_error.toStdString());
        return std::nullopt;
    }

private:
    void push(SpeechResult result)
    {
        std::lock_guard lock(m_mutex);
        m_results.push_back(std::move(result));
        m_changed.notify_all();
    }

    QString hypothesis()
    {
        qint32 score = 0;
        const char *hyp = ps_get_hyp(m_decoder.get(), &score);
        return hyp ? QString::fromUtf8(hyp).trimmed() : QString();
    }

    // Every utterance after the first one with text starts with a space: the texts are joined
    // as they stand, and English is written with spaces between words.
    QString spaced(const QString &text) const { return m_textUtterances > 0 ? QLatin1Char(' ') + text : text; }

    void endUtterance()
    {
        // The utterance is closed before the text is read, so the decoder has finished its search
        // and the hypothesis is the final one.
        ps_end_utt(m_decoder.get());
        const QString text = hypothesis();
        if (!text.isEmpty()) {
            push({spaced(text), true});
            // Counted after spaced() has looked at it. The utterances "hello" and "world" go out
            // as "hello" and " world", and an utterance without text adds no space.
            ++m_textUtterances;
        } else if (m_sentPartial) {
            push({QString(), true}); // settles a volatile result that came to nothing
        }
        m_sentPartial = false;
        m_lastPartial.clear();
    }

    void run()
    {
        ps_decoder_t *ps = m_decoder.get();
        QString error;
        if (ps_start_utt(ps) < 0)
            error = QStringLiteral("decoder failed to start");
        bool inSpeech = false;
        while (error.isEmpty() && !m_cancelled.load()) {
            std::optional<QByteArray> chunk = m_input->next();
            if (!chunk)
                break;
            // Checked again because next() may have blocked for long while a cancel came in.
            if (m_cancelled.load())
                break;
            if (chunk->size() < 2)
                continue;
            const auto *samples = reinterpret_cast<const int16 *>(chunk->constData());
            if (ps_process_raw(ps, samples, size_t(chunk->size() / 2), FALSE, FALSE) < 0) {
                error = QStringLiteral("decoding failed");
                break;
            }
            const bool nowInSpeech = ps_get_in_speech(ps) != 0;
            if (nowInSpeech) {
                const QString text = hypothesis();
                // The hypothesis often stays the same from one chunk to the next, so only a
                // changed text is sent.
                if (!text.isEmpty() && text != m_lastPartial) {
                    m_lastPartial = text;
                    m_sentPartial = true;
                    push({spaced(text), false});
                }
            } else if (inSpeech) {
                // Speech followed by silence ends the utterance and settles its text. The decoder
                // needs a new utterance before it can take more audio.
                endUtterance();
                if (ps_start_utt(ps) < 0)
                    error = QStringLiteral("decoder failed to restart");
            }
            inSpeech = nowInSpeech;
        }
        // At the normal end of input the last utterance is published even if no silence followed
        // it. After a cancel or an error it is closed without a result.
        if (error.isEmpty() && !m_cancelled.load())
            endUtterance();
        else
            ps_end_utt(ps);
        std::lock_guard lock(m_mutex);
        // The error is set under the same lock as the finished flag, so a reader who sees the end
        // also sees its cause.
        m_error = error;
        m_finished = true;
        m_changed.notify_all();
    }

    // Shared, so the pool outlives the recognition for as long as an analyzer still has a decoder
    // to return.
    std::shared_ptr<PocketSphinxRecognition::Pool> m_pool;
    Decoder m_decoder;
    std::shared_ptr<SpeechInput> m_input;
    std::thread m_thread;
    std::atomic<bool> m_cancelled{false};

    // Decoding thread only.
    int m_textUtterances = 0;
    // True while the current utterance has a volatile result that no final one has replaced.
    bool m_sentPartial = false;
    QString m_lastPartial;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<SpeechResult> m_results;
    bool m_finished = false;
    QString m_error;
};

} // namespace

PocketSphinxRecognition::PocketSphinxRecognition(QString modelDirectory)
    : m_modelDirectory(modelDirectory.isEmpty() ? QStringLiteral(VELOR_POCKETSPHINX_MODELDIR) : std::move(modelDirectory))
    , m_pool(std::make_shared<Pool>())
{
    m_pool->modelDirectory = m_modelDirectory;
}

PocketSphinxRecognition::~PocketSphinxRecognition() = default;

bool PocketSphinxRecognition::modelAvailable() const
{
    // The files are looked up on each call, so a model installed later is noticed. A failed load
    // is remembered and rules the model out for every user of this pool.
    return !m_pool->loadFailed.load() && QFileInfo::exists(hmmPath(m_modelDirectory) + QStringLiteral("/mdef"))
        && QFileInfo::exists(lmPath(m_modelDirectory)) && QFileInfo::exists(dictPath(m_modelDirectory));
}

std::optional<QString> PocketSphinxRecognition::supportedLocale(TranscriberKind kind, const QString &locale)
{
    // The match is exact: "en_US", "en-GB" and the dictation kind all get none.
    if (kind == TranscriberKind::speech && locale == kLocale && modelAvailable())
        return kLocale;
    return std::nullopt;
}

SpeechAssetStatus PocketSphinxRecognition::status(const QList<TranscriberModule> &modules)
{
    if (modules.isEmpty())
        return SpeechAssetStatus::unsupported;
    for (const TranscriberModule &module : modules) {
        // One unsupported module makes the whole list unsupported.
        if (!supportedLocale(module.kind, module.locale))
            return SpeechAssetStatus::unsupported;
    }
    return SpeechAssetStatus::installed;
}

std::unique_ptr<SpeechAssetInstallation> PocketSphinxRecognition::installationRequest(const QList<TranscriberModule> &)
{
    return nullptr; // models come with the system's package; nothing can be downloaded
}

QStringList PocketSphinxRecognition::reservedLocales()
{
    return modelAvailable() ? QStringList{kLocale} : QStringList{};
}

int PocketSphinxRecognition::maximumReservedLocales()
{
    return 1000; // never reached: nothing is ever released
}

bool PocketSphinxRecognition::reserve(const QString &locale)
{
    // Nothing is recorded; a reservation only tells whether the model can be used.
    return locale == kLocale && modelAvailable();
}

bool PocketSphinxRecognition::release(const QString &)
{
    return false;
}

std::optional<SpeechAudioFormat> PocketSphinxRecognition::bestFormat(const QList<TranscriberModule> &modules)
{
    if (status(modules) != SpeechAssetStatus::installed)
        return std::nullopt;
    return SpeechAudioFormat{16000};
}

std::unique_ptr<SpeechAnalyzer> PocketSphinxRecognition::makeAnalyzer(const TranscriberModule &)
{
    // The module is not checked here and no model is loaded yet. Both the cost and a possible
    // failure of loading come in prepare().
    return std::make_unique<PocketSphinxAnalyzer>(m_pool);
}

// The caller owns the returned object. The module loader finds this function by its name, so
// renaming it means changing the lookup string as well.
SpeechRecognition *velorMakeSpeechRecognition(const QString &modelDirectory)
{
    return new PocketSphinxRecognition(modelDirectory);
}
