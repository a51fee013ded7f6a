/*
 * Stores what the HUD views show and announces each published change by a signal. Levels arrive
 * through updateLevel, which starts a repeating tick; the tick feeds them to the waveform model
 * and publishes the bars when they differ. Calls from the views go the other way, to the callbacks
 * held in the scene or set on the state. These are copied before they run, because an action may
 * replace the scene that holds it.
 */
#include "hud/HUDState.h"

#include "delivery/TranslateRequestContext.h"
#include "hud/CapsuleMetrics.h"

#include "hud/CapsuleMetrics.h"

#include "platform/time/Clock.h"

#include <algorithm>

namespace {

constexpr std::chrono::milliseconds kWaveTick(16); // 1/60 s, as the scheduler counts
constexpr std::chrono::milliseconds kCopiedTipShown(1500);

// An empty optional becomes an invalid QVariant, which QML reads as undefined; an empty string
// stays a string.
QVariant optionalText(const std::optional<QString> &text) { return text ? QVariant(*text) : QVariant(); }

} // namespace

HUDState::HUDState(QObject *parent) : QObject(parent) {}

// Stops the tick before the members it reads are destroyed.
HUDState::~HUDState() { m_waveTimer.cancel(); }

void HUDState::updateLevel(double level, const std::vector<double> &bands)
{
    // Stored before the early return, so a tick already running picks up the newest values.
    m_latestLevel = level;
    m_latestBands = bands;
    // A level of 0 does not stop a running tick: the model keeps advancing on the zero level until
    // resetWave. Written as !(level > 0), the test also keeps NaN from starting the timer.
    if (m_waveTimer.isActive() || !(level > 0))
        return;
    // Without this start time the first tick would measure its elapsed time from an old tick, or
    // from 0.
    m_lastWaveTick = Clock::shared().uptimeSeconds();
    m_waveTimer = Scheduler::shared().every(kWaveTick, this, [this] { waveTick(); });
}

void HUDState::waveTick()
{
    const double now = Clock::shared().uptimeSeconds();
    // The model advances by measured time, so a late tick makes a longer step and does not slow
    // the wave.
    const double elapsed = now - m_lastWaveTick;
    const std::vector<double> &bars = m_wave.advance(m_latestLevel, m_latestBands, elapsed);
    m_lastWaveTick = now;
    // Sizes are compared first, which also keeps at() within range; the loop then stops at the
    // first bar that differs. After a reset the published list is empty, so the first tick that
    // yields bars always publishes.
    bool same = qsizetype(bars.size()) == m_waveBars.size();
    for (size_t i = 0; same && i < bars.size(); ++i)
        same = bars[i] == m_waveBars.at(qsizetype(i));
    if (same)
        return;
    m_waveBars = QList<qreal>(bars.begin(), bars.end());
    Q_EMIT waveBarsChanged();
}

void HUDState::resetWave()
{
    m_waveTimer.cancel();
    m_waveTimer = {};
    // A fresh model with the same number of bars, at least one.
    m_wave = VoiceSpectrumWaveform(std::max(1, m_wave.count));
    m_latestLevel = 0;
    m_latestBands.clear();
    m_waveBars.clear();
    Q_EMIT waveBarsChanged();
}

void HUDState::setMicWarming(bool warming)
{
    m_isMicWarming = warming;
    Q_EMIT isMicWarmingChanged();
}

void HUDState::setOpenGrowSeconds(double seconds)
{
    m_openGrowSeconds = seconds;
    Q_EMIT openGrowSecondsChanged();
}

void HUDState::setScene(HUDScene scene)
{
    // Replaces every scene field at once, including the notice and the actions. The separately
    // published subtitle, m_subtitle, is not touched.
    m_scene = std::move(scene);
    Q_EMIT sceneChanged();
}

void HUDState::setSceneNotice(std::optional<ShortcutHUDView::Notice> notice)
{
    m_scene.notice = std::move(notice);
    Q_EMIT sceneChanged();
}

void HUDState::setCollapsing(bool collapsing)
{
    m_collapsing = collapsing;
    Q_EMIT collapsingChanged();
}

void HUDState::setSubtitle(std::optional<QString> subtitle)
{
    m_subtitle = std::move(subtitle);
    Q_EMIT subtitleChanged();
    Q_EMIT languageChanged(); // the chip shows a published subtitle in place of its title
}

void HUDState::setProgressCompletionDuration(std::optional<double> seconds)
{
    m_progressCompletionDuration = seconds;
    Q_EMIT progressCompletionDurationChanged();
}

void HUDState::setProgressTiming(const ThinkingProgressTiming &timing)
{
    m_progressTiming = timing;
    // Counts up even for an equal curve. progressAt is a plain call that a binding cannot watch,
    // so the revision gives the views something to depend on.
    ++m_progressTimingRevision;
    Q_EMIT progressTimingChanged();
}

void HUDState::setLanguage(std::optional<TranslationTargetLanguage> language)
{
    m_language = language;
    Q_EMIT languageChanged();
}

void HUDState::setLanguageListOpen(bool open)
{
    m_languageListOpen = open;
    Q_EMIT languageListOpenChanged();
}

void HUDState::setKnowledgeAvailable(bool available)
{
    m_knowledgeAvailable = available;
    Q_EMIT knowledgeAvailableChanged();
}

