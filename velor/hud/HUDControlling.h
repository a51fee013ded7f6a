#pragma once

#include "hud/HUDScene.h"
#include "hud/ShortcutHUDView.h"
#include "hud/ThinkingProgressTiming.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class HUDState;
struct KnowledgeSource;
struct Variant;

// Everything the application shell and the voice session ask of the HUD overlay
// (HUDController implements it; tests/fakes/RecordingHUDController records it). GUI thread;
// every operation returns at once, animations and timers go on afterwards.
class HUDControlling {
public:
    // Identifies one panel the HUD has up (a notice, the capsule …); 0 is never used.
    using PanelID = quint64;
    // The keys that end a round of a mode, as the basic recording tip names them: `released` when
    // they are held down now and the round ends as they are let go.
    struct TipShortcut {
        TipShortcut(QString shortcutText, bool isReleased = false) : text(std::move(shortcutText)), released(isReleased) {}
        QString text;
        bool released = false;
    };
    using ShortcutTextProvider = std::function<std::optional<TipShortcut>(ShortcutHUDView::Mode)>;
    using Action = std::function<void()>;
    using TextAction = std::function<void(const QString &)>;

    // The general capsule presenter's arguments (recording, thinking and message capsules).
    struct Listening {
        ShortcutHUDView::Mode mode = ShortcutHUDView::Mode::dictate;
        std::optional<QString> subtitle; // none: the mode's own status text
        bool autoDismiss = false;
        bool showsWaveform = true; // honoured only with a cancel or confirm action
        bool isProcessing = false;
        double dismissAfter = 2.8;    // seconds, with autoDismiss
        double openGrowSeconds = 0;   // the capsule's opening growth
        std::optional<ThinkingProgressTiming> progressTiming; // none: the mode's default curve
        std::optional<HUDLanguageEntry> languageEntry;
        std::function<void(bool)> knowledgeToggle;
        Action onCancel;
        Action onConfirm;
        bool micReady = false; // no warming dots; the wave still waits for microphoneDidStart
    };

    // The streaming answer card's arguments.
    struct StreamingAnswer {
        ShortcutHUDView::Mode mode = ShortcutHUDView::Mode::ask;
        std::optional<QString> detail;
        std::optional<HUDLanguageEntry> languageEntry;
        TextAction onCopy;
        TextAction onInsert;
        Action onClose; // also Escape
    };

    // The update offer on the capsule, as the updater's hooks read and write it: the panel it is on,
    // whether it is up (every new capsule scene and every dismiss clear that) and a count of offers
    // shown, which tells an action whether it put up a newer offer.
    struct UpdateNotice {
        std::optional<PanelID> panel;
        bool active = false;
        quint64 generation = 0;
    };

    virtual ~HUDControlling() = default;

    // --- what is up
    // The main panel (the capsule, a notice or a card); none when the HUD shows nothing.
    [[nodiscard]] virtual std::optional<PanelID> panel() const = 0;
    // The capsule that shows the learned-term notice, while it is up.
    [[nodiscard]] virtual std::optional<PanelID> learnedTermPanel() const = 0;
    // The state every HUD view reads (subtitle, the waveform feed …).
    [[nodiscard]] virtual HUDState &hudState() = 0;
    // The capsule up now carries a knowledge switch (an ask round's).
    [[nodiscard]] virtual bool hasKnowledgeToggle() const = 0;
    // Runs the cancel action bound to Escape; false when none is bound (the key goes on).
    virtual bool runActiveCancel() = 0;

