#pragma once

#include "delivery/MacDeliveredAnchor.h"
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
class KeySender;
class Workspace;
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

    // The running application's: shared accessibility, workspace and input state, the history-hints
    // key while its switch is on, the cached remote configuration. `mouseDownCount` and `keySender`
    // stay for the caller.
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

    // Gives an element the keyboard focus (the element's application's and its own).
    void focusElement(const std::optional<AccessibilityElement> &element);
    // Posts Control with a key (the paste: V; the copy probe: C), as this process's own input.
    void postCommandKey(quint16 keyCode);

    // Set by delivery after a paste that put the user's clipboard back.
    std::optional<MacDeliveredAnchor> deliveredAnchor;
    std::optional<MacTextDeliveryPlan> lastDeliveryPlan;
    int insertionCheckGeneration = 0;
    static constexpr double recognitionLifetime = 120.0;

    [[nodiscard]] const MacTextOutputEnvironment &environment() const { return m_env; }

private:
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
