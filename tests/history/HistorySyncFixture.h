#pragma once

// What the history page model's tests share: a local history on a real database file in a
// temporary data container, in-memory preferences, a fake clock, the fake backend on loopback,
// and the page model over them with cloud sync active.

#include "backend/BackendClient.h"
#include "history/HistoryStore.h"
#include "history/LocalHistoryStore.h"
#include "network/SharedURLSession.h"
#include "network/SyncVersions.h"

#include "fakes/FakeTime.h"
#include "support/FakeBackend.h"
#include "support/TestHelpers.h"

#include "platform/preferences/Preferences.h"

#include <QtTest>

#include <memory>

class HistorySyncFixture {
public:
    static inline const QString kDevice = QStringLiteral("this-device");

    // initTestCase / cleanupTestCase
    bool start()
    {
        m_backend = std::make_unique<FakeBackend>();
        return m_backend->isRunning();
    }
    void stop() { m_backend.reset(); }

    // init / cleanup
    void begin()
    {
        m_backend->reset();
        m_home = std::make_unique<TestHelpers::TemporaryHome>();
        m_time = std::make_unique<FakeTimeScope>();
        m_preferences = Preferences::inMemory();
        Preferences::setStandard(m_preferences.get());
        SyncVersions::reset();
        m_container = m_home->filePath(QStringLiteral("container"));
        makeLocal();
        // Read (the empty history made) as the program's page and sync read it before they change it.
        TestHelpers::runTask(m_local->read());
    }
    // The program started again over the same files (before the page model is made): its local
    // history not read yet.
    void startAgain()
    {
        m_local->waitForWrites();
        makeLocal();
    }
    void end()
    {
        m_store.reset();
        // Work the page model posted (reloads, count steps) ends here, not in a later test.
        QCoreApplication::processEvents();
        m_local.reset();
        SyncVersions::reset();
        Preferences::setStandard(nullptr);
        m_preferences.reset();
        m_time.reset();
        m_home.reset();
    }

    // The page model over the local history; made on first use (after the test set the switch).
    HistoryStore &store()
    {
        if (!m_store) {
            HistoryStoreServices services;
            services.local = m_local.get();
            services.backend = [this] {
                return std::make_shared<BackendClient>([this] { return m_backend->baseUrl(); },
                                                          [] { return QStringLiteral("test-token"); }, SharedURLSession::shared());
            };
            services.deviceId = [] { return kDevice; };
            services.contextData = contextData;
            m_store = std::make_unique<HistoryStore>(std::move(services));
        }
        return *m_store;
    }

    [[nodiscard]] FakeBackend &backend() { return *m_backend; }
    [[nodiscard]] LocalHistoryStore &local() { return *m_local; }
    [[nodiscard]] FakeClock &clock() { return m_time->clock; }
    [[nodiscard]] FakeTimeScope &time() { return *m_time; }
    [[nodiscard]] Preferences &preferences() { return *m_preferences; }
    [[nodiscard]] const QString &container() const { return m_container; }
    [[nodiscard]] double nowMs() const { return double(m_time->clock.nowMs()); }
    void setSwitch(bool on) { m_preferences->setValue(LocalHistoryStore::kSyncSwitchKey, on); }
    void setFeature(bool on) { m_featureOn = on; }

    // One stored entry made here.
    void add(const QString &requestId, double createdAt, InteractionKind kind = InteractionKind::dictate,
             const QString &output = QStringLiteral("text"))
    {
        LocalHistoryStore::Round round;
        round.kind = kind;
        round.requestId = requestId;
        round.outputText = output;
        round.createdAt = createdAt;
        round.status = QStringLiteral("ok");
        m_local->appendLog(round);
        m_local->waitForWrites(); // stored: in the file the page reads
    }
    [[nodiscard]] QStringList storedRequestIds()
    {
        QStringList ids;
        for (const InteractionLog &log : m_local->allLogs())
            ids.append(log.requestId.value_or(QStringLiteral("-")));
        ids.sort();
        return ids;
    }

    // The paths (with the query) of what reached the server, in order.
    [[nodiscard]] QStringList requestLines() const
    {
        QStringList lines;
        for (const FakeBackend::Request &request : m_backend->requests())
            lines.append(request.method + QLatin1Char(' ') + QUrl::fromPercentEncoding(request.rawPath.toUtf8()));
        return lines;
    }
    // Waits until the server has seen a request whose line starts with `prefix`.
    [[nodiscard]] bool waitForRequest(const QString &prefix) const
    {
        return QTest::qWaitFor(
            [&] {
                const QStringList lines = requestLines();
                return std::any_of(lines.begin(), lines.end(), [&](const QString &line) { return line.startsWith(prefix); });
            },
            20000);
    }

    SessionContextData *contextData = nullptr;

private:
    void makeLocal()
    {
        m_local = std::make_unique<LocalHistoryStore>([this] { return std::optional(m_container); });
        m_local->setEntitlementsProvider([this]() -> std::optional<Entitlements> {
            Entitlements entitlements;
            entitlements.historySync = m_featureOn;
            return entitlements;
        });
    }

    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<TestHelpers::TemporaryHome> m_home;
    std::unique_ptr<FakeTimeScope> m_time;
    std::unique_ptr<Preferences> m_preferences;
    QString m_container;
    std::unique_ptr<LocalHistoryStore> m_local;
    std::unique_ptr<HistoryStore> m_store;
    bool m_featureOn = true;
};
