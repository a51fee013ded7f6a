#pragma once

#include <QObject>
#include <QStringList>

#include <chrono>
#include <memory>

class QLocalServer;
class QLocalSocket;

// One running Velor per user. The first instance listens on a per-user local socket in a folder
// that is the user's alone (the runtime folder when it is private, else the private temporary
// folder; never a shared one); a later start hands its arguments (a sign-in callback URL, say)
// to it and exits. Each end checks that the other runs as the same user. GUI thread.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // Arguments are short (a URL): a message past this is not ours and is not read on.
    static constexpr qint64 kMaxMessageBytes = 64 * 1024;
    // A connection that has not sent its whole message by then is dropped.
    static constexpr std::chrono::seconds kMessageTimeout{5};

    // `socketPath` empty: the default per-user path.
    explicit SingleInstance(QString socketPath = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when another instance took `arguments` (this one should exit); otherwise this
    // instance now listens and reports later arrivals through argumentsReceived.
    bool forwardOrListen(const QStringList &arguments);

    [[nodiscard]] QString socketPath() const { return m_path; }
    // "velor-<uid>.instance" in $XDG_RUNTIME_DIR when that is a folder of ours that nobody else
    // may enter, else in PrivateTemp::userFolder(). Empty when neither is there.
    [[nodiscard]] static QString defaultSocketPath();

Q_SIGNALS:
    void argumentsReceived(const QStringList &arguments);

private:
    void accept(QLocalSocket *client);

    QString m_path;
    std::unique_ptr<QLocalServer> m_server;
};
