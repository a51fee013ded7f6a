/*
 * Holds the values the HUD views bind to and the callbacks their clicks run. C++ code writes
 * through the setters, each of which stores its value and then emits, and QML reads the values as
 * properties. Clicks come back through the invokable methods, which look up the current callback
 * at the moment of the call. The scene is one record behind a single signal, while values that
 * change on their own, such as the subtitle or the wave, have their own fields. Callbacks and the
 * copied-tip token are not properties, so changing them announces nothing.
 */
#pragma once

#include "answer/VoiceWaveform.h"
#include "hud/HUDScene.h"
#include "hud/ThinkingProgressTiming.h"
#include "settings/TranslationTargetLanguage.h"

#include "platform/time/Scheduler.h"

#include <QList>
#include <QObject>
#include <QUuid>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <vector>

// The one state every HUD view reads. The controller writes it; the views only read it, except
// the knowledge switch. Every setter of a published field announces a change, also when the value
// is equal (the waveform tick compares before it writes). GUI thread.
class HUDState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the HUD controller owns the state")

    Q_PROPERTY(QList<qreal> waveBars READ waveBars NOTIFY waveBarsChanged)
    Q_PROPERTY(bool isMicWarming READ isMicWarming NOTIFY isMicWarmingChanged)
    Q_PROPERTY(double openGrowSeconds READ openGrowSeconds NOTIFY openGrowSecondsChanged)
    Q_PROPERTY(bool collapsing READ collapsing NOTIFY collapsingChanged)
    Q_PROPERTY(QVariant subtitle READ subtitleValue NOTIFY subtitleChanged)
    Q_PROPERTY(QVariant progressCompletionDuration READ progressCompletionDurationValue NOTIFY progressCompletionDurationChanged)
    Q_PROPERTY(int progressTimingRevision READ progressTimingRevision NOTIFY progressTimingChanged)
    Q_PROPERTY(QVariant languageCode READ languageCodeValue NOTIFY languageChanged)
    // The chip's title: the published subtitle when set, else the translation target's title.
    Q_PROPERTY(QString languageChipTitle READ languageChipTitle NOTIFY languageChanged)
    Q_PROPERTY(bool languageListOpen READ languageListOpen NOTIFY languageListOpenChanged)
    Q_PROPERTY(bool knowledgeAvailable READ knowledgeAvailable NOTIFY knowledgeAvailableChanged)
    Q_PROPERTY(bool knowledgeEnabled READ knowledgeEnabled WRITE setKnowledgeEnabled NOTIFY knowledgeEnabledChanged)
    // The scene, field by field (one notification for the whole record).
    Q_PROPERTY(int sceneMode READ sceneMode NOTIFY sceneChanged)
    Q_PROPERTY(QVariant sceneSubtitle READ sceneSubtitle NOTIFY sceneChanged)
    Q_PROPERTY(bool sceneShowsWaveform READ sceneShowsWaveform NOTIFY sceneChanged)
    Q_PROPERTY(bool sceneIsProcessing READ sceneIsProcessing NOTIFY sceneChanged)
    Q_PROPERTY(bool sceneHasLanguageTap READ sceneHasLanguageTap NOTIFY sceneChanged)
    Q_PROPERTY(double sceneMaxWidth READ sceneMaxWidth NOTIFY sceneChanged)
    Q_PROPERTY(int sceneLineLimit READ sceneLineLimit NOTIFY sceneChanged)
    Q_PROPERTY(bool sceneHasCancel READ sceneHasCancel NOTIFY sceneChanged)
    Q_PROPERTY(bool sceneHasConfirm READ sceneHasConfirm NOTIFY sceneChanged)
    Q_PROPERTY(bool sceneHasKnowledgeToggle READ sceneHasKnowledgeToggle NOTIFY sceneChanged)
    Q_PROPERTY(bool sceneHasNotice READ sceneHasNotice NOTIFY sceneChanged)
    Q_PROPERTY(QString sceneNoticeMessage READ sceneNoticeMessage NOTIFY sceneChanged)
    Q_PROPERTY(QVariant sceneNoticeActionTitle READ sceneNoticeActionTitle NOTIFY sceneChanged)
    // The answer card's fields (drawn by the answer card).
    Q_PROPERTY(QString answerText READ answerText WRITE setAnswerText NOTIFY answerTextChanged)
    Q_PROPERTY(bool answerStreaming READ answerStreaming WRITE setAnswerStreaming NOTIFY answerStreamingChanged)
    Q_PROPERTY(bool answerMarkdown READ answerMarkdown NOTIFY answerMarkdownChanged)
    Q_PROPERTY(QVariant knowledgeSourcesLine READ knowledgeSourcesLineValue NOTIFY knowledgeSourcesChanged)
    Q_PROPERTY(QVariant knowledgeSourcesDetail READ knowledgeSourcesDetailValue NOTIFY knowledgeSourcesChanged)
    Q_PROPERTY(bool showingKnowledgeSources READ showingKnowledgeSources WRITE setShowingKnowledgeSources NOTIFY showingKnowledgeSourcesChanged)
    Q_PROPERTY(QVariant resultDetail READ resultDetailValue NOTIFY resultDetailChanged)
    Q_PROPERTY(double resultCardHeight READ resultCardHeight NOTIFY resultCardHeightChanged)
    Q_PROPERTY(bool copiedTipShown READ copiedTipShown NOTIFY copiedTipShownChanged)

