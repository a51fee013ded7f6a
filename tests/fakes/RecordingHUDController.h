/*
 * Stands in for the on-screen HUD in tests by turning calls into log lines and stored values.
 * Methods that put up a scene go through openPanel, which gives the scene a new panel number and
 * replaces the bound cancel action; dismiss clears both. Callbacks for buttons are stored until
 * the test runs them, while completeProgress and runUpdateNoticeAction run theirs before
 * returning. Thinking progress is tracked by a token, so a call about an earlier capsule can be
 * told from one about the current capsule.
 */
#pragma once

#include "context/KnowledgeSource.h"
#include "hud/HUDControlling.h"
#include "hud/HUDState.h"
#include "network/Variant.h"

#include <QStringList>

#include <memory>

// A HUD that shows nothing and writes every call into a log ("hud.showStatus 已取消", ...), so a
// test can compare the order of calls. It keeps what it was handed (actions, requests, tokens)
// for the test to run or inspect, and has a real HUDState for the fields callers read.
class RecordingHUDController final : public HUDControlling {
public:
    RecordingHUDController() : m_log(m_ownLog) {}
    // The list is borrowed, not copied: it must outlive this object, and other doubles may write
    // to it too, which puts their calls and these in one order.
    explicit RecordingHUDController(QStringList &log) : m_log(log) {}

    [[nodiscard]] const QStringList &log() const { return m_log; }

    std::optional<PanelID> panel() const override { return currentPanel; }
    std::optional<PanelID> learnedTermPanel() const override { return learnedTerm; }
    HUDState &hudState() override { return state; }
    bool hasKnowledgeToggle() const override { return bool(knowledgeToggle); }
    bool runActiveCancel() override
    {
        m_log << QStringLiteral("hud.runActiveCancel");
        if (activeCancel) {
            // Runs a copy, because the action may call dismiss or removeEscapeMonitors, and both
            // reset activeCancel; without the copy the function would be destroyed while it is
            // still running.
            const auto cancel = activeCancel;
            cancel();
            return true;
        }
        return hasActiveCancel;
    }

    void prewarm() override { m_log << QStringLiteral("hud.prewarm"); }
    QUuid showListening(const Listening &request) override
    {
        m_log << QStringLiteral("hud.showListening %1 processing=%2 waveform=%3 autoDismiss=%4")
                     .arg(ShortcutHUDView::rawValue(request.mode))
                     .arg(int(request.isProcessing))
                     .arg(int(request.showsWaveform))
                     .arg(int(request.autoDismiss));
        lastListening = request;
        knowledgeToggle = request.knowledgeToggle;
        // The knowledge fields start off for each new capsule, so values set for the previous one
        // do not carry over.
        state.setKnowledgeAvailable(false);
        state.setKnowledgeEnabled(false);
        // With isProcessing false the returned token is not stored as progressToken, so a later
        // updateProgressTiming with it logs current=0 and changes nothing.
        return openPanel(request.isProcessing, request.onCancel);
    }
    void showStatus(const QString &text, ShortcutHUDView::Mode mode) override
    {
        m_log << QStringLiteral("hud.showStatus ") + text;
        lastStatusMode = mode;
        lastStatusKept = false;
        knowledgeToggle = {};
        // The empty action drops the cancel of the scene before, so runActiveCancel then falls
        // back to hasActiveCancel.
        openPanel(false, {});
    }
    // Logged as the status line it shows; whether the recording was said to be kept is kept.
    void showFailure(const QString &text, ShortcutHUDView::Mode mode, bool recordingKept) override
    {
        showStatus(text, mode);
        // Must follow showStatus, which resets the flag to false; the other way round
        // recordingKept would be lost.
        lastStatusKept = recordingKept;
    }
    QUuid showProcessing(ShortcutHUDView::Mode mode, const std::optional<QString> &subtitle,
                         const ThinkingProgressTiming &timing, Action onCancel) override
    {
        // Both values go into one arg call, so a subtitle that itself contains "%1" is logged as
        // it stands. A missing subtitle is logged as empty text.
        m_log << QStringLiteral("hud.showProcessing %1 %2").arg(ShortcutHUDView::rawValue(mode), subtitle.value_or(QString()));
        lastTiming = timing;
        knowledgeToggle = {};
        return openPanel(true, std::move(onCancel));
    }
    void microphoneDidStart() override { m_log << QStringLiteral("hud.microphoneDidStart"); }
    void updateLevel(double level, const std::vector<double> &bands) override
    {
        // Counted instead of logged, and counted even when no panel is up.
        ++levelUpdates;
        // Without a panel the state keeps its old level. With one, the level is limited to 0 to 1,
        // so 1.4 is stored as 1.0, and the bands pass through unchanged.
        if (currentPanel)
            state.updateLevel(std::clamp(level, 0.0, 1.0), bands);
    }
    void updateProgressTiming(const ThinkingProgressTiming &timing, const QUuid &token) override
    {
        // A stale token still leaves a line, with current=0, but lastTiming keeps its value.
        m_log << QStringLiteral("hud.updateProgressTiming current=%1").arg(int(token == progressToken));
        if (token == progressToken)
            lastTiming = timing;
    }
    void completeProgress(const std::optional<QUuid> &token, Action then) override
    {
        // The token affects the log line alone: the follow-up runs at once even for a stale or
        // missing token.
        m_log << QStringLiteral("hud.completeProgress current=%1").arg(int(token && *token == progressToken));
        if (then)
            then();
    }
    void updateSubtitle(const std::optional<QString> &subtitle) override
    {
        // A dash marks a missing subtitle, which keeps it apart from an empty one.
        m_log << QStringLiteral("hud.updateSubtitle ") + subtitle.value_or(QStringLiteral("-"));
        if (subtitle != state.subtitle())
            state.setSubtitle(subtitle);
    }
    void installEscapeMonitors(Action onEscape) override
    {
        m_log << QStringLiteral("hud.installEscapeMonitors %1").arg(int(bool(onEscape)));
        // Shares its slot with the cancel given to openPanel, so monitors have to be installed
        // after the scene is shown; opening another scene replaces the handler.
        activeCancel = std::move(onEscape);
    }
    void removeEscapeMonitors() override
    {
        m_log << QStringLiteral("hud.removeEscapeMonitors");
        activeCancel = {};
    }
    void toggleLanguageList() override { m_log << QStringLiteral("hud.toggleLanguageList"); }

