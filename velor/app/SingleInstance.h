#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

class QLocalServer;

// One running Velor per user. The first instance listens on a per-user local socket (in the
// user's runtime folder, reachable by that user only); a later start hands its arguments (a
// sign-in callback URL, say) to it and exits. GUI thread.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // `socketPath` empty: the default per-user path.
    explicit SingleInstance(QString socketPath = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when another instance took `arguments` (this one should exit); otherwise this
    // instance now listens and reports later arrivals through argumentsReceived.
    bool forwardOrListen(const QStringList &arguments);

    [[nodiscard]] QString socketPath() const { return m_path; }
    [[nodiscard]] static QString defaultSocketPath();

Q_SIGNALS:
    void argumentsReceived(const QStringList &arguments);

private:
    QString m_path;
    std::unique_ptr<QLocalServer> m_server;
};
