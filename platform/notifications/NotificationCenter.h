#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <mutex>

// A named notification: who posted it (optional) and what it carries.
struct Notification {
    QString name;
    QPointer<QObject> object;
    QVariantMap userInfo;
};

// The application's notification bus. Names are the documented strings ("velor.mac.historyDidChange",
// "ai.velor.session.credentialsChanged", ...). Observers always run on the GUI thread: a post made
// on the GUI thread reaches them before post() returns; a post from another thread is queued to the
// GUI thread. Posting is safe from any thread.
class NotificationCenter : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<void(const Notification &)>;
    using ObserverId = quint64;

    [[nodiscard]] static NotificationCenter &defaultCenter();

    explicit NotificationCenter(QObject *parent = nullptr);

    // Calls `handler` for every notification named `name` (empty: every notification) whose object
    // is `sender` (nullptr: any). The observation ends with removeObserver() or when `context`
    // (optional) is destroyed; the handler never runs after that.
    ObserverId addObserver(const QString &name, QObject *context, Handler handler, QObject *sender = nullptr);
    void removeObserver(ObserverId id);

    void post(const QString &name, QObject *object = nullptr, const QVariantMap &userInfo = {});

private:
    struct Observer {
        QString name;
        QPointer<QObject> context;
        bool hasContext = false;
        QPointer<QObject> sender;
        bool hasSender = false;
        std::shared_ptr<Handler> handler;
    };
    void deliver(const Notification &notification);

    std::mutex m_lock;
    ObserverId m_nextId = 1;
    QHash<ObserverId, Observer> m_observers;
};

// Ends an observation when it goes out of scope.
class NotificationObservation {
public:
    NotificationObservation() = default;
    NotificationObservation(NotificationCenter &center, NotificationCenter::ObserverId id)
        : m_center(&center), m_id(id) {}
    ~NotificationObservation() { reset(); }
    NotificationObservation(const NotificationObservation &) = delete;
    NotificationObservation &operator=(const NotificationObservation &) = delete;
    NotificationObservation(NotificationObservation &&other) noexcept
        : m_center(other.m_center), m_id(std::exchange(other.m_id, 0)) {}
    NotificationObservation &operator=(NotificationObservation &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_center = other.m_center;
            m_id = std::exchange(other.m_id, 0);
        }
        return *this;
    }
    void reset()
    {
        if (m_center && m_id)
            m_center->removeObserver(m_id);
        m_id = 0;
    }

private:
    QPointer<NotificationCenter> m_center;
    NotificationCenter::ObserverId m_id = 0;
};
