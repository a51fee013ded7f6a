/*
 * Turns a running series of speech results into a rolling caption and, when asked for, a
 * transcript. Each result is flattened to one line and set behind the text already committed; a
 * final result then becomes the new committed text, while an interim one is shown and forgotten.
 * Captions are posted only when they differ from the last one, and the transcript is built
 * separately from final results alone.
 */
#include "speech/VeskLiveCaptionSession.h"

#include "core/Log.h"
#include "core/VelorError.h"
#include "platform/time/Clock.h"
#include "speech/TranscriptText.h"

#include <QScopeGuard>
#include <QTextBoundaryFinder>

using namespace std::chrono_literals;

namespace {

constexpr int kCaptionCharacters = 96;
// Counted in UTF-16 units, as QString::size() does, while the caption limit counts graphemes.
constexpr qsizetype kTranscriptUnits = 1500;

bool isLineBreak(QChar ch)
{
    const char16_t c = ch.unicode();
    return (c >= 0x000A && c <= 0x000D) || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

// The lines of a result joined with single spaces, empty lines dropped.
QString joinLines(const QString &text)
{
    QStringList pieces;
    qsizetype start = 0;
    // Runs one step past the end so that the last line is closed too: "a\r\n\nb" gives "a" and
    // "b", hence "a b".
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isLineBreak(text.at(i))) {
            if (i > start)
                pieces.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    return pieces.join(QLatin1Char(' '));
}

// The last `count` user-perceived characters.
QString lastCharacters(const QString &text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    for (int i = 0; i < count; ++i) {
        // Reaching the start means the text has no more than `count` characters and is returned
        // whole. With "abc" and a count of 2 the finder stops at 1, giving "bc".
        if (finder.toPreviousBoundary() <= 0)
            return text;
    }
    return text.mid(finder.position());
}

QString languageOf(const QString &locale)
{
    return locale.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0);
}

} // namespace

std::optional<QString> VeskLiveCaptionSession::collectResults(SpeechAnalyzer &analyzer, const Collection &c,
                                                              const CancelToken &cancel)
{
    // The run waits on this signal: it is finished however the collection ends.
    auto finishSignal = qScopeGuard([&] {
        if (c.endSignal)
            c.endSignal->finish();
    });
    const QString language = languageOf(c.locale);
    const bool japanese = language == QLatin1String("ja");
    const bool cjkPunctuation = japanese || language == QLatin1String("zh") || language == QLatin1String("yue");

    QString lastShown;
    QString committed;
    std::optional<QString> transcript;
    if (c.collectsTranscript)
        transcript = QString();

    for (;;) {
        bool finished = false;
        std::optional<SpeechResult> result = analyzer.nextResult(100ms, finished);
        if (!result) {
            if (finished)
                break;
            continue;
        }
        cancel.throwIfCancelled();
        const QString lineText = joinLines(result->text);
        // Built from the committed text each time, so a new interim result replaces the previous
        // one: "wor" and then "world" after "hello " never add up.
        QString current = committed + lineText;
        if (japanese)
            current = TranscriptText::removingSpacesAroundCJK(current);
        if (cjkPunctuation)
            current = TranscriptText::fullWidthPunctuationNearCJK(current);
        if (result->isFinal) {
            // Only what a caption can show is carried over, so the text to normalise does not grow
            // with the session. It stays untrimmed to keep a trailing space between results.
            committed = lastCharacters(current, kCaptionCharacters);
            if (transcript) {
                *transcript += c.fullTranscript ? result->text : lineText;
                // Beyond the limit the transcript is given up for good, not cut: 1500 units are
                // kept, 1501 make the function return none.
                if (!c.fullTranscript && transcript->size() > kTranscriptUnits)
                    transcript.reset();
            }
        }
        const QString shown = lastCharacters(current.trimmed(), kCaptionCharacters);
        if (shown.isEmpty() || shown == lastShown)
            continue;
        if (lastShown.isEmpty()) {
            qCDebug(lcSpeech).noquote() << QStringLiteral("asr generation=%1 source=%2 prepareMs=%3 firstTextMs=%4")
                                               .arg(c.generation)
                                               .arg(c.source)
                                               .arg(qint64((c.preparedAt - c.startUptime) * 1000))
                                               .arg(qint64((Clock::shared().uptimeSeconds() - c.startUptime) * 1000));
        }
        if (c.trace) {
            // Must be read before lastShown is set below, or the first caption would not count as
            // first.
            const bool first = lastShown.isEmpty();
            const double now = Clock::shared().uptimeSeconds();
            c.trace->with([&](Diagnostics &d) {
                ++d.updates;
                if (first)
                    d.firstTextMs = qint64((now - c.startUptime) * 1000);
            });
        }
        if (c.post)
            c.post(shown);
        lastShown = shown;
    }

    if (!transcript)
        return std::nullopt;
    // Final results were appended one by one, so spaces at their seams are removed only here.
    QString text = japanese ? TranscriptText::removingSpacesAroundCJK(*transcript) : *transcript;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return c.fullTranscript ? text : trimmed;
}
