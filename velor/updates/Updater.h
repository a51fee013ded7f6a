#pragma once

#include "platform/time/Scheduler.h"
#include "platform/updates/UpdateFramework.h"
#include "updates/Updating.h"

#include <QDate>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class UpdateCapsuleHooks;
class Preferences;
class Workspace;

// The application's one updater: the update framework's user interface and delegate. It turns
// the framework's callbacks into published state (the update dialog renders it), offers updates
// found in the background in the HUD capsule and installs them there when the user is not busy
// (the capsule flow), and after such an installation lets the relaunched application start
// without taking the focus from the user's application. GUI thread.
class Updater final : public Updating, public UpdateUserDriver {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application's updater comes from the root state")
    Q_PROPERTY(QString availableVersion READ availableVersionText NOTIFY updateAvailabilityChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY updateAvailabilityChanged)
    Q_PROPERTY(bool hasDialog READ hasDialog NOTIFY dialogChanged)

public:
    // What the update dialog shows.
    struct Phase {
        enum class Kind { available, downloading, extracting, checking, readyToInstall, upToDate, failed };
        Kind kind = Kind::checking;
        QString version;              // available
        std::optional<QString> notes; // available: plain text
        std::optional<double> progress; // downloading (none: unknown length), extracting

        static Phase available(QString version, std::optional<QString> notes) { return {Kind::available, std::move(version), std::move(notes), {}}; }
        static Phase downloading(std::optional<double> progress) { return {Kind::downloading, {}, {}, progress}; }
        static Phase extracting(double progress) { return {Kind::extracting, {}, {}, progress}; }
        static Phase of(Kind kind) { return {kind, {}, {}, {}}; }
        friend bool operator==(const Phase &, const Phase &) = default;
    };
    struct Versions {
        QString display;
        QString build;
        friend bool operator==(const Versions &, const Versions &) = default;
    };

    // What the updater needs of the application around it.
    struct Services {
        UpdateFrameworkFactory makeFramework;
        // The standard preferences when none.
        Preferences *preferences = nullptr;
        // Opened when no updater can run: the download page.
        QUrl downloadURL;
        std::function<bool()> voiceDialogOpen;
        std::function<bool()> hasModalWindow;
        // Whether a sheet is open on a visible window.
        std::function<bool()> hasOpenSheet;
        // Brings the application forward, ignoring other applications.
        std::function<void()> activateApplication;
        // Hides the main windows (the HUD panels stay); whether the application is active.
        std::function<void()> hideMainWindows;
        std::function<bool()> isApplicationActive;
        // The frontmost-window service; none: Workspace::shared().
        Workspace *workspace = nullptr;
        qint64 processIdentifier = 0;
    };

    static inline const QString kCapsuleOfferedKey = QStringLiteral("velor.update.capsuleOffered");
    static inline const QString kQuietRelaunchBuildKey = QStringLiteral("velor.update.quietRelaunchBuild");
    static constexpr std::chrono::seconds kCheckInterval{21600};

    explicit Updater(Services services, QObject *parent = nullptr);
    ~Updater() override;

    // The feed URL and key of the bundle information make a usable configuration: the trimmed
    // feed begins with "https://" (or "http://" for a loopback host) and the trimmed key is not
    // empty and holds no "$(" (an unexpanded build variable).
    [[nodiscard]] static bool configurationIsValid();
    [[nodiscard]] static bool configurationIsValid(const std::optional<QString> &feedURL, const std::optional<QString> &publicKey);
    // Release notes as plain text: HTML turned into text, trimmed; none when nothing is left.
    [[nodiscard]] static std::optional<QString> notesText(const std::optional<QString> &notes);
    [[nodiscard]] static bool capsuleOfferIsDue(const QString &build, const std::optional<QString> &stored, const QString &day);
    [[nodiscard]] static QString dayStamp(const QDate &date);
    [[nodiscard]] static QUrl defaultDownloadURL();

    // --- Updating
    void noteQuietRelaunch(std::optional<QString> build, std::optional<QString> shortVersion) override;
    [[nodiscard]] std::optional<QString> quietRelaunchVersion() const override { return m_quietRelaunchVersion; }
    bool takeQuietRelaunchPending() override;
    void settleQuietRelaunch() override;
    void setCapsule(std::shared_ptr<UpdateCapsuleHooks> hooks) override;
    void probeForUpdate() override;
    void checkForUpdates() override;
    [[nodiscard]] bool isConfigured() const override { return m_isConfigured; }
    [[nodiscard]] bool updateAvailable() const override { return m_updateAvailable; }
    [[nodiscard]] bool hasDialog() const override { return m_dialog.has_value(); }
    void dismissDialog() override;

