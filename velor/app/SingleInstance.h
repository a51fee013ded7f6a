#pragma once

#include <QObject>
#include <QStringList>

#include <chrono>
#include <memory>

#include <sys/un.h>

class QLocalServer;
class QLocalSocket;

// One running Velor per user. The first start takes a lock in a folder that is the user's alone
// and listens on a local socket beside it; a later start finds the lock taken, hands its arguments
// (a sign-in callback URL, say) to the running one over the socket and ends. Each end of the
// socket checks that the other runs as the same user. The folder is Velor's folder under the
// user's home (made private; a link there is followed to the folder it leads to, which must be
// the user's), whatever else the start's environment says: a start from the desktop, from a
// terminal, through su or from cron has the same home, while the runtime folder and the XDG
// variables come and go between them. Where the socket's path there is too long for a socket
// address (a long home), the socket lives in a short private place of the user's (the runtime
// folder, else the private temporary folder, else a folder of the user's in the shared temporary
// folder whose name no one could take first) and a link at its path in the home points to it, so
// every start finds it the same way. A start that finds the lock held while the running Velor is
// still setting up its socket waits for it a short while. Where no such folder can be had, the
// lock cannot be taken or the running Velor cannot be reached, a start says so and ends rather
// than run a second Velor. GUI thread.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // A connection that has not sent its whole message by then is dropped.
    static constexpr std::chrono::seconds kMessageTimeout{5};
    // How long a start that finds the lock held looks for the running Velor's socket. The first
    // start listens right after it took the lock; one that ended meanwhile lets the lock go, and
    // the waiting start takes it.
    static constexpr std::chrono::milliseconds kFindRunningBound{2000};
    // The longest path Qt listens on or connects to: the address's sun_path less its NUL and the
    // leading NUL Qt keeps room for (an abstract address's), 106 bytes on Linux.
    static constexpr int kMaxSocketPathBytes = int(sizeof(sockaddr_un::sun_path)) - 2;

    enum class Outcome {
        listening, // this start is the user's one Velor
        forwarded, // the running Velor took the arguments: this start ends
        refused,   // no safe place, no lock, or the running Velor cannot be reached: this start ends
    };
    // Why a start was refused. foreignListener: another user's program answers where the running
    // Velor's socket should be.
    enum class Refusal { none, noPrivateFolder, noLock, unreachable, foreignListener };

    // `socketPath` empty: the default per-user path. The lock is the socket's path + ".lock".
    explicit SingleInstance(QString socketPath = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock and listens, or hands `arguments` to the running Velor. Later arrivals are
    // reported through argumentsReceived.
    Outcome forwardOrListen(const QStringList &arguments);

    [[nodiscard]] QString socketPath() const { return m_path; }
    // Where this Velor listens: socketPath(), or the short place its link there points to; empty
    // while it does not listen.
    [[nodiscard]] QString listeningPath() const { return m_listening; }
    [[nodiscard]] Refusal refusal() const { return m_refusal; }
    // Why this start was refused, in words of the interface language; empty when it was not.
    [[nodiscard]] QString refusalReason() const;

    // socketPathUnder() of the home this start runs with ($HOME, else the account's home in the
    // user database) when that folder, or the folder a link there leads to, is ours and nobody
    // else may enter it (narrowed to the user when it was open to others); empty otherwise. The
    // path is in the folder reached.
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
    // A socket in a short place of the user's, and the link to it at m_path; `previous` is where
    // the link a run that is gone left there pointed.
    [[nodiscard]] bool listenInShortPlace(const QString &previous);
    [[nodiscard]] Forwarding forward(const QStringList &arguments);
    void accept(QLocalSocket *client);
    Outcome refuse(Refusal why);

    QString m_path;
    QString m_listening;
    bool m_linked = false; // m_path is a link to m_listening
    QString m_madePlace;   // the short place's folder, when this Velor made it for itself
    QString m_foreignPlace; // where another user's program answered
    Refusal m_refusal = Refusal::none;
    int m_lock = -1; // held (flock'ed) for as long as this is the user's one Velor
    std::unique_ptr<QLocalServer> m_server;
};
