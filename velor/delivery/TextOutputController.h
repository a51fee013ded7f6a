#pragma once

#include "delivery/MacDeliveredAnchor.h"
#include "delivery/MacInsertionCheck.h"
#include "delivery/MacPasteboard.h"
#include "delivery/MacResultDestination.h"
#include "delivery/MacTextOutputControlling.h"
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
class MacClipboardObserver;
class MacDictateObservationTarget;
class Workspace;
struct RunningApplication;
struct MacSharedInputState;
struct RemoteCursorContextConfig;

// What the controller reads of the rest of the system; every member has a default for the
// running application.
struct MacTextOutputEnvironment {
    Accessibility *accessibility = nullptr;
    Workspace *workspace = nullptr;
    KeySender *keySender = nullptr;
    MacSharedInputState *inputState = nullptr;
    // Left plus right (plus middle: it pastes on X11) mouse-button downs so far.
    std::function<quint64()> mouseDownCount;
    // The key under which a continued dictation may be recognised; none while history hints are off.
    std::function<std::optional<QString>()> recognitionKey;
    std::function<std::optional<RemoteCursorContextConfig>()> cursorContext;
    Clipboard *clipboard = nullptr;
    MacClipboardObserver *clipboardObserver = nullptr;
    // The user's clipboard saved for the latest paste: one for the process, shared by every
    // controller (the clipboard is one).
    std::shared_ptr<std::optional<MacPendingRestore>> pendingRestore;
    // The primary selection, which Shift+Insert pastes in xterm and the rxvt family (asked for at
    // the paste; none: those hosts get no paste). Its saved contents for the latest paste, one for
    // the process as well.
    std::function<Clipboard *()> primarySelection;
    std::shared_ptr<std::optional<MacPendingRestore>> pendingPrimaryRestore;
    // Whether Shift, Control, Alt, Super or Right Ctrl is held now.
    std::function<bool()> modifiersHeld;
    // How long saving the user's clipboard may take, in seconds.
    double snapshotTimeLimit = MacPasteboardSnapshot::defaultTimeLimit;

    // The running application's: shared accessibility, workspace, clipboard, primary selection,
    // clipboard observer and input state, the process's pending restores, the history-hints key while its switch is on, the
    // cached remote configuration. `mouseDownCount`, `keySender` and `modifiersHeld` stay for the
    // caller.
    [[nodiscard]] static MacTextOutputEnvironment standard();
};

// Reads the focused text field of the frontmost application (and, with the clipboard, delivers
// into it). Confined to the GUI thread.
class MacTextOutputController final : public QObject, public MacTextOutputControlling {
    Q_OBJECT

public:
    explicit MacTextOutputController(MacTextOutputEnvironment environment, QObject *parent = nullptr);
    ~MacTextOutputController() override;

    MacTextContext captureContext() override;
    MacTextContext snapshot(std::optional<qint64> maxCharacters = std::nullopt) override;
    QCoro::Task<MacTextContext> snapshotOffMain(std::optional<qint64> maxCharacters, double deadline) override;
    bool clearFieldIfUnchanged(const QString &before, const QString &after) override;
    std::optional<RecentDictationUpdater> recentDictation(const MacDictateObservationTarget &target) override;
    void rememberRecentDictation(const QString &text, const MacTextContext &context) override;
    void forgetRecentDictation() override;

    MacTextDeliveryResult deliver(const QString &text, const std::optional<MacTextContext> &context,
                                  const MacDeliveryOptions &options) override;
    [[nodiscard]] std::optional<MacTextDeliveryPlan> lastPlan() const override { return lastDeliveryPlan; }
    MacWholeFieldReplaceOutcome replaceWholeField(const QString &replacement, const QString &source, const MacTextContext &context,
                                                  std::function<void(std::function<void()>)> pasteGate,
                                                  std::function<void()> onInsertionMissed) override;
    std::optional<QCoro::Task<std::optional<QString>>> followUpHostFocus(const MacTextContext &context) override;
    QCoro::Task<std::optional<QString>> probeOpaqueSelection(qint32 processIdentifier);

    // Gives an element the keyboard focus (the element's application's and its own).
    void focusElement(const std::optional<AccessibilityElement> &element);
    // Posts Control with a key (the paste: V; the copy probe: C), as this process's own input;
    // `shift` adds Shift (a terminal's paste). False when it could not be posted.
    bool postCommandKey(quint16 keyCode, bool shift = false);

    // Writes a text for a paste; when `restoring`, the user's clipboard is saved first (or the
    // pending one reused while the clipboard still holds our previous text). Answers the saved
    // snapshot and the change count after the write.
    std::pair<std::optional<MacPasteboardSnapshot>, qint64> writeForPaste(const QString &text, bool restoring);
    // Writes a snapshot back, as Velor's own change.
    static void restorePasteboard(Clipboard &clipboard, const MacPasteboardSnapshot &snapshot, MacClipboardObserver *observer);
    // The same for the primary selection, which the clipboard observer does not watch.
    std::pair<std::optional<MacPasteboardSnapshot>, qint64> writePrimaryForPaste(Clipboard &selection, const QString &text,
                                                                                 bool restoring);
    void startInsertionCheck(const QString &text, const MacTextContext &context, std::function<void()> onMissed);

    // Hosts whose selection is copied because they hide their focused element (by window class or
    // executable, lower case).
    [[nodiscard]] static bool isOpaqueSelectionHost(const RunningApplication &application);
    static void addOpaqueSelectionHost(const QString &name);

    [[nodiscard]] std::optional<MacPendingRestore> &pendingRestore() const { return *m_env.pendingRestore; }

    // Set by delivery after a paste that put the user's clipboard back.
    std::optional<MacDeliveredAnchor> deliveredAnchor;
    std::optional<MacTextDeliveryPlan> lastDeliveryPlan;
    std::shared_ptr<MacDictateObservationTarget> lastObservationTarget;
    int insertionCheckGeneration = 0;
    static constexpr double recognitionLifetime = 120.0;

    [[nodiscard]] const MacTextOutputEnvironment &environment() const { return m_env; }

private:
    struct PasteJob;
    void pasteStep(std::shared_ptr<PasteJob> job);
    void gatedPaste(std::shared_ptr<PasteJob> job, std::optional<qint32> expected);
    void pasteTail(std::shared_ptr<PasteJob> job);
    void dropDelivery(const QString &text);
    // Posts the host's paste keys (owning the primary selection with the text first where they
    // paste from it); false when the host cannot have been given the text.
    bool sendPaste(const PasteJob &job, MacInsertionCheck::PasteKeys keys);
    static QCoro::Task<> observeInsertion(QPointer<MacTextOutputController> self, int generation,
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
    [[nodiscard]] std::optional<MacTextContext> rebuiltFromLastDelivery(const MacTextContext &context) const;

    MacTextOutputEnvironment m_env;
    std::optional<RecentDictation> m_recent;
    ScheduledCall m_recentExpiry;
};
