#pragma once

#include "hud/FloatingHUDPanel.h"
#include "hud/HUDControlling.h"
#include "hud/HUDSurfaceWave.h"
#include "hud/HUDState.h"

#include "platform/time/Scheduler.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <chrono>
#include <map>
#include <memory>

class AnswerHUDView;
class AnswerSelectionReader;
class GlobalKeyboard;
class LiveCaptionText;
class QQmlComponent;
class QQmlEngine;

// The single owner of every floating HUD panel. The capsule is one panel that switches scenes in
// place while its width class stays the same, opens with a short fade and closes with a 0.2 s
// collapse; a thinking capsule fills its bar before it goes. Timed work goes through the shared
// Scheduler and checks the panel, token or task it was started for before it acts. GUI thread.
class HUDController final : public QObject, public HUDControlling {
    Q_OBJECT

public:
    // How long after prewarm() the throw-away capsules are built: past the main window's first
    // frame on a busy machine, and well before a user's first shortcut.
    static constexpr std::chrono::milliseconds kPrewarmDelay{1500};

    explicit HUDController(std::unique_ptr<HUDSurfaceWave> surfaceWave = {}, QObject *parent = nullptr);
    ~HUDController() override;

    // The engine the panels' contents are made in, shared with the application's other windows;
    // it must outlive the controller. Without one the controller makes an engine of its own.
    void useEngine(QQmlEngine &engine) { m_sharedEngine = &engine; }

    // The keyboard whose local monitors see the keys of Velor's own windows (Escape) and whose
    // mouse-down monitors close the language list on a click elsewhere.
    void setKeyboard(GlobalKeyboard *keyboard);

    // --- HUDControlling
    [[nodiscard]] std::optional<PanelID> panel() const override;
    [[nodiscard]] std::optional<PanelID> learnedTermPanel() const override;
    [[nodiscard]] HUDState &hudState() override { return m_hudState; }
    [[nodiscard]] bool hasKnowledgeToggle() const override { return bool(m_knowledgeToggle); }
    bool runActiveCancel() override;
    void prewarm() override;
    QUuid showListening(const Listening &request) override;
    void showStatus(const QString &text, ShortcutHUDView::Mode mode) override;
    void showFailure(const QString &text, ShortcutHUDView::Mode mode, bool recordingKept) override;
    QUuid showProcessing(ShortcutHUDView::Mode mode, const std::optional<QString> &subtitle,
                         const ThinkingProgressTiming &timing, Action onCancel) override;
    void microphoneDidStart() override;
    void updateLevel(double level, const std::vector<double> &bands) override;
    void updateProgressTiming(const ThinkingProgressTiming &timing, const QUuid &token) override;
    void completeProgress(const std::optional<QUuid> &token, Action then) override;
    void updateSubtitle(const std::optional<QString> &subtitle) override;
    void installEscapeMonitors(Action onEscape) override;
    void removeEscapeMonitors() override;
    void toggleLanguageList() override;
    PanelID showNotice(const QString &message, const std::optional<QString> &actionTitle, std::function<void()> onAction,
                       std::optional<std::chrono::milliseconds> dismissAfter) override;
    void showLearnedTerms(const QString &term, Action onUndo) override;
    void hideLearnedTermNotice() override;
    [[nodiscard]] UpdateNotice &updateNotice() override { return m_updateNotice; }
    void runUpdateNoticeAction(Action action) override;
    void showIntroTipIfNeeded(const QString &shortcut) override;
    void showLiveCaption(const std::optional<QString> &text) override;
    void positionLiveCaptionPanel() override;
    void setBasicTipShortcut(ShortcutTextProvider provider) override;
    void refreshBasicTip() override;
    void showStreamingAnswer(const StreamingAnswer &request) override;
    void setAnswer(const std::optional<QString> &detail, const QString &text, bool streaming) override;
    void appendAnswerChunk(const QString &chunk) override;
    void finishAnswer(const QString &text, bool showCopiedTip) override;
    void setKnowledgeSources(const QList<KnowledgeSource> &sources) override;
    void setInsertHostKind(const std::optional<QString> &kind) override;
    void resizeResultCard() override;
    void showResult(ShortcutHUDView::Mode mode, const QString &text, TextAction onInsert) override;
    void showVariants(ShortcutHUDView::Mode mode, const QString &title, const QList<Variant> &variants,
                      std::function<void(const Variant &)> onPick, Action onMore, Action onClose) override;
    void dismiss() override;

