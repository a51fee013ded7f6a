#pragma once

#include "core/CancelToken.h"
#include "delivery/DictationLearning.h"

#include <QByteArray>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Accessibility;
class GlobalKeyboard;
class DictateObservationReading;
class DictateOutcomeSending;
class Preferences;
class Workspace;

// Follows a delivered dictation in its field (at once, then about every 0.8 s, at once again on
// Return/Enter or an application switch, at most 180 s), ends the observation as "sent",
// "dismissed", "superseded" or "timeout", and when the user changed the text queues the outcome
// report in the outbox (the preferences key velor.dictate.learning.outbox) and delivers it to the
// backend; the fresh report asks the server to learn from it ("awaitLearning") for 30 s. All
// times are uptime. Everything is scoped to the signed-in account by a token renewed at every
// account reset. GUI thread.
class DictateLearning final : public QObject, public DictationLearning {
    Q_OBJECT

public:
    // What the learning watches besides the field: the keyboard for Return/Enter in other
    // applications (asked at every observation start; none: no key monitor), the activations of
    // other applications, and the accessibility layer that reads delivery targets.
    struct Platform {
        std::function<GlobalKeyboard *()> keyboard;
        Workspace *workspace = nullptr;
        Accessibility *accessibility = nullptr;
    };

    static inline const QString accountResetNotification = QStringLiteral("velor.dictate.learning.accountReset");
    static inline const QString outboxKey = QStringLiteral("velor.dictate.learning.outbox");
    static constexpr qsizetype outboxLimit = 128;
    static constexpr std::chrono::milliseconds freshWindow{30'000};

    DictateLearning(std::shared_ptr<DictateOutcomeSending> backend, Preferences &defaults, bool observesEnterKey,
                       Platform platform, QObject *parent = nullptr);
    ~DictateLearning() override;

    // --- DictationLearning
    void endObservation() override { cancelObservation(); }
    [[nodiscard]] QUuid accountToken() const override { return m_accountToken; }
    void flushOutbox() override;
    void observe(const DictateObservationTarget &target, const QString &requestId, const QString &text,
                 std::optional<TextOutputControlling::RecentDictationUpdater> recentDictation) override;

    // Starts observing `text` (answer `requestId`) in `target`, replacing a running observation.
    void observeEdits(const QString &requestId, const QString &text, std::shared_ptr<DictateObservationReading> target,
                      std::function<void(const QString &)> onChange = {});
    void cancelObservation();
    // Queues one encoded report as the fresh one and starts a delivery.
    void enqueue(const QByteArray &report);
    // The body of the fresh report: the JSON object with "awaitLearning": true; other bytes as they are.
    [[nodiscard]] static QByteArray markAwaitLearning(const QByteArray &report);
    // `callback` wrapped to run only while this learning exists in the current account period.
    [[nodiscard]] std::function<void()> accountGuarded(std::function<void()> callback);
    void resetForAccountChange();

    // The stored reports, oldest first (anything that is not a list of data reads as none).
    [[nodiscard]] QList<QByteArray> outbox() const;
    [[nodiscard]] bool isObserving() const { return m_observation.has_value(); }
    [[nodiscard]] bool isDelivering() const { return m_delivery.has_value(); }
    [[nodiscard]] bool hasEnterMonitor() const { return m_enterMonitor.has_value(); }
    [[nodiscard]] bool hasAppSwitchObserver() const { return bool(m_appSwitchObserver); }

private:
    struct Observation;
    static QCoro::Task<> runObservation(QPointer<DictateLearning> self, std::shared_ptr<Observation> observation);
    static QCoro::Task<> runDelivery(QPointer<DictateLearning> self, QUuid accountToken, QUuid deliveryToken,
                                     CancelToken cancel);
    void endObservationTask(const Observation &observation, const QString &reason);
    void finishDelivery(QUuid token, const QList<QByteArray> &sent);
    void writeOutbox(const QList<QByteArray> &reports);
    void handleAccountReset(QObject *object);
    void startEnterMonitor();
    void stopEnterMonitor();
    void startAppSwitchObserver();
    void stopAppSwitchObserver();
    // Return or a switch: the observation's wait for its next read ends now.
    void wakeRead();
    [[nodiscard]] bool isFresh() const;

    std::shared_ptr<DictateOutcomeSending> m_backend;
    std::optional<CancelSource> m_observation;
    std::optional<CancelSource> m_delivery;
    QPointer<Preferences> m_defaults;
    bool m_observesEnterKey = true;
    Platform m_platform;
    quint64 m_accountResetObserver = 0;
    QUuid m_accountToken = QUuid::createUuid();
    QUuid m_deliveryToken = QUuid::createUuid();
    std::optional<QByteArray> m_freshPayload;
    std::optional<std::chrono::nanoseconds> m_freshClosedAt; // uptime
    bool m_enterPressed = false;
    std::optional<quint64> m_enterMonitor;
    QPointer<GlobalKeyboard> m_enterMonitorKeyboard;
    QUuid m_observationToken = QUuid::createUuid();
    bool m_hostLeft = false;
    std::shared_ptr<CancelSource> m_readWake; // the running observation's wait for its next read
    std::optional<qint32> m_hostProcessIdentifier;
    QMetaObject::Connection m_appSwitchObserver;
};