    // --- the capsule of a round
    // Once per run: builds throw-away capsules so the first real one opens without delay.
    virtual void prewarm() = 0;
    // The general presenter; returns the capsule token of this call.
    virtual QUuid showListening(const Listening &request) = 0;
    // A status line for a mode, no buttons, closing itself 2.8 s later; a screen reader is told it.
    virtual void showStatus(const QString &text, ShortcutHUDView::Mode mode) = 0;
    // A failed round's status line (as showStatus); a screen reader also hears, when history kept
    // its recording, that it is there.
    virtual void showFailure(const QString &text, ShortcutHUDView::Mode mode, bool recordingKept) = 0;
    // The thinking capsule with only a cancel action; returns its token. Nothing is scheduled.
    virtual QUuid showProcessing(ShortcutHUDView::Mode mode, const std::optional<QString> &subtitle,
                                 const ThinkingProgressTiming &timing, Action onCancel) = 0;
    // The microphone delivers audio: the warming state ends, the surface wave may start.
    virtual void microphoneDidStart() = 0;
    // The recorder's level (clamped to 0...1) and bands, while a main panel is up.
    virtual void updateLevel(double level, const std::vector<double> &bands) = 0;
    // A better thinking curve for the round of `token`, while its thinking state shows.
    virtual void updateProgressTiming(const ThinkingProgressTiming &timing, const QUuid &token) = 0;
    // Fills the thinking bar, then runs `then` (never lost: at once when the token is stale or
    // nothing is on screen, at the latest 0.3 s later) and dismisses.
    virtual void completeProgress(const std::optional<QUuid> &token, Action then) = 0;
    // Publishes a new subtitle when it differs (and moves the caption beside it).
    virtual void updateSubtitle(const std::optional<QString> &subtitle) = 0;
    // Binds Escape (and the session-cancel key) to the action; none unbinds.
    virtual void installEscapeMonitors(Action onEscape) = 0;
    virtual void removeEscapeMonitors() = 0;
    // Opens or closes the translation-language list of the round's language entry.
    virtual void toggleLanguageList() = 0;

    // --- notices, tips and captions
    // A notice with an optional action button; returns the panel that shows it. A screen reader is
    // told its message.
    virtual PanelID showNotice(const QString &message, const std::optional<QString> &actionTitle,
                               std::function<void()> onAction, std::optional<std::chrono::milliseconds> dismissAfter) = 0;
    // "{0}已加入词典" with an undo button; closes itself after 5 s.
    virtual void showLearnedTerms(const QString &term, Action onUndo) = 0;
    // Dismisses the HUD while the learned-term notice is what it shows.
    virtual void hideLearnedTermNotice() = 0;
    // The update offer's fields (the updater's hooks keep them here).
    [[nodiscard]] virtual UpdateNotice &updateNotice() = 0;
    // The action of an update offer: runs it, then dismisses unless it put up a newer offer; with
    // no action it only dismisses.
    virtual void runUpdateNoticeAction(Action action) = 0;
    // Once per installation, while nothing is up: "用 {0} 开始听写" on the capsule for 6 s.
    virtual void showIntroTipIfNeeded(const QString &shortcut) = 0;
    // Shows or updates the live caption beside the capsule; none removes it.
    virtual void showLiveCaption(const std::optional<QString> &text) = 0;
    virtual void positionLiveCaptionPanel() = 0;
    // Where the HUD's tips find the text of the current shortcut of a mode.
    virtual void setBasicTipShortcut(ShortcutTextProvider provider) = 0;
    // The keys of the shortcut went from pressed to held or back: a tip on screen asks the
    // provider again and names the gesture anew.
    virtual void refreshBasicTip() = 0;

    // --- cards
    virtual void showStreamingAnswer(const StreamingAnswer &request) = 0;
    virtual void setAnswer(const std::optional<QString> &detail, const QString &text, bool streaming) = 0;
    // One streamed piece of the answer: appended, and the card grows to fit (never shrinks).
    virtual void appendAnswerChunk(const QString &chunk) = 0;
    virtual void finishAnswer(const QString &text, bool showCopiedTip) = 0;
    virtual void setKnowledgeSources(const QList<KnowledgeSource> &sources) = 0;
    virtual void setInsertHostKind(const std::optional<QString> &kind) = 0;
    virtual void resizeResultCard() = 0;
    virtual void showResult(ShortcutHUDView::Mode mode, const QString &text, TextAction onInsert) = 0;
    virtual void showVariants(ShortcutHUDView::Mode mode, const QString &title, const QList<Variant> &variants,
                              std::function<void(const Variant &)> onPick, Action onMore, Action onClose) = 0;

    // Closes every HUD surface (a thinking capsule fills its bar first).
    virtual void dismiss() = 0;
};