    // --- the capsule panel (also for tests and benchmarks)
    FloatingHUDPanel *presentCapsule(const HUDScene &scene, bool opening);
    FloatingHUDPanel *makeCapsulePanel(const HUDScene &scene);
    void placePanel(FloatingHUDPanel &panel);
    void scheduleDismiss(double seconds);
    void closeCapsule(FloatingHUDPanel *panel, double delaySeconds);
    void cancelCapsuleClose();
    [[nodiscard]] QString describePanel(FloatingHUDPanel &panel) const;

    [[nodiscard]] FloatingHUDPanel *mainPanel() const { return m_panel; }
    [[nodiscard]] FloatingHUDPanel *capsulePanel() const { return m_capsulePanel; }
    [[nodiscard]] FloatingHUDPanel *closingCapsule() const { return m_closingCapsule; }
    [[nodiscard]] ShortcutHUDView::Mode previewMode() const { return m_previewMode; }
    [[nodiscard]] bool currentIsProcessing() const { return m_currentIsProcessing; }
    [[nodiscard]] std::optional<QUuid> progressTimingToken() const { return m_progressTimingToken; }
    [[nodiscard]] bool readyWavePending() const { return m_readyWavePending; }
    [[nodiscard]] bool hasEscapeBinding() const { return bool(m_escapeAction); }
    [[nodiscard]] bool dismissPending() const { return m_dismissTask.isActive(); }
    // The reader of the answer card shown last (it reads "" once that card has closed).
    [[nodiscard]] AnswerSelectionReader *selectionReader() const;
    // The card title of a mode ("听写", "翻译", "说说", "语音修改"), localised.
    [[nodiscard]] static QString cardTitle(ShortcutHUDView::Mode mode);

    // --- the translation-language list and the live caption
    void setLanguageEntry(const std::optional<HUDLanguageEntry> &entry);
    void openLanguagePanel(FloatingHUDPanel &anchor, TranslationTargetLanguage selected);
    void pickLanguage(TranslationTargetLanguage language);
    bool dismissLanguageListWithoutPick();
    void closeLanguageList();
    [[nodiscard]] FloatingHUDPanel *languagePanel() const { return m_languagePanel; }
    [[nodiscard]] FloatingHUDPanel *liveCaptionPanel() const { return m_liveCaptionPanel; }
    [[nodiscard]] LiveCaptionText &liveCaption() const { return *m_liveCaption; }
    [[nodiscard]] qsizetype languageOutsideClickMonitorCount() const { return m_languageOutsideClickMonitors.size(); }

