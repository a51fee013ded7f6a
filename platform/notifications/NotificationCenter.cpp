/*
 * Keeps a table of observers under one mutex and runs their handlers on the GUI thread. A post
 * made there delivers before it returns; from another thread it is queued to the center's event
 * loop. Delivery picks the matching handlers under the lock and calls them with it released, so a
 * handler may itself post, add or remove.
 */
#include "platform/notifications/NotificationCenter.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <vector>

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter *center = [] {
        auto *instance = new NotificationCenter;
        // The first call may come from a worker thread, but queued posts run in the thread the
        // center lives in.
        if (auto *app = QCoreApplication::instance())
            instance->moveToThread(app->thread());
        return instance;
    }();
    return *center;
}

NotificationCenter::NotificationCenter(QObject *parent)
    : QObject(parent)
{
}

NotificationCenter::ObserverId NotificationCenter::addObserver(const QString &name, QObject *context,
                                                               Handler handler, QObject *sender)
{
    std::lock_guard locker(m_lock);
    const ObserverId id = m_nextId++;
    // The two flags record that a context or sender was given: a QPointer turns null when its
    // object dies and would then read as "none".
    m_observers.insert(id, Observer{name, context, context != nullptr, sender, sender != nullptr,
                                    std::make_shared<Handler>(std::move(handler))});
    return id;
}

void NotificationCenter::removeObserver(ObserverId id)
{
    std::lock_guard locker(m_lock);
    m_observers.remove(id);
}

void NotificationCenter::post(const QString &name, QObject *object, const QVariantMap &userInfo)
{
    Notification notification{name, object, userInfo};
    QThread *guiThread = QCoreApplication::instance() ? QCoreApplication::instance()->thread() : thread();
    if (QThread::currentThread() == guiThread) {
        deliver(notification);
        return;
    }
    QMetaObject::invokeMethod(this, [this, notification] { deliver(notification); }, Qt::QueuedConnection);
}

void NotificationCenter::deliver(const Notification &notification)
{
    // Collect first: a handler may add or remove observers while it runs.
    std::vector<std::pair<ObserverId, std::shared_ptr<Handler>>> targets;
    {
        std::lock_guard locker(m_lock);
        for (auto it = m_observers.begin(); it != m_observers.end();) {
            // Observers whose context has died are dropped here, at the next delivery.
            if (it->hasContext && !it->context) {
                it = m_observers.erase(it);
                continue;
            }
            const bool nameMatches = it->name.isEmpty() || it->name == notification.name;
            const bool senderMatches = !it->hasSender || (it->sender && it->sender == notification.object);
            if (nameMatches && senderMatches)
                targets.emplace_back(it.key(), it->handler);
            ++it;
        }
    }
    // QHash has no useful order; ids only rise, so sorting calls handlers in order of
    // registration.
    std::sort(targets.begin(), targets.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[id, handler] : targets) {
        bool stillObserving = false;
        {
            // An earlier handler of this round may have ended this observation. The shared pointer
            // keeps a handler alive even if it removes itself while running.
            std::lock_guard locker(m_lock);
            const auto it = m_observers.constFind(id);
            stillObserving = it != m_observers.constEnd() && (!it->hasContext || it->context);
        }
        if (stillObserving)
            (*handler)(notification);
    }
}
