#pragma once

#include <QUuid>

#include <functional>
#include <map>
#include <mutex>
#include <optional>

// Whether the system has a network path at all, as the desktop's network monitor reports it.
// One shared object, created on first use, which starts the monitor. Before the first report
// (and where the desktop offers no monitor) nothing counts as unsatisfied: the status is a hint
// that lets a voice round be refused up front or a failure be called "offline", never a reason
// to block on its own.
class NetworkPathStatus {
public:
    enum class Status { satisfied, unsatisfied };
    // Called with true when the path became unsatisfied, false when it became satisfied.
    using Observer = std::function<void(bool unsatisfied)>;

    [[nodiscard]] static NetworkPathStatus &shared();

    // A status object fed only through report() (the shared one also listens to the system).
    NetworkPathStatus() = default;
    NetworkPathStatus(const NetworkPathStatus &) = delete;
    NetworkPathStatus &operator=(const NetworkPathStatus &) = delete;

    // The last reported status is unsatisfied; false while nothing was reported.
    [[nodiscard]] bool isUnsatisfied() const;

    // Observers are keyed by an identifier their owner chooses; adding under a used identifier
    // replaces that observer.
    void addObserver(const QUuid &identifier, Observer observer);
    void removeObserver(const QUuid &identifier);

    // One report of the monitor. A status that differs from the stored one (the first report
    // included) is stored and every observer is called, outside the lock, on the reporting
    // thread; an unchanged status calls nobody.
    void report(Status status);

private:
    void startMonitor();

    mutable std::mutex m_lock;
    std::optional<Status> m_status;
    std::map<QUuid, Observer> m_observers;
};