void HUDState::setKnowledgeEnabled(bool enabled)
{
    m_knowledgeEnabled = enabled;
    Q_EMIT knowledgeEnabledChanged();
}

void HUDState::setAnswerText(const QString &text)
{
    m_answerText = text;
    Q_EMIT answerTextChanged();
}

void HUDState::setAnswerStreaming(bool streaming)
{
    m_answerStreaming = streaming;
    Q_EMIT answerStreamingChanged();
}

void HUDState::setAnswerMarkdown(bool markdown)
{
    m_answerMarkdown = markdown;
    Q_EMIT answerMarkdownChanged();
}

void HUDState::setKnowledgeSources(std::optional<QString> line, std::optional<QString> detail)
{
    // Both texts are stored before the one signal, so a listener never sees a new line beside an
    // old detail.
    m_knowledgeSourcesLine = std::move(line);
    m_knowledgeSourcesDetail = std::move(detail);
    Q_EMIT knowledgeSourcesChanged();
}

void HUDState::setShowingKnowledgeSources(bool showing)
{
    m_showingKnowledgeSources = showing;
    Q_EMIT showingKnowledgeSourcesChanged();
}

void HUDState::setResultDetail(std::optional<QString> detail)
{
    m_resultDetail = std::move(detail);
    Q_EMIT resultDetailChanged();
}

void HUDState::setResultCardHeight(double height)
{
    m_resultCardHeight = height;
    Q_EMIT resultCardHeightChanged();
}

void HUDState::setCopiedTipShown(bool shown)
{
    m_copiedTipShown = shown;
    Q_EMIT copiedTipShownChanged();
}

void HUDState::flashCopiedTip()
{
    // Each flash takes a new token and its timer hides the tip only if that token is still
    // current. Flashes at 0 s and 1 s take tokens 1 and 2: the timer at 1.5 s finds 2 and does
    // nothing, and the one at 2.5 s hides the tip.
    const int token = ++m_copiedTipToken;
    setCopiedTipShown(true);
    Scheduler::shared().after(kCopiedTipShown, this, [this, token] {
        if (m_copiedTipToken == token)
            setCopiedTipShown(false);
    });
}

void HUDState::progressFilled()
{
    if (m_onProgressFilled) {
        const auto filled = m_onProgressFilled; // the call may replace it
        filled();
    }
}

void HUDState::runCancel()
{
    // The copy keeps the function alive while it runs, even if it calls setScene and so destroys
    // the stored one. With no action bound the call does nothing.
    if (const auto action = m_scene.onCancel)
        action();
}

void HUDState::runConfirm()
{
    if (const auto action = m_scene.onConfirm)
        action();
}

void HUDState::runLanguageTap()
{
    if (const auto action = m_scene.onLanguageTap)
        action();
}

void HUDState::runNoticeAction()
{
    if (!m_scene.notice || !m_scene.notice->onAction)
        return;
    // Copied for the same reason: the action may clear or replace the notice it belongs to.
    const auto action = m_scene.notice->onAction;
    action();
}

void HUDState::pickLanguage(const QString &code)
{
    // A code that yields no language is ignored, as is a pick while no handler is set.
    const auto language = TranslationTargetLanguages::fromCode(code);
    if (const auto pick = m_onLanguagePick; pick && language)
        pick(*language);
}

void HUDState::flipKnowledge(bool enabled)
{
    // Published first, so a handler that reads knowledgeEnabled() already finds the new position.
    setKnowledgeEnabled(enabled);
    if (const auto handler = m_scene.onKnowledgeToggle)
        handler(enabled);
}

void HUDState::requestBasicTip(bool show, int mode, const QString &owner)
{
    // The mode comes from QML as a plain int and is forced into 0 to 3 before the cast, so 7
    // becomes 3. An owner that does not parse as a UUID arrives as a null QUuid.
    if (const auto request = m_onBasicRecordingTip)
        request(show, ShortcutHUDView::Mode(std::clamp(mode, 0, 3)), QUuid::fromString(owner));
}

QVariant HUDState::subtitleValue() const { return optionalText(m_subtitle); }
QVariant HUDState::sceneSubtitle() const { return optionalText(m_scene.subtitle); }
QVariant HUDState::knowledgeSourcesLineValue() const { return optionalText(m_knowledgeSourcesLine); }
QVariant HUDState::knowledgeSourcesDetailValue() const { return optionalText(m_knowledgeSourcesDetail); }
QVariant HUDState::resultDetailValue() const { return optionalText(m_resultDetail); }

QVariant HUDState::sceneNoticeActionTitle() const
{
    // Invalid both without a notice and for a notice without an action title.
    return m_scene.notice ? optionalText(m_scene.notice->actionTitle) : QVariant();
}

QVariant HUDState::progressCompletionDurationValue() const
{
    return m_progressCompletionDuration ? QVariant(*m_progressCompletionDuration) : QVariant();
}

QVariant HUDState::languageCodeValue() const
{
    return m_language ? QVariant(TranslationTargetLanguages::code(*m_language)) : QVariant();
}


QString HUDState::languageChipTitle() const
{
    // Without a language the title is empty, even when a subtitle is published.
    if (!m_language)
        return {};
    return CapsuleMetrics::chipTitle(m_subtitle, translationChipTitle(TranslationTargetLanguages::code(*m_language),
                                                                          TranslationTargetLanguages::displayName(*m_language)));
}
