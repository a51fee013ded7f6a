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
// socket checks that the other runs as the same user. The folder is the runtime folder when it is
// private, else Velor's cache folder (made private): the same place at every start, one no other
// user can take. Where no such folder can be had, or the running Velor cannot be reached, a start
// says so and ends rather than run a second Velor. GUI thread.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // A connection that has not sent its whole message by then is dropped.
    static constexpr std::chrono::seconds kMessageTimeout{5};
    // The longest path a local socket can have (the address's sun_path, less its NUL).
    static constexpr int kMaxSocketPathBytes = 107;

    enum class Outcome {
        listening, // this start is the user's one Velor
        forwarded, // the running Velor took the arguments: this start ends
        refused,   // no safe place, or the running Velor cannot be reached: this start ends
    };

    // `socketPath` empty: the default per-user path. The lock is the socket's path + ".lock".
    explicit SingleInstance(QString socketPath = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock and listens, or hands `arguments` to the running Velor. Later arrivals are
    // reported through argumentsReceived.
    Outcome forwardOrListen(const QStringList &arguments);

    [[nodiscard]] QString socketPath() const { return m_path; }
    // "velor-<uid>.instance" in the first of these that is a folder of ours nobody else may enter:
    // $XDG_RUNTIME_DIR, then StandardLocations::cacheFolder() (narrowed to the user when it is
    // ours), preferring one whose socket path fits a socket address. Empty when neither is.
    [[nodiscard]] static QString defaultSocketPath();

Q_SIGNALS:
    void argumentsReceived(const QStringList &arguments);

private:
    [[nodiscard]] bool listen();
    [[nodiscard]] bool forward(const QStringList &arguments);
    void accept(QLocalSocket *client);

    QString m_path;
    int m_lock = -1; // held (flock'ed) for as long as this is the user's one Velor
    std::unique_ptr<QLocalServer> m_server;
};