public:
    using BasicTipRequest = std::function<void(bool show, ShortcutHUDView::Mode mode, const QUuid &owner)>;

    // The parent, when given, owns the state in the usual QObject way.
    explicit HUDState(QObject *parent = nullptr);
    ~HUDState() override;

    // --- the waveform feed
    // Stores the level and bands; the first level above 0 starts the 1/60 s tick.
    void updateLevel(double level, const std::vector<double> &bands);
    // Stops the tick, puts the model back at rest, clears the published bars.
    void resetWave();
    // One tick (the timer's body; benchmarks call it directly).
    void waveTick();
    // Stays true through silence, since a level of 0 does not end the tick.
    [[nodiscard]] bool waveTimerRunning() const { return m_waveTimer.isActive(); }
    // A reference to the live model: later ticks advance it and resetWave assigns a fresh one in
    // its place.
    [[nodiscard]] const VoiceSpectrumWaveform &wave() const { return m_wave; }
    // The level as last passed in, not clamped here; 0 after resetWave.
    [[nodiscard]] double latestLevel() const { return m_latestLevel; }

    // Empty until the first tick has published, and again after resetWave.
    [[nodiscard]] QList<qreal> waveBars() const { return m_waveBars; }
    [[nodiscard]] bool isMicWarming() const { return m_isMicWarming; }
    // Only sets the flag; the wave's tick is started by updateLevel, whatever this says.
    void setMicWarming(bool warming);
    [[nodiscard]] double openGrowSeconds() const { return m_openGrowSeconds; }
    void setOpenGrowSeconds(double seconds);
    // A reference to the stored record, so its contents change with the next setScene or
    // setSceneNotice. Copy an action out of it before running it.
    [[nodiscard]] const HUDScene &scene() const { return m_scene; }
    // Fields left at their defaults in the new scene clear what the old one had, so a caller
    // passes the whole scene and not just the part that changes.
    void setScene(HUDScene scene);
    // Replaces only the scene's notice (the undo of a learned-term notice).
    void setSceneNotice(std::optional<ShortcutHUDView::Notice> notice);
    [[nodiscard]] bool collapsing() const { return m_collapsing; }
    void setCollapsing(bool collapsing);
    [[nodiscard]] const std::optional<QString> &subtitle() const { return m_subtitle; }
    // Separate from the scene's own subtitle, which views read as sceneSubtitle. Emits
    // languageChanged too, because the chip's title depends on it.
    void setSubtitle(std::optional<QString> subtitle);
    [[nodiscard]] std::optional<double> progressCompletionDuration() const { return m_progressCompletionDuration; }
    // Publishes the duration and does no more: the end of the fill is reported by a call to
    // progressFilled. None makes the property undefined in QML.
    void setProgressCompletionDuration(std::optional<double> seconds);
    [[nodiscard]] const std::function<void()> &onProgressFilled() const { return m_onProgressFilled; }
    // Kept until replaced: progressFilled does not clear it, so a second report runs it again.
    // Pass an empty function to drop it.
    void setOnProgressFilled(std::function<void()> filled) { m_onProgressFilled = std::move(filled); }
    [[nodiscard]] const ThinkingProgressTiming &progressTiming() const { return m_progressTiming; }
    // Raises the revision together with the curve, so views that call progressAt know to ask
    // again.
    void setProgressTiming(const ThinkingProgressTiming &timing);
    [[nodiscard]] std::optional<TranslationTargetLanguage> language() const { return m_language; }
    // None makes the language code undefined and the chip's title empty.
    void setLanguage(std::optional<TranslationTargetLanguage> language);
    [[nodiscard]] bool languageListOpen() const { return m_languageListOpen; }
    // Only publishes the flag; it runs no callback of the language entry.
    void setLanguageListOpen(bool open);
    [[nodiscard]] bool knowledgeAvailable() const { return m_knowledgeAvailable; }
    // Independent of knowledgeEnabled: making the switch unavailable does not turn it off.
    void setKnowledgeAvailable(bool available);
    [[nodiscard]] bool knowledgeEnabled() const { return m_knowledgeEnabled; }
    // Also the property's WRITE function. Writing the property publishes the position without
    // telling the scene's handler; flipKnowledge does both.
    void setKnowledgeEnabled(bool enabled);
    [[nodiscard]] const BasicTipRequest &onBasicRecordingTip() const { return m_onBasicRecordingTip; }
    // Receives what requestBasicTip passes on; while it is empty those requests are dropped.
    void setOnBasicRecordingTip(BasicTipRequest request) { m_onBasicRecordingTip = std::move(request); }
    using LanguagePick = std::function<void(TranslationTargetLanguage)>;
    // Called by pickLanguage with a decoded language. The state does not change its own language
    // on a pick; that takes a call to setLanguage.
    void setOnLanguagePick(LanguagePick pick) { m_onLanguagePick = std::move(pick); }

    // --- the answer card
    [[nodiscard]] QString answerText() const { return m_answerText; }
    // Replaces the whole text, so a caller with a streamed piece passes the old text with the
    // piece appended.
    void setAnswerText(const QString &text);
    [[nodiscard]] bool answerStreaming() const { return m_answerStreaming; }
    void setAnswerStreaming(bool streaming);
    [[nodiscard]] bool answerMarkdown() const { return m_answerMarkdown; }
    // The property has no WRITE, so views can read the flag but not set it.
    void setAnswerMarkdown(bool markdown);
    [[nodiscard]] bool answerKeepsMarkdownOnInsert() const { return m_answerKeepsMarkdownOnInsert; }
    // No signal and no property: this is a note for C++ code, read back through the getter when
    // needed.
    void setAnswerKeepsMarkdownOnInsert(bool keeps) { m_answerKeepsMarkdownOnInsert = keeps; }
    [[nodiscard]] const std::optional<QString> &knowledgeSourcesLine() const { return m_knowledgeSourcesLine; }
    [[nodiscard]] const std::optional<QString> &knowledgeSourcesDetail() const { return m_knowledgeSourcesDetail; }
    // Sets both texts under one signal; passing none for either clears it.
    void setKnowledgeSources(std::optional<QString> line, std::optional<QString> detail);
    [[nodiscard]] bool showingKnowledgeSources() const { return m_showingKnowledgeSources; }
    // Writable from QML as well, so a view can open or close the sources itself.
    void setShowingKnowledgeSources(bool showing);
    [[nodiscard]] const std::optional<QString> &resultDetail() const { return m_resultDetail; }
    void setResultDetail(std::optional<QString> detail);
    [[nodiscard]] double resultCardHeight() const { return m_resultCardHeight; }
    // Stored as given, without limits.
    void setResultCardHeight(double height);
    [[nodiscard]] bool copiedTipShown() const { return m_copiedTipShown; }
    // Leaves the token alone, so the timer of an earlier flash can still hide a tip shown this
    // way. Call bumpCopiedTipToken first to disarm it.
    void setCopiedTipShown(bool shown);
    [[nodiscard]] int copiedTipToken() const { return m_copiedTipToken; }
    // Shows the copied tip at once and hides it 1.5 s later unless a newer flash replaced it.
    void flashCopiedTip();
    // Makes the pending hide of an earlier flash do nothing: with token 4 waiting, a bump to 5 no
    // longer matches. The tip then keeps its state until the next setCopiedTipShown or flash.
    void bumpCopiedTipToken() { ++m_copiedTipToken; }

    // --- for the views
    Q_INVOKABLE double progressAt(double elapsed) const { return m_progressTiming.progress(elapsed); }
    // The thinking bar reached its end.
    Q_INVOKABLE void progressFilled();
    // The four run methods do nothing when the current scene has no such action, so a late click
    // after a scene change is harmless to call through.
    Q_INVOKABLE void runCancel();
    Q_INVOKABLE void runConfirm();
    Q_INVOKABLE void runLanguageTap();
    Q_INVOKABLE void runNoticeAction();
    // A row of the translation-language list was clicked (by its language code).
    Q_INVOKABLE void pickLanguage(const QString &code);
    // The knowledge switch: publishes the new position, then tells the scene's handler.
    Q_INVOKABLE void flipKnowledge(bool enabled);
    // The capsule content asks for (or drops) the basic recording tip.
    Q_INVOKABLE void requestBasicTip(bool show, int mode, const QString &owner);