    [[nodiscard]] const std::optional<Phase> &dialog() const { return m_dialog; }
    [[nodiscard]] const std::optional<QString> &availableVersion() const { return m_availableVersion; }
    [[nodiscard]] QString availableVersionText() const { return m_availableVersion.value_or(QString()); }
    [[nodiscard]] QString statusText() const { return statusText(m_isConfigured); }
    // The about page's update line: automatic checks on, or no signing key (checking opens the
    // download page).
    [[nodiscard]] static QString statusText(bool configured);
    [[nodiscard]] const QUrl &downloadURL() const { return m_services.downloadURL; }
    // The dialog's install button: takes the waiting choice (if any) out and answers it.
    bool answerPendingChoiceWithInstall();
    [[nodiscard]] bool hasPendingChoice() const { return bool(m_pendingChoice); }

    // --- update offers in the capsule and the quiet installation
    void considerCapsuleOffer(const QString &display, const QString &build);
    void startCapsuleUpdate();
    void abandonCapsuleUpdate();
    [[nodiscard]] bool canRelaunchQuietly() const;
    void scheduleQuietInstall(Reply reply);
    void yieldActivationToPreviousApp();

    [[nodiscard]] bool capsuleFlow() const { return m_capsuleFlow; }
    [[nodiscard]] const std::optional<Versions> &capsuleTarget() const { return m_capsuleTarget; }
    [[nodiscard]] const std::optional<Versions> &pendingOffer() const { return m_pendingOffer; }
    [[nodiscard]] bool offerLoopRunning() const { return m_offerLoopRunning; }
    [[nodiscard]] bool watchdogRunning() const { return m_capsuleWatchdog.isActive(); }
    [[nodiscard]] bool installLoopRunning() const { return m_installLoopRunning; }
    [[nodiscard]] bool quietRelaunchPending() const { return m_quietRelaunchPending; }

    // --- UpdateUserDriver
    void permissionRequest(std::function<void(Permission)> reply) override;
    void userInitiatedCheckStarted(Callback cancel) override;
    void updateFound(const UpdateItem &item, bool userInitiated, Reply reply) override;
    void focusFoundUpdate() override;
    void releaseNotesDownloaded(const QByteArray &data) override;
    void releaseNotesFailed(const QString &error) override;
    void noUpdateFound(const QString &error, Callback acknowledgement) override;
    void updateError(const QString &error, Callback acknowledgement) override;
    void downloadStarted(Callback cancel) override;
    void expectedContentLength(quint64 length) override;
    void dataReceived(quint64 length) override;
    void extractionStarted() override;
    void extractionProgress(double progress) override;
    void readyToInstall(Reply reply) override;
    void installing(bool applicationTerminated, Callback retryTermination) override;
    void installedAndRelaunched(bool relaunched, Callback acknowledgement) override;
    void dismissInstallation() override;
    void validUpdateFound(const UpdateItem &item) override;
    void didNotFindUpdate() override;

private:
    UpdateFramework *activeUpdater();
    void setDialog(std::optional<Phase> phase);
    void setAvailability(bool available, std::optional<QString> version);
    void setConfigured(bool configured);
    void handleFoundUpdate(const QString &display, const QString &build);
    void showProgressText(const QString &text);
    bool showInCapsule(const QString &message, const std::optional<QString> &actionTitle, std::optional<double> seconds,
                       std::function<void()> action);
    void offerPass();
    void endOfferLoop();
    void quietInstallPass(std::shared_ptr<Reply> reply);
    void retryTerminationAfterSheets(Callback retry, int sleepsLeft);
    [[nodiscard]] Preferences &preferences() const;
    [[nodiscard]] Workspace &workspace() const;
    [[nodiscard]] QString today() const;

    Services m_services;
    bool m_isConfigured = false;
    bool m_updateAvailable = false;
    std::optional<QString> m_availableVersion;
    std::optional<Phase> m_dialog;
    std::unique_ptr<UpdateFramework> m_updater;
    Callback m_pendingCancel;
    Reply m_pendingChoice;
    Callback m_pendingAcknowledgement;
    quint64 m_expectedBytes = 0;
    quint64 m_receivedBytes = 0;
    std::optional<Phase> m_backgroundFound;
    std::optional<Versions> m_backgroundTarget;
    bool m_capsuleFlow = false;
    std::optional<Versions> m_capsuleTarget;
    std::optional<Versions> m_pendingOffer;
    bool m_offerLoopRunning = false;
    ScheduledCall m_offerCall;
    ScheduledCall m_capsuleWatchdog;
    bool m_installLoopRunning = false;
    ScheduledCall m_installCall;
    std::optional<QString> m_capsuleProgressMessage;
    std::shared_ptr<UpdateCapsuleHooks> m_capsule;

    bool m_quietRelaunchPending = false;
    std::optional<QString> m_quietRelaunchVersion;
    // The window that was active when this launch began, unless it was ours.
    std::optional<quint64> m_quietRelaunchFrontmostWindow;
    // The first activation within 3 s of settling hands the focus back once more.
    struct LaunchActivationWatcher;
    std::unique_ptr<LaunchActivationWatcher> m_activationWatcher;
};
