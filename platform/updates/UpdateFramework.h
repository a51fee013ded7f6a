#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

// One release of the update feed, for this machine's architecture.
struct UpdateItem {
    // The build the framework compares (dotted numbers), and the version users see.
    QString build;
    QString displayVersion;
    QUrl archiveURL;
    qint64 archiveLength = 0;
    // The Ed25519 signature of the whole archive (64 bytes).
    QByteArray signature;
    // Release notes: HTML or plain text, or a link to them (either may be empty).
    QString notes;
    QUrl notesURL;
};

enum class UpdateChoice { install, dismiss };

// What the update framework tells the application at every step of a check, a download and an
// installation: its user-interface role and its delegate role, answered by Updater. All calls
// arrive on the GUI thread.
//
// The framework keeps these promises, so the application never has to guess:
//  - every reply, acknowledgement and cancel callback acts at most once; a late or second call
//    is ignored;
//  - while an update-found or ready-to-install reply waits, no second update-found arrives;
//  - a dismiss answer, a cancel and an acknowledged error or no-update are followed by
//    dismissInstallation();
//  - after an install answer only installing, installedAndRelaunched or updateError follow.
class UpdateUserDriver {
public:
    using Reply = std::function<void(UpdateChoice)>;
    using Callback = std::function<void()>;
    struct Permission {
        bool automaticChecks = false;
        bool sendSystemProfile = false;
    };

    virtual ~UpdateUserDriver() = default;

    virtual void permissionRequest(std::function<void(Permission)> reply) = 0;
    virtual void userInitiatedCheckStarted(Callback cancel) = 0;
    virtual void updateFound(const UpdateItem &item, bool userInitiated, Reply reply) = 0;
    // The user asked for a check while an update found earlier still waits for its answer.
    virtual void focusFoundUpdate() = 0;
    virtual void releaseNotesDownloaded(const QByteArray &data) = 0;
    virtual void releaseNotesFailed(const QString &error) = 0;
    virtual void noUpdateFound(const QString &error, Callback acknowledgement) = 0;
    virtual void updateError(const QString &error, Callback acknowledgement) = 0;
    virtual void downloadStarted(Callback cancel) = 0;
    virtual void expectedContentLength(quint64 length) = 0;
    // Bytes received since the last call (at most 30 calls a second).
    virtual void dataReceived(quint64 length) = 0;
    virtual void extractionStarted() = 0;
    virtual void extractionProgress(double progress) = 0;
    virtual void readyToInstall(Reply reply) = 0;
    // The new version is in place; the application is asked to quit: `retryTermination` quits it.
    virtual void installing(bool applicationTerminated, Callback retryTermination) = 0;
    virtual void installedAndRelaunched(bool relaunched, Callback acknowledgement) = 0;
    virtual void dismissInstallation() = 0;

    // Delegate: the result of every check, whoever started it (the probe's only report).
    virtual void validUpdateFound(const UpdateItem &item) = 0;
    virtual void didNotFindUpdate() = 0;
};

// The update framework: checks the signed feed, downloads, verifies, unpacks and installs.
class UpdateFramework {
public:
    virtual ~UpdateFramework() = default;

    virtual void setAutomaticCheckInterval(std::chrono::seconds interval) = 0;
    // Starts the automatic checks; false with `error` when the framework cannot run.
    virtual bool start(QString *error) = 0;
    // A check the user asked for: shown through every user-interface callback.
    virtual void checkForUpdates() = 0;
    // Update information only: the result reaches the delegate callbacks alone.
    virtual void checkForUpdateInformation() = 0;
    // A check nobody watches: a found update is offered through updateFound (not user-initiated).
    virtual void checkForUpdatesInBackground() = 0;
};

using UpdateFrameworkFactory = std::function<std::unique_ptr<UpdateFramework>(UpdateUserDriver &driver)>;