Q_SIGNALS:
    void waveBarsChanged();
    void isMicWarmingChanged();
    void openGrowSecondsChanged();
    // Covers every scene property, so a change of the notice alone makes all their bindings read
    // again.
    void sceneChanged();
    void collapsingChanged();
    void subtitleChanged();
    void progressCompletionDurationChanged();
    // Notifies the revision; the curve itself is read through progressAt.
    void progressTimingChanged();
    // Raised by setLanguage and by setSubtitle, so it does not prove that the language changed.
    void languageChanged();
    void languageListOpenChanged();
    void knowledgeAvailableChanged();
    void knowledgeEnabledChanged();
    void answerTextChanged();
    void answerStreamingChanged();
    void answerMarkdownChanged();
    // One signal for both the line and the detail.
    void knowledgeSourcesChanged();
    void showingKnowledgeSourcesChanged();
    void resultDetailChanged();
    void resultCardHeightChanged();
    void copiedTipShownChanged();

private:
    // The getters below can stay private because the property code that moc generates belongs to
    // the class.
    [[nodiscard]] QVariant subtitleValue() const;
    [[nodiscard]] QVariant progressCompletionDurationValue() const;
    [[nodiscard]] int progressTimingRevision() const { return m_progressTimingRevision; }
    [[nodiscard]] QVariant languageCodeValue() const;
    [[nodiscard]] QString languageChipTitle() const;
    // The enum's number, the same form in which requestBasicTip takes a mode back from QML.
    [[nodiscard]] int sceneMode() const { return int(m_scene.mode); }
    [[nodiscard]] QVariant sceneSubtitle() const;
    [[nodiscard]] bool sceneShowsWaveform() const { return m_scene.showsWaveform; }
    [[nodiscard]] bool sceneIsProcessing() const { return m_scene.isProcessing; }
    // Views learn only whether an action exists, which decides what they offer; the function
    // itself stays in C++.
    [[nodiscard]] bool sceneHasLanguageTap() const { return bool(m_scene.onLanguageTap); }
    [[nodiscard]] double sceneMaxWidth() const { return m_scene.statusFit.maxWidth; }
    [[nodiscard]] int sceneLineLimit() const { return m_scene.statusFit.lineLimit; }
    [[nodiscard]] bool sceneHasCancel() const { return bool(m_scene.onCancel); }
    [[nodiscard]] bool sceneHasConfirm() const { return bool(m_scene.onConfirm); }
    [[nodiscard]] bool sceneHasKnowledgeToggle() const { return bool(m_scene.onKnowledgeToggle); }
    [[nodiscard]] bool sceneHasNotice() const { return m_scene.notice.has_value(); }
    // Empty both without a notice and for an empty message; sceneHasNotice tells the two apart.
    [[nodiscard]] QString sceneNoticeMessage() const { return m_scene.notice ? m_scene.notice->message : QString(); }
    [[nodiscard]] QVariant sceneNoticeActionTitle() const;
    [[nodiscard]] QVariant knowledgeSourcesLineValue() const;
    [[nodiscard]] QVariant knowledgeSourcesDetailValue() const;
    [[nodiscard]] QVariant resultDetailValue() const;

    BasicTipRequest m_onBasicRecordingTip;
    LanguagePick m_onLanguagePick;
    QList<qreal> m_waveBars;
    bool m_isMicWarming = false;
    // In seconds; 0.2 applies until the first setOpenGrowSeconds.
    double m_openGrowSeconds = 0.2;
    HUDScene m_scene;
    bool m_collapsing = false;
    // Starts with 13 bars; resetWave rebuilds it with the count it has.
    VoiceSpectrumWaveform m_wave{13};
    double m_latestLevel = 0;
    // Kept with the level because ticks run on their own clock and may use the same bands several
    // times between two updates.
    std::vector<double> m_latestBands;
    // The handle of the repeating tick. It is active from the first level above 0 until resetWave
    // or destruction cancels it.
    ScheduledCall m_waveTimer;
    // Uptime in seconds, set when the tick starts and renewed by each tick.
    double m_lastWaveTick = 0;
    // The published subtitle, which the chip prefers to the language's title.
    std::optional<QString> m_subtitle;
    QString m_answerText;
    bool m_answerStreaming = false;
    bool m_answerMarkdown = false;
    bool m_answerKeepsMarkdownOnInsert = false;
    std::optional<QString> m_knowledgeSourcesLine;
    std::optional<QString> m_knowledgeSourcesDetail;
    bool m_showingKnowledgeSources = false;
    std::optional<double> m_progressCompletionDuration;
    // Not cleared by dismissing or by a new scene; only setOnProgressFilled changes it.
    std::function<void()> m_onProgressFilled;
    ThinkingProgressTiming m_progressTiming;
    // Only ever counts up, so two curves set in a row give two different values.
    int m_progressTimingRevision = 0;
    std::optional<TranslationTargetLanguage> m_language;
    bool m_languageListOpen = false;
    bool m_knowledgeAvailable = false;
    // Kept across scenes: setScene does not reset the switch's position.
    bool m_knowledgeEnabled = false;
    std::optional<QString> m_resultDetail;
    // The card's height before the first setResultCardHeight.
    double m_resultCardHeight = 350;
    bool m_copiedTipShown = false;
    // Raised by each flash and each bump; a waiting hide compares it with the value it captured.
    int m_copiedTipToken = 0;
};
