/*
 * Keeps the last reported path status and tells observers when it changes. shared() creates the
 * process-wide object and posts the start of its monitor to the GUI thread; from there Qt's
 * reachability values pass through `forward` into report(). m_lock guards the status and the
 * observer map, which may be used from different threads.
 */
#include "network/NetworkPathStatus.h"

#include "core/Async.h"
#include "core/Log.h"

#include <QNetworkInformation>

#include <vector>

NetworkPathStatus &NetworkPathStatus::shared()
{
    // The static is initialised once even if several threads arrive together. As a pointer it has
    // no destructor run at exit, so the `this` held by the monitor's callbacks stays valid.
    static NetworkPathStatus *status = [] {
        auto *created = new NetworkPathStatus(); // lives as long as the process
        created->startMonitor();
        return created;
    }();
    return *status;
}

bool NetworkPathStatus::isUnsatisfied() const
{
    std::lock_guard locker(m_lock);
    return m_status == Status::unsatisfied;
}

void NetworkPathStatus::addObserver(const QUuid &identifier, Observer observer)
{
    std::lock_guard locker(m_lock);
    m_observers[identifier] = std::move(observer);
}

void NetworkPathStatus::removeObserver(const QUuid &identifier)
{
    // A report already under way works on its own copy of the observers and may still call this
    // one after the return, so what the observer captures must allow for that.
    std::lock_guard locker(m_lock);
    m_observers.erase(identifier);
}

void NetworkPathStatus::report(Status status)
{
    std::vector<Observer> observers;
    {
        std::lock_guard locker(m_lock);
        // An empty m_status equals no status, so the first report gets past this check even when
        // it is `satisfied`.
        if (m_status == status)
            return;
        m_status = status;
        observers.reserve(m_observers.size());
        for (const auto &entry : m_observers)
            observers.push_back(entry.second);
    }
    const bool unsatisfied = status == Status::unsatisfied;
    qCInfo(lcNetwork).noquote() << "MAC-NET path=" + QString::fromLatin1(unsatisfied ? "unsatisfied" : "satisfied");
    // The lock is released by now, so an observer may call isUnsatisfied() or removeObserver();
    // m_lock is not recursive, and doing that under it would deadlock.
    for (const Observer &observer : observers)
        observer(unsatisfied);
}

void NetworkPathStatus::startMonitor()
{
    // The monitor lives on the GUI thread and reports there.
    Async::postToGuiThread([this] {
        // Has to come before instance(), which gives null until a backend is loaded.
        if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
            qCInfo(lcNetwork).noquote() << "MAC-NET path monitor unavailable: no network information backend";
            return;
        }
        QNetworkInformation *information = QNetworkInformation::instance();
        const auto forward = [this](QNetworkInformation::Reachability reachability) {
            // Unknown is no report at all; any reachability above Disconnected is a usable path.
            if (reachability == QNetworkInformation::Reachability::Unknown)
                return;
            report(reachability == QNetworkInformation::Reachability::Disconnected ? Status::unsatisfied
                                                                                    : Status::satisfied);
        };
        QObject::connect(information, &QNetworkInformation::reachabilityChanged, information, forward);
        // The signal tells only of changes; without this call a machine that is offline from the
        // start would go unreported until its state changed.
        forward(information->reachability());
    });
}
