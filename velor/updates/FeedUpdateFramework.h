#pragma once

#include "core/CancelToken.h"
#include "platform/time/Scheduler.h"
#include "platform/updates/UpdateFramework.h"
#include "platform/updates/UpdateInstallation.h"

#include <QCoroTask>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class Preferences;

// The update framework over the signed feed: fetches the feed over https (plain http only for a
// loopback host), downloads the archive into the private temporary folder, verifies its Ed25519
// signature against the key compiled into the program before anything is unpacked, unpacks it
// beside the per-user installation, switches `current` to it and relaunches. A run that is not a
// per-user installation only checks: answering install opens the download page.
//
// One session at a time (a check and what follows from it); replies and callbacks of a session
// act at most once and not at all once the session ended, which keeps the promises of
// UpdateUserDriver. GUI thread.
class FeedUpdateFramework final : public QObject, public UpdateFramework {
    Q_OBJECT

public:
    struct Configuration {
        QUrl feedURL;
        // The raw 32-byte Ed25519 key.
        QByteArray publicKey;
        QString runningBuild;
        QString architecture;
        // The running program: decides whether this is a per-user installation.
        QString executablePath;
        QString installationRoot = UpdateInstallation::defaultRoot();
        QUrl downloadPage;
        // Where downloads go (the private temporary folder).
        QString downloadFolder;
        qint64 processIdentifier = 0;
        // Keeps the time of the last check; none: the standard preferences.
        Preferences *preferences = nullptr;
        // Ends the application (after the new version was started).
        std::function<void()> quit;
    };

    static inline const QString kLastCheckTimeKey = QStringLiteral("velor.update.lastCheckTime");
    // The argument the relaunched program gets, followed by this process's identifier.
    static inline const QString kAfterUpdateArgument = QStringLiteral("--after-update");

    FeedUpdateFramework(UpdateUserDriver &driver, Configuration configuration, QObject *parent = nullptr);
    ~FeedUpdateFramework() override;

    void setAutomaticCheckInterval(std::chrono::seconds interval) override;
    bool start(QString *error) override;
    void checkForUpdates() override;
    void checkForUpdateInformation() override;
    void checkForUpdatesInBackground() override;

    [[nodiscard]] bool isPerUserInstallation() const;

private:
    enum class Stage { idle, checking, awaitingChoice, downloading, extracting, awaitingInstall, installing, failed };
    enum class Kind { user, background, probe };

    void beginCheck(Kind kind);
    QCoro::Task<> runCheck(Kind kind, quint64 session);
    QCoro::Task<> fetchReleaseNotes(QUrl url, quint64 session);
    QCoro::Task<> runDownload(UpdateItem item, quint64 session);
    void choose(UpdateChoice choice);
    void install();
    void relaunch();
    void fail(const QString &error);
    void endSession();
    void scheduleAutomaticCheck();

    // A callback of the current session that acts once; ignored after the session ended.
    UpdateUserDriver::Callback sessionCallback(std::function<void()> action);
    UpdateUserDriver::Reply sessionReply(std::function<void(UpdateChoice)> action);
    [[nodiscard]] bool isCurrent(quint64 session) const { return session == m_session; }
    [[nodiscard]] Preferences &preferences() const;

    UpdateUserDriver &m_driver;
    Configuration m_config;
    UpdateInstallation m_installation;
    std::chrono::seconds m_interval{21600};
    bool m_started = false;
    bool m_automaticChecks = false;
    ScheduledCall m_automaticCheck;
    Stage m_stage = Stage::idle;
    Kind m_kind = Kind::background;
    quint64 m_session = 0;
    std::optional<UpdateItem> m_item;
    std::unique_ptr<CancelSource> m_cancel;
};