    // --- the basic recording tip (reached through hudState().onBasicRecordingTip())
    void handleBasicRecordingTip(bool show, ShortcutHUDView::Mode mode, const QUuid &owner);
    [[nodiscard]] FloatingHUDPanel *basicTipPanel() const { return m_basicTipPanel; }

Q_SIGNALS:
    // The previewed mode changed (published for the views).
    void previewModeChanged();

private:
    void setPreviewMode(ShortcutHUDView::Mode mode);
    void dismissAfter(double seconds);
    void logCapsule(const QString &event, FloatingHUDPanel *panel);
    void hideBasicTip();
    // The tip's text for the mode's shortcut, and its size and place beside the capsule.
    [[nodiscard]] static QString basicTipText(const TipShortcut &shortcut);
    void placeBasicTip(FloatingHUDPanel &tip, const QString &text);
    // prewarm()'s work: two capsules built, laid out and dropped, never shown.
    void buildPrewarmCapsules();
    // The steps every presenter shares before the scene: wave, growth, knowledge, mode, language
    // entry, waveform reset; then subtitle, progress and the curve.
    void prepareRound(ShortcutHUDView::Mode mode, double openGrowSeconds, std::function<void(bool)> knowledgeToggle,
                      const std::optional<HUDLanguageEntry> &languageEntry);
    void publishProgress(ShortcutHUDView::Mode mode, const std::optional<QString> &subtitle,
                         const std::optional<ThinkingProgressTiming> &timing);
    [[nodiscard]] PanelID idOf(const FloatingHUDPanel *panel) const;
    QQmlEngine &qmlEngine();
    // A panel's content of a QML type of the Velor module (capsule, cards, list, tip), with its
    // initial properties; none when it cannot be built (logged). One component per type.
    QQuickItem *createHUDItem(const QString &type, const QVariantMap &properties);
    // --- the cards
    void prepareCard(ShortcutHUDView::Mode mode, const std::optional<QString> &title);
    FloatingHUDPanel *makeCardPanel(const QString &viewType, const QVariantMap &properties);
    void presentCard(FloatingHUDPanel *panel);
    // The answer card on screen tells a screen reader its kind and its whole text.
    void announceAnswerCard();
    // The status capsule's scene with the line; `spoken` is what a screen reader is told.
    void presentStatus(const QString &text, ShortcutHUDView::Mode mode, const QString &spoken);

    ShortcutHUDView::Mode m_previewMode = ShortcutHUDView::Mode::dictate;
    std::unique_ptr<HUDSurfaceWave> m_surfaceWave;
    QPointer<FloatingHUDPanel> m_panel;
    QPointer<FloatingHUDPanel> m_learnedTermPanel;
    UpdateNotice m_updateNotice;
    QPointer<FloatingHUDPanel> m_capsulePanel;
    QPointer<FloatingHUDPanel> m_closingCapsule;
    ScheduledCall m_capsuleCloseTask;
    ScheduledCall m_dismissTask;
    std::optional<quint64> m_localEscapeMonitor;
    Action m_escapeAction;
    HUDState m_hudState;
    bool m_didPrewarm = false;
    std::optional<HUDLanguageEntry> m_languageEntry;
    bool m_languageListUsesOwnPanel = false;
    bool m_currentIsProcessing = false;
    std::optional<QUuid> m_progressTimingToken;
    std::function<void(bool)> m_knowledgeToggle;
    ShortcutTextProvider m_basicTipShortcut;
    QPointer<FloatingHUDPanel> m_basicTipPanel;
    QPointer<FloatingHUDPanel> m_liveCaptionPanel;
    QPointer<FloatingHUDPanel> m_languagePanel;
    QList<quint64> m_languageOutsideClickMonitors;
    std::unique_ptr<LiveCaptionText> m_liveCaption;
    std::optional<QUuid> m_basicTipOwner;
    ShortcutHUDView::Mode m_basicTipMode = ShortcutHUDView::Mode::dictate;
    Action m_activeCancel;
    bool m_readyWavePending = false;

    QPointer<GlobalKeyboard> m_keyboard;
    QList<QPointer<FloatingHUDPanel>> m_panels; // every panel built and not yet released
    QQmlEngine *m_sharedEngine = nullptr;
    std::unique_ptr<QQmlEngine> m_engine;
    std::map<QString, QQmlComponent *> m_components; // by QML type; owned by the engine
    PanelID m_lastPanelID = 0;
    QPointer<AnswerSelectionReader> m_selectionReader; // a child of the controller
    QPointer<AnswerHUDView> m_answerCard;              // the answer card shown last (its panel's child)
};
