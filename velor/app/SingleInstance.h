#pragma once

#include <QObject>
#include <QStringList>

#include <chrono>
#include <memory>

class QLocalServer;
class QLocalSocket;

// One running Velor per user. The first start takes a lock in a folder that is the user's alone
// and listens on a local socket beside it; a later start finds the lock taken, hands its arguments
// (a sign-in callback URL, say) to the running one over the socket and ends. Each end of the
// socket checks that the other runs as the same user. The folder is Velor's folder under the
// user's home (made private), whatever else the start's environment says: a start from the
// desktop, from a terminal, through su or from cron has the same home, while the runtime folder
// and the XDG variables come and go between them. A start that finds the lock held while the
// running Velor is still setting up its socket waits for it a short while. Where no such folder
// can be had, the lock cannot be taken or the running Velor cannot be reached, a start says so and
// ends rather than run a second Velor. GUI thread.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // A connection that has not sent its whole message by then is dropped.
    static constexpr std::chrono::seconds kMessageTimeout{5};
    // How long a start that finds the lock held looks for the running Velor's socket. The first
    // start listens right after it took the lock; one that ended meanwhile lets the lock go, and
    // the waiting start takes it.
    static constexpr std::chrono::milliseconds kFindRunningBound{2000};
    // The longest path a local socket can have (the address's sun_path, less its NUL).
    static constexpr int kMaxSocketPathBytes = 107;

    enum class Outcome {
        listening, // this start is the user's one Velor
        forwarded, // the running Velor took the arguments: this start ends
        refused,   // no safe place, no lock, or the running Velor cannot be reached: this start ends
    };

    // `socketPath` empty: the default per-user path. The lock is the socket's path + ".lock".
    explicit SingleInstance(QString socketPath = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock and listens, or hands `arguments` to the running Velor. Later arrivals are
    // reported through argumentsReceived.
    Outcome forwardOrListen(const QStringList &arguments);

    [[nodiscard]] QString socketPath() const { return m_path; }
    // socketPathUnder() of the home this start runs with ($HOME, else the account's home in the
    // user database) when that folder is ours and nobody else may enter it (narrowed to the user
    // when it was open to others); empty otherwise.
    [[nodiscard]] static QString defaultSocketPath();
    // "<home>/.cache/velor/velor-<uid>.instance".
    [[nodiscard]] static QString socketPathUnder(const QString &home);

Q_SIGNALS:
    void argumentsReceived(const QStringList &arguments);

private:
    enum class Lock { taken, held, failed };
    enum class Forwarding { done, noListener, foreignListener };

    [[nodiscard]] Lock tryLock();
    [[nodiscard]] bool listen();
    [[nodiscard]] Forwarding forward(const QStringList &arguments);
    void accept(QLocalSocket *client);

    QString m_path;
    int m_lock = -1; // held (flock'ed) for as long as this is the user's one Velor
    std::unique_ptr<QLocalServer> m_server;
};
