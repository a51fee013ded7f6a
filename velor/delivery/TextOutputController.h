#pragma once

#include "delivery/DeliveredAnchor.h"
#include "delivery/InsertionCheck.h"
#include "delivery/Pasteboard.h"
#include "delivery/ResultDestination.h"
#include "delivery/TextOutputControlling.h"
#include "platform/time/Scheduler.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class Accessibility;
class Clipboard;
class KeySender;
class ClipboardObserver;
class DictateObservationTarget;
class Workspace;
struct RunningApplication;
struct SharedInputState;
struct RemoteCursorContextConfig;

// What the controller reads of the rest of the system; every member has a default for the
// running application.
struct TextOutputEnvironment {
    Accessibility *accessibility = nullptr;
    Workspace *workspace = nullptr;
    KeySender *keySender = nullptr;
    SharedInputState *inputState = nullptr;
    // Left plus right (plus middle: it pastes on X11) mouse-button downs so far.
    std::function<quint64()> mouseDownCount;
    // The key under which a continued dictation may be recognised; none while history hints are off.
    std::function<std::optional<QString>()> recognitionKey;
    std::function<std::optional<RemoteCursorContextConfig>()> cursorContext;
    Clipboard *clipboard = nullptr;
    ClipboardObserver *clipboardObserver = nullptr;
    // The user's clipboard saved for the latest paste: one for the process, shared by every
    // controller (the clipboard is one).
    std::shared_ptr<std::optional<PendingRestore>> pendingRestore;
    // The primary selection, which Shift+Insert pastes in xterm and the rxvt family (asked for at
    // the paste; none: those hosts get no paste). Its saved contents for the latest paste, one for
    // the process as well.
    std::function<Clipboard *()> primarySelection;
    std::shared_ptr<std::optional<PendingRestore>> pendingPrimaryRestore;
    // Whether Shift, Control, Alt, Super or Right Ctrl is held now.
    std::function<bool()> modifiersHeld;
    // How long saving the user's clipboard may take, in seconds.
    double snapshotTimeLimit = PasteboardSnapshot::defaultTimeLimit;

    // The running application's: shared accessibility, workspace, clipboard, primary selection,
    // clipboard observer and input state, the process's pending restores, the history-hints key while its switch is on, the
    // cached remote configuration. `mouseDownCount`, `keySender` and `modifiersHeld` stay for the
    // caller.
    [[nodiscard]] static TextOutputEnvironment standard();
};

// Reads the focused text field of the frontmost application (and, with the clipboard, delivers
// into it). Confined to the GUI thread.
class TextOutputController final : public QObject, public TextOutputControlling {
    Q_OBJECT

public:
    explicit TextOutputController(TextOutputEnvironment environment, QObject *parent = nullptr);
    ~TextOutputController() override;

    TextContext captureContext() override;
    TextContext snapshot(std::optional<qint64> maxCharacters = std::nullopt) override;
    QCoro::Task<TextContext> snapshotOffMain(std::optional<qint64> maxCharacters, double deadline) override;
    void holdFocus(quint64 sinceNs) override;
    void releaseFocus() override;
    bool clearFieldIfUnchanged(const QString &before, const QString &after) override;
    std::optional<RecentDictationUpdater> recentDictation(const DictateObservationTarget &target) override;
    void rememberRecentDictation(const QString &text, const TextContext &context) override;
    void forgetRecentDictation() override;

    TextDeliveryResult deliver(const QString &text, const std::optional<TextContext> &context,
                                  const DeliveryOptions &options) override;
    [[nodiscard]] std::optional<TextDeliveryPlan> lastPlan() const override { return lastDeliveryPlan; }
    WholeFieldReplaceOutcome replaceWholeField(const QString &replacement, const QString &source, const TextContext &context,
                                                  std::function<void(std::function<void()>)> pasteGate,
                                                  std::function<void()> onInsertionMissed) override;
    std::optional<QCoro::Task<std::optional<QString>>> followUpHostFocus(const TextContext &context) override;
    QCoro::Task<std::optional<QString>> probeOpaqueSelection(qint32 processIdentifier);

    // Gives an element the keyboard focus (the element's application's and its own).
    void focusElement(const std::optional<AccessibilityElement> &element);
    // Posts Control with a key (the paste: V; the copy probe: C), as this process's own input;
    // `shift` adds Shift (a terminal's paste). False when it could not be posted.
    bool postCommandKey(quint16 keyCode, bool shift = false);

    // Writes a text for a paste; when `restoring`, the user's clipboard is saved first (or the
    // pending one reused while the clipboard still holds our previous text). Answers the saved
    // snapshot and the change count after the write.
    std::pair<std::optional<PasteboardSnapshot>, qint64> writeForPaste(const QString &text, bool restoring);
    // Writes a snapshot back, as Velor's own change.
    static void restorePasteboard(Clipboard &clipboard, const PasteboardSnapshot &snapshot, ClipboardObserver *observer);
    // The same for the primary selection, which the clipboard observer does not watch.
    std::pair<std::optional<PasteboardSnapshot>, qint64> writePrimaryForPaste(Clipboard &selection, const QString &text,
                                                                                 bool restoring);
    void startInsertionCheck(const QString &text, const TextContext &context, std::function<void()> onMissed);

    // Hosts whose selection is copied because they hide their focused element (by window class or
    // executable, lower case).
    [[nodiscard]] static bool isOpaqueSelectionHost(const RunningApplication &application);
    static void addOpaqueSelectionHost(const QString &name);

    [[nodiscard]] std::optional<PendingRestore> &pendingRestore() const { return *m_env.pendingRestore; }

    // Set by delivery after a paste that put the user's clipboard back.
    std::optional<DeliveredAnchor> deliveredAnchor;
    std::optional<TextDeliveryPlan> lastDeliveryPlan;
    std::shared_ptr<DictateObservationTarget> lastObservationTarget;
    int insertionCheckGeneration = 0;
    static constexpr double recognitionLifetime = 120.0;

    [[nodiscard]] const TextOutputEnvironment &environment() const { return m_env; }

private:
    struct PasteJob;
    void pasteStep(std::shared_ptr<PasteJob> job);
    // The context's field no longer has the keyboard focus, and no other element took it.
    [[nodiscard]] bool fieldLostFocus(const TextContext &context);
    void gatedPaste(std::shared_ptr<PasteJob> job, std::optional<qint32> expected);
    void pasteTail(std::shared_ptr<PasteJob> job);
    void dropDelivery(const QString &text);
    // Posts the host's paste keys (owning the primary selection with the text first where they
    // paste from it); false when the host cannot have been given the text.
    bool sendPaste(const PasteJob &job, InsertionCheck::PasteKeys keys);
    static QCoro::Task<> observeInsertion(QPointer<TextOutputController> self, int generation,
                                          std::optional<AccessibilityElement> target, std::optional<AccessibilityRange> before,
                                          bool confirmed, QString text, std::optional<QString> bundle,
                                          std::function<void()> onMissed);

    struct RecentDictation {
        QUuid id;
        QString account;
        AccessibilityElement element;
        qint32 pid = 0;
        quint64 generation = 0;
        quint64 clicks = 0;
        double at = 0;
        QString text;
    };

    [[nodiscard]] quint64 inputGeneration() const;
    [[nodiscard]] qint64 sourceLimit() const;
    [[nodiscard]] qint64 replaceLimit() const;
    [[nodiscard]] std::optional<TextContext> rebuiltFromLastDelivery(const TextContext &context) const;

    TextOutputEnvironment m_env;
    std::optional<RecentDictation> m_recent;
    ScheduledCall m_recentExpiry;
};
