/*
 * Stands between an update framework and the user: the framework's callbacks become dialog phases
 * or short capsule messages, and the user's answers go back through stored replies that are used
 * once. The framework is made on first need; without a valid configuration a user's check opens
 * the download page. m_capsuleFlow selects the path: while it is set, a found update is accepted
 * at once and its installation waits for a quiet moment. A build marker in the preferences
 * outlives the restart, so the new process can recognise a quiet relaunch and give the focus back.
 */
#include "updates/Updater.h"

#include "app/AppLifecycleNotifier.h"
#include "app/L10n.h"
#include "app/LinkOpener.h"
#include "app/UpdateCapsuleHooks.h"
#include "core/BundleInfo.h"
#include "core/Log.h"

#include "platform/notifications/NotificationCenter.h"
#include "platform/preferences/Preferences.h"
#include "platform/time/Clock.h"
#include "platform/updates/UpdateFeed.h"
#include "platform/windows/Workspace.h"

#include <QDateTime>
#include <QPointer>
#include <QStringDecoder>
#include <QTextDocument>

namespace {

constexpr std::chrono::milliseconds kOfferRetry{2000};
constexpr std::chrono::seconds kCapsuleWatchdog{30};
constexpr std::chrono::milliseconds kQuietInstallWarning{1500};
constexpr std::chrono::milliseconds kQuietInstallRetry{2000};
constexpr std::chrono::milliseconds kSheetWait{50};
constexpr int kSheetWaits = 60;
constexpr std::chrono::seconds kActivationWatch{3};
// HTML release notes larger than this are cut before they are turned into text.
constexpr qsizetype kMaxNotesCharacters = 1'048'576;

// Release notes come from outside: their HTML is read for its text, and nothing it refers to
// (images, style sheets) is ever loaded.
class TextOnlyDocument final : public QTextDocument {
protected:
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

} // namespace

// Keeps the observer and its deadline together, so that whichever comes first, stop() ends the
// other as well.
struct Updater::LaunchActivationWatcher {
    NotificationObservation observation;
    ScheduledCall expiry;
    void stop()
    {
        observation = NotificationObservation();
        expiry.cancel();
    }
};

Updater::Updater(Services services, QObject *parent) : Updating(parent), m_services(std::move(services))
{
    if (m_services.downloadURL.isEmpty())
        m_services.downloadURL = defaultDownloadURL();
    m_isConfigured = configurationIsValid();
}

Updater::~Updater()
{
    // The scheduled passes capture this object, so they are cancelled before the members they use
    // are destroyed.
    m_offerCall.cancel();
    m_capsuleWatchdog.cancel();
    m_installCall.cancel();
    if (m_activationWatcher)
        m_activationWatcher->stop();
}

QUrl Updater::defaultDownloadURL()
{
    return QUrl(BundleInfo::value(QString::fromLatin1(BundleInfo::kDownloadURL)).value_or(QString()));
}

Preferences &Updater::preferences() const
{
    return m_services.preferences ? *m_services.preferences : Preferences::standard();
}

Workspace &Updater::workspace() const
{
    return m_services.workspace ? *m_services.workspace : Workspace::shared();
}

// --- configuration

bool Updater::configurationIsValid()
{
    return configurationIsValid(BundleInfo::value(QString::fromLatin1(BundleInfo::kUpdateFeedURL)),
                                BundleInfo::value(QString::fromLatin1(BundleInfo::kUpdatePublicKey)));
}

bool Updater::configurationIsValid(const std::optional<QString> &feedURL, const std::optional<QString> &publicKey)
{
    if (!feedURL || !publicKey)
        return false;
    const QString feed = feedURL->trimmed();
    const QString key = publicKey->trimmed();
    // A key that still contains "$(" counts as missing, as a build variable left unexpanded would.
    if (key.isEmpty() || key.contains(QLatin1String("$(")))
        return false;
    if (feed.startsWith(QLatin1String("https://")))
        return true;
    // Plain http serves only a feed on this machine (development and tests).
    return feed.startsWith(QLatin1String("http://")) && UpdateFeed::isAllowedURL(QUrl(feed, QUrl::StrictMode));
}

std::optional<QString> Updater::notesText(const std::optional<QString> &notes)
{
    if (!notes || notes->isEmpty())
        return std::nullopt;
    QString text = *notes;
    // A "<" decides that the notes are HTML: "<p>Fixes</p>" comes out as "Fixes", while notes
    // without one skip the parser and are just trimmed.
    if (text.contains(QLatin1Char('<'))) {
        TextOnlyDocument document;
        document.setHtml(text.left(kMaxNotesCharacters));
        // Images and other objects leave a placeholder character each: not text.
        text = document.toPlainText().remove(QChar::ObjectReplacementCharacter);
    }
    text = text.trimmed();
    // Markup that holds nothing but images or white space ends up empty here and counts as no
    // notes, so the dialog does not show a blank notes area.
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

QString Updater::statusText(bool configured)
{
    if (configured)
        return L10n::format(QStringLiteral("自动检查更新已启用。"));
    return L10n::format(QStringLiteral("这个版本不会自动检查更新，检查更新会打开下载页面。"));
}

// --- published state

void Updater::setDialog(std::optional<Phase> phase)
{
    // Equal phases are dropped, so a repeated progress value does not make the dialog read
    // everything again. The new phase is stored before the signal, because listeners read it from
    // their slots.
    if (m_dialog == phase)
        return;
    m_dialog = std::move(phase);
    Q_EMIT dialogChanged();
}

void Updater::setAvailability(bool available, std::optional<QString> version)
{
    if (m_updateAvailable == available && m_availableVersion == version)
        return;
    m_updateAvailable = available;
    m_availableVersion = std::move(version);
    Q_EMIT updateAvailabilityChanged();
}

void Updater::setConfigured(bool configured)
{
    if (m_isConfigured == configured)
        return;
    m_isConfigured = configured;
    // Shares the availability signal, so a listener has to read the configured state again too.
    Q_EMIT updateAvailabilityChanged();
}

// --- the framework

UpdateFramework *Updater::activeUpdater()
{
    // Hands out the one running framework, making and starting it on first use. Null means no
    // valid configuration, no factory, or a framework that could not be made or started; callers
    // must handle it.
    if (!m_isConfigured)
        return nullptr;
    if (m_updater)
        return m_updater.get();
    if (!m_services.makeFramework)
        return nullptr;
    std::unique_ptr<UpdateFramework> updater = m_services.makeFramework(*this);
    if (!updater)
        return nullptr;
    // Set before start(), so the framework does not begin with an interval of its own.
    updater->setAutomaticCheckInterval(kCheckInterval);
    QString error;
    if (!updater->start(&error)) {
        // The next use tries again.
        qCWarning(lcSettings).noquote() << "MAC-UPDATE start=failed reason=" + error;
        return nullptr;
    }
    // Kept only after a successful start; a framework that failed is destroyed on the return
    // above.
    m_updater = std::move(updater);
    return m_updater.get();
}

void Updater::checkForUpdates()
{
    // The bundle's values are read again for this check, since activeUpdater() relies on
    // m_isConfigured being current.
    setConfigured(configurationIsValid());
    if (UpdateFramework *updater = activeUpdater()) {
        qCInfo(lcSettings).noquote() << "MAC-UPDATE check=user";
        updater->checkForUpdates();
        return;
    }
    // Reached without a valid configuration and also when the framework could not be started, so
    // the user's click still leads somewhere.
    qCInfo(lcSettings).noquote() << "MAC-UPDATE check=download-page";
    LinkOpener::shared().open(m_services.downloadURL, QStringLiteral("updates"));
}

void Updater::probeForUpdate()
{
    // Unlike checkForUpdates(), a probe opens no download page when it cannot run: nobody asked
    // for one.
    setConfigured(configurationIsValid());
    if (!m_isConfigured)
        return;
    if (UpdateFramework *updater = activeUpdater())
        updater->checkForUpdateInformation();
}

void Updater::dismissDialog()
{
    // All three are taken out of the members before the first one runs, as a callback may come
    // back into this object, for example through dismissInstallation(), and must not find or run
    // them a second time.
    Callback cancel = std::exchange(m_pendingCancel, nullptr);
    Reply choice = std::exchange(m_pendingChoice, nullptr);
    Callback acknowledgement = std::exchange(m_pendingAcknowledgement, nullptr);
    if (cancel)
        cancel();
    if (choice)
        choice(UpdateChoice::dismiss);
    if (acknowledgement)
        acknowledgement();
    setDialog(std::nullopt);
}

bool Updater::answerPendingChoiceWithInstall()
{
    // Taking the reply out makes a second click harmless: it finds nothing waiting and gets false.
    Reply choice = std::exchange(m_pendingChoice, nullptr);
    if (!choice)
        return false;
    choice(UpdateChoice::install);
    return true;
}

// --- callbacks

void Updater::permissionRequest(std::function<void(Permission)> reply)
{
    // The user is never asked: automatic checks on, nothing about the system sent.
    reply(Permission{true, false});
}

void Updater::userInitiatedCheckStarted(Callback cancel)
{
    // Stored before the dialog appears, because its cancel button reaches this callback through
    // dismissDialog().
    m_pendingCancel = std::move(cancel);
    setDialog(Phase::of(Phase::Kind::checking));
}

void Updater::updateFound(const UpdateItem &item, bool userInitiated, Reply reply)
{
    // The check is over, so its cancel callback no longer applies.
    m_pendingCancel = nullptr;
    setAvailability(true, item.displayVersion);
    // In the capsule flow the user has already agreed by pressing the capsule's button, so the
    // answer is immediate. The target is set before the reply, since startCapsuleUpdate() and the
    // watchdog read it to learn that the check was answered.
    if (m_capsuleFlow) {
        m_capsuleWatchdog.cancel();
        m_capsuleTarget = Versions{item.displayVersion, item.build};
        reply(UpdateChoice::install);
        return;
    }
    m_pendingChoice = std::move(reply);
    const Phase available = Phase::available(item.displayVersion, notesText(item.notes));
    if (userInitiated) {
        setDialog(available);
    } else {
        // A find in the background opens no dialog. It is kept, with the reply above, until
        // focusFoundUpdate() shows it or startCapsuleUpdate() accepts it.
        m_backgroundFound = available;
        m_backgroundTarget = Versions{item.displayVersion, item.build};
    }
}

void Updater::focusFoundUpdate()
{
    if (m_capsuleFlow) {
        // The capsule takes the dialog's place in this flow, so the last progress message is shown
        // again.
        if (m_capsuleProgressMessage && m_capsule)
            showProgressText(*m_capsuleProgressMessage);
        return;
    }
    // Only an offer that can still be answered: "安装更新" must have a reply behind it.
    if (!m_dialog && m_backgroundFound && m_pendingChoice)
        setDialog(m_backgroundFound);
}

void Updater::releaseNotesDownloaded(const QByteArray &data)
{
    // Downloaded notes just fill a gap: they are dropped unless the dialog shows an available
    // update that has no notes yet.
    if (!m_dialog || m_dialog->kind != Phase::Kind::available || m_dialog->notes)
        return;
    QStringDecoder decoder(QStringDecoder::Utf8);
    // decode() returns a lazy value, and the conversion to QString does the decoding, so
    // hasError() can be asked only after this line. One invalid byte sequence discards the notes
    // as a whole.
    const QString text = decoder.decode(data);
    if (decoder.hasError())
        return;
    setDialog(Phase::available(m_dialog->version, notesText(text)));
}

void Updater::releaseNotesFailed(const QString &) {}

void Updater::noUpdateFound(const QString &, Callback acknowledgement)
{
    m_pendingCancel = nullptr;
    // Held until the user closes the dialog; dismissDialog() then runs it.
    m_pendingAcknowledgement = std::move(acknowledgement);
    setAvailability(false, std::nullopt);
    setDialog(Phase::of(Phase::Kind::upToDate));
}

void Updater::updateError(const QString &error, Callback acknowledgement)
{
    qCWarning(lcSettings).noquote() << "MAC-UPDATE error=" + error;
    // Cancel and choice belong to a step that has failed, so they are dropped without being
    // called.
    m_pendingCancel = nullptr;
    m_pendingChoice = nullptr;
    if (m_capsuleFlow) {
        // No dialog will appear to acknowledge the error, so it is done here; the capsule then
        // reports the failure.
        acknowledgement();
        abandonCapsuleUpdate();
        return;
    }
    m_pendingAcknowledgement = std::move(acknowledgement);
    setDialog(Phase::of(Phase::Kind::failed));
}

void Updater::downloadStarted(Callback cancel)
{
    m_pendingCancel = std::move(cancel);
    // dataReceived() adds to these counts, so a second download must start from zero.
    m_expectedBytes = 0;
    m_receivedBytes = 0;
    if (m_capsuleFlow)
        showProgressText(L10n::format(QStringLiteral("正在下载更新…")));
    else
        setDialog(Phase::downloading(std::nullopt));
}

void Updater::expectedContentLength(quint64 length)
{
    m_expectedBytes = length;
}

void Updater::dataReceived(quint64 length)
{
    // The length is that of the newly arrived piece, not the total so far.
    m_receivedBytes += length;
    if (m_capsuleFlow)
        return;
    std::optional<double> progress;
    // With 1000 bytes expected, pieces of 300 and 200 give 0.5. Without an expected length the
    // progress stays empty and the bar indeterminate; the cap at 1.0 covers more data than was
    // announced.
    if (m_expectedBytes > 0)
        progress = std::min(double(m_receivedBytes) / double(m_expectedBytes), 1.0);
    setDialog(Phase::downloading(progress));
}

void Updater::extractionStarted()
{
    // From here on the download's cancel callback no longer applies, which matches the dialog: it
    // has no cancel button while extracting.
    m_pendingCancel = nullptr;
    if (m_capsuleFlow)
        showProgressText(L10n::format(QStringLiteral("准备安装…")));
    else
        setDialog(Phase::extracting(0));
}

void Updater::extractionProgress(double progress)
{
    if (!m_capsuleFlow)
        setDialog(Phase::extracting(progress));
}

void Updater::readyToInstall(Reply reply)
{
    // The quiet path keeps the reply until a restart would not disturb the user; the other path
    // lets the user decide in the dialog.
    if (m_capsuleFlow) {
        scheduleQuietInstall(std::move(reply));
        return;
    }
    m_pendingChoice = std::move(reply);
    setDialog(Phase::of(Phase::Kind::readyToInstall));
}

void Updater::installing(bool applicationTerminated, Callback retryTermination)
{
    // The choice has been made, so the held callbacks are dropped uncalled and the dialog closes
    // before the application is asked to quit.
    m_pendingCancel = nullptr;
    m_pendingChoice = nullptr;
    m_pendingAcknowledgement = nullptr;
    setDialog(std::nullopt);
    if (!applicationTerminated)
        retryTerminationAfterSheets(std::move(retryTermination), kSheetWaits);
}

void Updater::retryTerminationAfterSheets(Callback retry, int sleepsLeft)
{
    // Closing sheets get up to 3 s to go before the application quits.
    if (sleepsLeft > 0 && m_services.hasOpenSheet && m_services.hasOpenSheet()) {
        // Each pass uses up one of the 60 waits of 50 ms; at zero the retry runs even if a sheet
        // is still open. The lambda is mutable so that it can move the callback on to the next
        // pass.
        Scheduler::shared().after(kSheetWait, this, [this, retry = std::move(retry), sleepsLeft]() mutable {
            retryTerminationAfterSheets(std::move(retry), sleepsLeft - 1);
        });
        return;
    }
    retry();
}

void Updater::installedAndRelaunched(bool, Callback acknowledgement)
{
    acknowledgement();
}

void Updater::dismissInstallation()
{
    // The session has ended, so its callbacks are dropped, not called. The background find goes
    // with them, because its reply is gone and its button would have nothing to answer.
    m_pendingCancel = nullptr;
    m_pendingChoice = nullptr;
    m_pendingAcknowledgement = nullptr;
    m_backgroundFound.reset();
    m_backgroundTarget.reset();
    setDialog(std::nullopt);
    // A quiet installation still waiting for the user goes on; once it has answered (or ended),
    // the flow is over and later offers can come again.
    if (m_capsuleFlow && !m_installLoopRunning) {
        m_capsuleFlow = false;
        m_capsuleTarget.reset();
        if (m_capsule)
            m_capsule->dismiss();
    }
}

void Updater::validUpdateFound(const UpdateItem &item)
{
    // A probe's find comes without a reply to keep: it updates the availability and may lead to an
    // offer in the capsule.
    handleFoundUpdate(item.displayVersion, item.build);
}

void Updater::didNotFindUpdate()
{
    setAvailability(false, std::nullopt);
}

void Updater::handleFoundUpdate(const QString &display, const QString &build)
{
    setAvailability(true, display);
    considerCapsuleOffer(display, build);
}

// --- offers in the capsule

QString Updater::dayStamp(const QDate &date)
{
    if (!date.isValid())
        return QStringLiteral("0000-00-00");
    // Padding to fixed widths (month 3 becomes 03) gives one spelling per day, which the
    // comparison of stored offers relies on.
    return QString::asprintf("%04d-%02d-%02d", date.year(), date.month(), date.day());
}

QString Updater::today() const
{
    // The day is the local one, so an offer becomes due again after the user's own midnight.
    return dayStamp(QDateTime::fromMSecsSinceEpoch(Clock::shared().nowMs()).toLocalTime().date());
}

bool Updater::capsuleOfferIsDue(const QString &build, const std::optional<QString> &stored, const QString &day)
{
    // The stored value is the build, a bar and the day. If build 412 was offered today, it is not
    // due again until tomorrow, while build 413 is due at once.
    return !stored || *stored != build + QLatin1Char('|') + day;
}

void Updater::setCapsule(std::shared_ptr<UpdateCapsuleHooks> hooks)
{
    m_capsule = std::move(hooks);
}

bool Updater::showInCapsule(const QString &message, const std::optional<QString> &actionTitle,
                               std::optional<double> seconds, std::function<void()> action)
{
    if (!m_capsule)
        return false;
    std::optional<std::chrono::milliseconds> after;
    // 8.0 seconds become 8000 ms; without seconds the capsule gets an empty duration.
    if (seconds)
        after = std::chrono::milliseconds(qint64(*seconds * 1000.0));
    return m_capsule->show(message, actionTitle, after, std::move(action));
}

void Updater::showProgressText(const QString &text)
{
    // Remembered beyond the 8 seconds of display, so focusFoundUpdate() can bring the message
    // back.
    m_capsuleProgressMessage = text;
    showInCapsule(text, std::nullopt, 8.0, {});
}

void Updater::considerCapsuleOffer(const QString &display, const QString &build)
{
    // Without a capsule there is nowhere to offer, and during a capsule update the user has
    // already accepted.
    if (!m_capsule || m_capsuleFlow)
        return;
    if (!capsuleOfferIsDue(build, preferences().stringValue(kCapsuleOfferedKey), today()))
        return;
    m_pendingOffer = Versions{display, build};
    if (m_offerLoopRunning)
        return; // the running loop takes the new offer
    m_offerLoopRunning = true;
    // The zero delay lets the framework's callback return before the offer is made.
    m_offerCall = Scheduler::shared().after(std::chrono::milliseconds(0), this, [this] { offerPass(); });
}

void Updater::offerPass()
{
    // Looked at in every pass, since a dialog or a capsule update may have begun during the wait;
    // either one makes the offer pointless.
    if (!m_pendingOffer || m_capsuleFlow || m_dialog) {
        endOfferLoop();
        return;
    }
    if (m_capsule && m_capsule->isIdle()) {
        // A copy, because endOfferLoop() clears m_pendingOffer.
        const Versions offer = *m_pendingOffer;
        // The capsule may keep the action longer than this object lives, hence the guarded
        // pointer.
        QPointer<Updater> self(this);
        if (showInCapsule(L10n::format(QStringLiteral("Velor {0} 可以更新了"), {offer.display}), L10n::format(QStringLiteral("更新")),
                          10.0, [self] {
                              if (self)
                                  self->startCapsuleUpdate();
                          })) {
            // Recorded only once the capsule has accepted the message, so a refused offer does not
            // use up the day and is tried again after 2 s.
            preferences().setValue(kCapsuleOfferedKey, PreferenceValue(offer.build + QLatin1Char('|') + today()));
            endOfferLoop();
            return;
        }
    }
    m_offerCall = Scheduler::shared().after(kOfferRetry, this, [this] { offerPass(); });
}

void Updater::endOfferLoop()
{
    m_offerCall.cancel();
    m_pendingOffer.reset();
    m_offerLoopRunning = false;
}

void Updater::startCapsuleUpdate()
{
    if (m_capsuleFlow || m_dialog)
        return;
    // Set before the framework is called, because its callbacks may arrive during the call and
    // must already take the capsule path.
    m_capsuleFlow = true;
    showProgressText(L10n::format(QStringLiteral("正在下载更新…")));
    // An earlier background find that still waits for its answer is accepted directly, with no
    // second check. Its versions become the target that the relaunch marker is later written from.
    if (Reply choice = std::exchange(m_pendingChoice, nullptr)) {
        m_backgroundFound.reset();
        m_capsuleTarget = m_backgroundTarget;
        choice(UpdateChoice::install);
        return;
    }
    UpdateFramework *updater = activeUpdater();
    if (!updater) {
        abandonCapsuleUpdate();
        return;
    }
    updater->checkForUpdatesInBackground();
    if (!m_capsuleFlow || m_capsuleTarget)
        return; // the check already answered (found, or failed and abandoned)
    // Covers just the check: if it brings no update within 30 s the flow is given up, or
    // m_capsuleFlow would block later offers. updateFound() cancels it, so a long download is not
    // cut off.
    m_capsuleWatchdog = Scheduler::shared().after(kCapsuleWatchdog, this, [this] {
        if (m_capsuleFlow && !m_capsuleTarget)
            abandonCapsuleUpdate();
    });
}

void Updater::abandonCapsuleUpdate()
{
    qCInfo(lcSettings).noquote() << "MAC-UPDATE capsule=abandoned";
    m_capsuleFlow = false;
    m_capsuleTarget.reset();
    m_capsuleWatchdog.cancel();
    m_installCall.cancel();
    m_installLoopRunning = false;
    // A marker left behind would make a later ordinary start of that build look like a quiet
    // relaunch.
    preferences().remove(kQuietRelaunchBuildKey);
    if (m_capsule) {
        QPointer<Updater> self(this);
        showInCapsule(L10n::format(QStringLiteral("更新没有完成")), L10n::format(QStringLiteral("查看")), 6.0, [self] {
            if (!self)
                return;
            // The button starts a user's check, whose result appears in the dialog, so the
            // application comes forward first.
            if (self->m_services.activateApplication)
                self->m_services.activateApplication();
            self->checkForUpdates();
        });
    }
}

bool Updater::canRelaunchQuietly() const
{
    // Each condition is something a restart would interrupt. A hook that is not set counts as no
    // obstacle.
    if (m_capsule && !m_capsule->isFree())
        return false;
    if (m_services.voiceDialogOpen && m_services.voiceDialogOpen())
        return false;
    if (m_services.hasModalWindow && m_services.hasModalWindow())
        return false;
    if (m_services.hasOpenSheet && m_services.hasOpenSheet())
        return false;
    return true;
}

void Updater::scheduleQuietInstall(Reply reply)
{
    m_installCall.cancel();
    // Tells dismissInstallation() to leave the capsule flow alone while the reply is still
    // waiting.
    m_installLoopRunning = true;
    // The passes hand the reply on through copied lambdas; sharing one object means that emptying
    // it once empties it for them all.
    auto held = std::make_shared<Reply>(std::move(reply));
    m_installCall = Scheduler::shared().after(std::chrono::milliseconds(0), this, [this, held] { quietInstallPass(held); });
}

void Updater::quietInstallPass(std::shared_ptr<Reply> reply)
{
    if (!canRelaunchQuietly()) {
        // There is no limit on the attempts: the installation waits, in steps of 2 s, until
        // nothing is in the way.
        m_installCall = Scheduler::shared().after(kQuietInstallRetry, this, [this, reply] { quietInstallPass(reply); });
        return;
    }
    const QString warning = L10n::format(QStringLiteral("即将重启以完成更新"));
    m_capsuleProgressMessage = warning;
    showInCapsule(warning, std::nullopt, std::nullopt, {});
    m_installCall = Scheduler::shared().after(kQuietInstallWarning, this, [this, reply] {
        // Checked again because the user may have opened something during the 1.5 s of warning. If
        // so, the whole pass is repeated later, warning included.
        if (!canRelaunchQuietly()) {
            m_installCall = Scheduler::shared().after(kQuietInstallRetry, this, [this, reply] { quietInstallPass(reply); });
            return;
        }
        // The marker has to be written and flushed before the answer, since the installation may
        // end this process before a delayed write.
        if (m_capsuleTarget)
            preferences().setValue(kQuietRelaunchBuildKey, PreferenceValue(m_capsuleTarget->build));
        preferences().flush();
        qCInfo(lcSettings).noquote() << "MAC-UPDATE capsule=install";
        // The loop ends here: what follows is the framework's (installing, or an error).
        m_installLoopRunning = false;
        if (Reply answer = std::exchange(*reply, nullptr))
            answer(UpdateChoice::install);
    });
}

// --- the quiet relaunch

void Updater::noteQuietRelaunch(std::optional<QString> build, std::optional<QString> shortVersion)
{
    const std::optional<QString> marker = preferences().stringValue(kQuietRelaunchBuildKey);
    if (!marker)
        return;
    // Removed whatever it holds, so one marker counts for one start at most.
    preferences().remove(kQuietRelaunchBuildKey);
    preferences().flush();
    // With a marker of 412, a running build 412 means the update took place; if build 411 is still
    // running, this is treated as an ordinary start.
    if (!build || *marker != *build || !shortVersion)
        return;
    m_quietRelaunchVersion = shortVersion;
    m_quietRelaunchPending = true;
    // The window, not only its application: many programs do not say which process owns a window.
    m_quietRelaunchFrontmostWindow.reset();
    const auto frontmost = workspace().frontmostApplication();
    // With Velor itself in front there is no other window to return to, and none is remembered.
    if (!frontmost || frontmost->processIdentifier != m_services.processIdentifier)
        m_quietRelaunchFrontmostWindow = workspace().activeWindowId();
    qCInfo(lcSettings).noquote() << "MAC-UPDATE quiet-relaunch build=" + *build
            + (m_quietRelaunchFrontmostWindow ? QStringLiteral(" frontmost=remembered") : QStringLiteral(" frontmost=none"));
}

bool Updater::takeQuietRelaunchPending()
{
    // Reading clears the flag, so one caller handles the relaunch and later ones get false.
    return std::exchange(m_quietRelaunchPending, false);
}

void Updater::settleQuietRelaunch()
{
    // Yields at once, then watches for 3 s, because the system may activate the application a
    // little after its start.
    yieldActivationToPreviousApp();
    if (m_activationWatcher)
        m_activationWatcher->stop();
    m_activationWatcher = std::make_unique<LaunchActivationWatcher>();
    NotificationCenter &center = NotificationCenter::defaultCenter();
    m_activationWatcher->observation = NotificationObservation(
        center, center.addObserver(AppLifecycleNotifier::kDidBecomeActive, this, [this](const Notification &) {
            // Once: later activations are the user's own.
            Scheduler::shared().after(std::chrono::milliseconds(0), this, [this] {
                if (!m_activationWatcher)
                    return;
                // Runs in a later event loop pass, as stop() drops the very observer that was
                // being notified.
                m_activationWatcher->stop();
                yieldActivationToPreviousApp();
            });
        }));
    // After the deadline an activation is taken as the user's wish and is no longer undone.
    m_activationWatcher->expiry = Scheduler::shared().after(kActivationWatch, this, [this] {
        if (m_activationWatcher)
            m_activationWatcher->stop();
    });
}

void Updater::yieldActivationToPreviousApp()
{
    if (m_services.hideMainWindows)
        m_services.hideMainWindows();
    // An application that is not active has no focus to give away. Without the hook it is assumed
    // to be active.
    if (m_services.isApplicationActive && !m_services.isApplicationActive())
        return;
    // The remembered window may have closed in the meantime; a failed activation falls through to
    // the last log line.
    if (m_quietRelaunchFrontmostWindow && workspace().activateWindow(*m_quietRelaunchFrontmostWindow)) {
        qCInfo(lcSettings).noquote() << "MAC-UPDATE yield=frontmost";
        return;
    }
    // Nothing to hand the focus to: with the main windows hidden, Velor has no window to be active in.
    qCInfo(lcSettings).noquote() << "MAC-UPDATE yield=none";
}