    PanelID showNotice(const QString &message, const std::optional<QString> &actionTitle, std::function<void()> onAction,
                       std::optional<std::chrono::milliseconds> dismissAfter) override
    {
        // No timer is started here: the time is only logged, 5 seconds as 5000 and no time limit
        // as -1.
        m_log << QStringLiteral("hud.showNotice %1 %2").arg(message).arg(dismissAfter ? dismissAfter->count() : -1);
        lastNoticeActionTitle = actionTitle;
        lastAction = std::move(onAction);
        openPanel(false, {});
        return *currentPanel;
    }
    void showLearnedTerms(const QString &term, Action onUndo) override
    {
        m_log << QStringLiteral("hud.showLearnedTerms ") + term;
        lastAction = std::move(onUndo);
        openPanel(false, {});
        // Copied after openPanel, which has just assigned the notice its number.
        learnedTerm = currentPanel;
    }
    void hideLearnedTermNotice() override
    {
        m_log << QStringLiteral("hud.hideLearnedTermNotice");
        // Dismisses only while the notice is still the current panel. If it was 101 and a status
        // has since opened 102, the status stays up.
        if (learnedTerm && learnedTerm == currentPanel)
            dismiss();
    }
    UpdateNotice &updateNotice() override { return updateNoticeFields; }
    // The controller's rule: the action, then a dismiss unless it put up a newer offer.
    void runUpdateNoticeAction(Action action) override
    {
        m_log << QStringLiteral("hud.runUpdateNoticeAction");
        // Read before the action, which may change the fields: 4 before and 5 after keeps the new
        // offer up, 4 and 4 dismisses.
        const quint64 generation = updateNoticeFields.generation;
        if (action)
            action();
        if (!action || updateNoticeFields.generation == generation)
            dismiss();
    }
    void showIntroTipIfNeeded(const QString &shortcut) override { m_log << QStringLiteral("hud.showIntroTipIfNeeded ") + shortcut; }
    // Leaves currentPanel and the bound cancel alone, as a caption is not a scene here.
    void showLiveCaption(const std::optional<QString> &text) override
    {
        m_log << QStringLiteral("hud.showLiveCaption ") + text.value_or(QStringLiteral("-"));
    }
    void positionLiveCaptionPanel() override { m_log << QStringLiteral("hud.positionLiveCaptionPanel"); }
    void setBasicTipShortcut(ShortcutTextProvider provider) override
    {
        m_log << QStringLiteral("hud.setBasicTipShortcut");
        tipShortcut = std::move(provider);
    }
    void refreshBasicTip() override { m_log << QStringLiteral("hud.refreshBasicTip"); }

    void showStreamingAnswer(const StreamingAnswer &request) override
    {
        m_log << QStringLiteral("hud.showStreamingAnswer ") + ShortcutHUDView::rawValue(request.mode);
        lastAnswer = request;
        cardText.clear();
        openPanel(false, request.onClose);
    }
    void setAnswer(const std::optional<QString> &detail, const QString &text, bool streaming) override
    {
        m_log << QStringLiteral("hud.setAnswer streaming=%1").arg(int(streaming));
        state.setResultDetail(detail);
        state.setAnswerText(text);
        state.setAnswerStreaming(streaming);
        // Later chunks are added to this text: after "ab" and a chunk "c", cardText is "abc" while
        // the state holds "ab" until finishAnswer or another setAnswer.
        cardText = text;
    }
    // The card's text as streamed, kept apart from the state's so that a burst of chunks costs the
    // double no copies of the whole text (benchmarks time the callers, not the double).
    void appendAnswerChunk(const QString &chunk) override
    {
        m_log << QStringLiteral("hud.appendAnswerChunk");
        cardText += chunk;
    }
    void finishAnswer(const QString &text, bool showCopiedTip) override
    {
        m_log << QStringLiteral("hud.finishAnswer copiedTip=%1").arg(int(showCopiedTip));
        state.setAnswerText(text);
        state.setAnswerStreaming(false);
        cardText = text;
    }
    void setKnowledgeSources(const QList<KnowledgeSource> &sources) override
    {
        m_log << QStringLiteral("hud.setKnowledgeSources %1").arg(sources.size());
    }
    void setInsertHostKind(const std::optional<QString> &kind) override
    {
        m_log << QStringLiteral("hud.setInsertHostKind ") + kind.value_or(QStringLiteral("-"));
    }
    void resizeResultCard() override { m_log << QStringLiteral("hud.resizeResultCard"); }
    // The result text is neither logged nor stored; a test can check the mode and run the insert
    // action.
    void showResult(ShortcutHUDView::Mode mode, const QString &, TextAction onInsert) override
    {
        m_log << QStringLiteral("hud.showResult ") + ShortcutHUDView::rawValue(mode);
        lastInsert = std::move(onInsert);
        openPanel(false, {});
    }
    void showVariants(ShortcutHUDView::Mode mode, const QString &title, const QList<Variant> &variants,
                      std::function<void(const Variant &)> onPick, Action onMore, Action onClose) override
    {
        m_log << QStringLiteral("hud.showVariants %1 %2 %3").arg(ShortcutHUDView::rawValue(mode), title).arg(variants.size());
        lastPick = std::move(onPick);
        lastMore = std::move(onMore);
        lastVariantsTitle = title;
        // The close action becomes the bound cancel, so runActiveCancel closes the card.
        openPanel(false, std::move(onClose));
    }

    void dismiss() override
    {
        m_log << QStringLiteral("hud.dismiss");
        updateNoticeFields.active = false;
        currentPanel.reset();
        learnedTerm.reset();
        // Dropped without being run: dismissing does not count as cancelling.
        activeCancel = {};
        progressToken = QUuid();
    }

    // What the test reads or runs.
    HUDState state;
    std::optional<PanelID> currentPanel;
    std::optional<PanelID> learnedTerm;
    UpdateNotice updateNoticeFields;
    bool hasActiveCancel = false; // runActiveCancel's answer when no action is bound
    // Raised before use, so the first panel is 101. It is not reset by dismiss, which keeps an old
    // number from matching a newer panel.
    PanelID lastPanel = 100;
    QUuid progressToken;          // the token of the thinking capsule on screen, if any
    Action activeCancel;
    // Holds the action of the latest notice or the undo of the latest learned term, whichever was
    // shown last.
    std::function<void()> lastAction;
    std::optional<QString> lastNoticeActionTitle;
    std::optional<Listening> lastListening;
    std::function<void(bool)> knowledgeToggle; // the knowledge switch of the capsule up, as the pill flips it
    std::optional<ShortcutHUDView::Mode> lastStatusMode;
    bool lastStatusKept = false;
    std::optional<ThinkingProgressTiming> lastTiming;
    std::optional<StreamingAnswer> lastAnswer;
    TextAction lastInsert;
    QString cardText; // the answer card's text: streamed chunks, or the final answer
    std::function<void(const Variant &)> lastPick;
    Action lastMore;
    QString lastVariantsTitle;
    ShortcutTextProvider tipShortcut;
    int levelUpdates = 0;

private:
    QUuid openPanel(bool processing, Action cancel)
    {
        currentPanel = ++lastPanel;
        updateNoticeFields.active = false; // a new scene is no longer the offer
        const QUuid token = QUuid::createUuid();
        // Outside processing this is the null id, which no created token equals.
        progressToken = processing ? token : QUuid();
        activeCancel = std::move(cancel);
        return token;
    }

    QStringList m_ownLog;
    QStringList &m_log;
};
