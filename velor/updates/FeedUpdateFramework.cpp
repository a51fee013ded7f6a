/*
 * Runs an update from feed check to relaunch and reports each step to an UpdateUserDriver.
 * beginCheck() opens a numbered session and runCheck() fetches the feed; an accepted offer goes
 * through choose() to runDownload(), which downloads, verifies and unpacks, then through install()
 * to relaunch(). m_stage says which step is active and m_session which run owns it. Coroutines and
 * driver callbacks keep the number they began with and stop once endSession() or a new check has
 * raised it. Errors the user should see go through fail(), which waits for an acknowledgement
 * before the session ends.
 */
#include "updates/FeedUpdateFramework.h"

#include "app/LinkOpener.h"
#include "core/Async.h"
#include "core/Background.h"
#include "core/Log.h"
#include "core/VelorError.h"
#include "network/FileDownload.h"
#include "updates/UpdateArchive.h"

#include "platform/files/PrivateTemp.h"
#include "platform/preferences/Preferences.h"
#include "platform/time/Clock.h"
#include "platform/updates/UpdateFeed.h"
#include "platform/updates/UpdateSignature.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace {

// Progress reports at most this often (30 a second).
constexpr std::chrono::nanoseconds kProgressInterval = std::chrono::nanoseconds(1'000'000'000 / 30);
constexpr std::chrono::seconds kFeedTimeout{60};
constexpr qint64 kMaxNotesBytes = 1'048'576;

// The body of a small document (the feed, release notes), through the file download so the same
// rules hold: no cache, no cookies, no redirect from https to http, a size limit.
QCoro::Task<QByteArray> fetchDocument(QUrl url, qint64 maxBytes, QString folder, CancelToken cancel)
{
    FileDownload::Options options;
    options.folder = folder;
    options.prefix = QStringLiteral("update-feed-");
    options.suffix = QStringLiteral(".download");
    options.timeout = kFeedTimeout;
    options.maxBytes = maxBytes;
    options.cancel = cancel;
    // A failed or cancelled download throws out of this coroutine, and an unreadable file is
    // turned into an exception too, so callers handle a single error path.
    const TemporaryFileGuard file(co_await FileDownload::get(url, options));
    QFile body(file.path());
    if (!body.open(QIODevice::ReadOnly))
        throw std::runtime_error(body.errorString().toStdString());
    co_return body.readAll();
}

QString describe(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

FeedUpdateFramework::FeedUpdateFramework(UpdateUserDriver &driver, Configuration configuration, QObject *parent)
    : QObject(parent), m_driver(driver), m_config(std::move(configuration)), m_installation(m_config.installationRoot)
{
    // Empty settings get their defaults once here, so the rest of the class uses both fields
    // without checking.
    if (m_config.architecture.isEmpty())
        m_config.architecture = UpdateFeed::currentArchitecture();
    if (m_config.downloadFolder.isEmpty())
        m_config.downloadFolder = PrivateTemp::folder();
}

FeedUpdateFramework::~FeedUpdateFramework()
{
    // Cancelling does not wait for the coroutines. One that resumes later finds its QPointer null
    // and must return before it touches a member.
    m_automaticCheck.cancel();
    if (m_cancel)
        m_cancel->cancel();
}

Preferences &FeedUpdateFramework::preferences() const
{
    return m_config.preferences ? *m_config.preferences : Preferences::standard();
}

bool FeedUpdateFramework::isPerUserInstallation() const
{
    return m_installation.isPerUserInstallation(m_config.executablePath);
}

void FeedUpdateFramework::setAutomaticCheckInterval(std::chrono::seconds interval)
{
    // Shorter intervals are raised to a minute: 5 s becomes 60 s. Once started, the pending timer
    // is replaced so that the new interval takes effect now.
    m_interval = std::max(interval, std::chrono::seconds(60));
    if (m_started)
        scheduleAutomaticCheck();
}

bool FeedUpdateFramework::start(QString *error)
{
    if (m_started)
        return true;
    // Refused before m_started is set, so the check methods stay without effect and start() may be
    // called again.
    if (!UpdateFeed::isAllowedURL(m_config.feedURL) || m_config.publicKey.size() != 32) {
        if (error)
            *error = QStringLiteral("no usable feed URL or public key");
        return false;
    }
    m_started = true;
    // Earlier versions no longer needed, once this one runs.
    if (isPerUserInstallation()) {
        const QStringList removed = m_installation.pruneVersions();
        if (!removed.isEmpty())
            qCInfo(lcSettings).noquote() << "MAC-UPDATE pruned=" + removed.join(QLatin1Char(','));
    }
    QPointer<FeedUpdateFramework> self(this);
    // The answer may come later than this call. The shared flag makes all copies of the callback
    // count as one, so only the first answer is applied.
    m_driver.permissionRequest([self, used = std::make_shared<bool>(false)](UpdateUserDriver::Permission permission) {
        if (*used || !self)
            return;
        *used = true;
        self->m_automaticChecks = permission.automaticChecks;
        self->scheduleAutomaticCheck();
    });
    return true;
}

void FeedUpdateFramework::scheduleAutomaticCheck()
{
    m_automaticCheck.cancel();
    if (!m_automaticChecks)
        return;
    const qint64 intervalMs = std::chrono::duration_cast<std::chrono::milliseconds>(m_interval).count();
    // Never checked: the launch's own probe counts as the first check.
    qint64 dueIn = intervalMs;
    // With an interval of 3600 s, a check 600 s ago leaves 3000 s to wait, and one 5000 s ago
    // gives 0. The stored time is in seconds, the calculation in milliseconds.
    if (const auto last = preferences().numberValue(kLastCheckTimeKey)) {
        const qint64 elapsed = Clock::shared().nowMs() - qint64(*last * 1000.0);
        // A last check in the future (the clock was set back) counts as just now.
        dueIn = std::clamp<qint64>(intervalMs - std::max<qint64>(elapsed, 0), 0, intervalMs);
    }
    m_automaticCheck = Scheduler::shared().after(std::chrono::milliseconds(dueIn), this, [this] {
        checkForUpdatesInBackground();
        scheduleAutomaticCheck();
    });
}

UpdateUserDriver::Callback FeedUpdateFramework::sessionCallback(std::function<void()> action)
{
    QPointer<FeedUpdateFramework> self(this);
    // The session number is captured when the callback is made, not when it is called: a button
    // created in session 7 does nothing once m_session is 8. The flag is shared by all copies and
    // set before the action, so a second call from inside the action is ignored as well.
    return [self, session = m_session, action = std::move(action), used = std::make_shared<bool>(false)] {
        if (*used || !self || !self->isCurrent(session))
            return;
        *used = true;
        action();
    };
}

UpdateUserDriver::Reply FeedUpdateFramework::sessionReply(std::function<void(UpdateChoice)> action)
{
    QPointer<FeedUpdateFramework> self(this);
    // Same rules as sessionCallback(), with the user's choice passed on.
    return [self, session = m_session, action = std::move(action), used = std::make_shared<bool>(false)](UpdateChoice choice) {
        if (*used || !self || !self->isCurrent(session))
            return;
        *used = true;
        action(choice);
    };
}

void FeedUpdateFramework::checkForUpdates()
{
    if (!m_started)
        return;
    switch (m_stage) {
    case Stage::idle:
        beginCheck(Kind::user);
        return;
    case Stage::checking:
        // A check nobody watched becomes the user's.
        if (m_kind != Kind::user) {
            // The fetch already running is kept. runCheck() reads m_kind only after it, so the
            // result is reported as if the user had begun the check.
            m_kind = Kind::user;
            m_driver.userInitiatedCheckStarted(sessionCallback([this] { endSession(); }));
        }
        return;
    default:
        // From the offer onwards, including a shown error, a second request starts nothing new.
        m_driver.focusFoundUpdate();
        return;
    }
}

void FeedUpdateFramework::checkForUpdateInformation()
{
    if (m_started && m_stage == Stage::idle)
        beginCheck(Kind::probe);
}

void FeedUpdateFramework::checkForUpdatesInBackground()
{
    if (m_started && m_stage == Stage::idle)
        beginCheck(Kind::background);
}

void FeedUpdateFramework::beginCheck(Kind kind)
{
    // Raised first because the callbacks made below capture the number; whatever an earlier
    // session left behind is stale from here on.
    ++m_session;
    m_stage = Stage::checking;
    m_kind = kind;
    m_item.reset();
    m_cancel = std::make_unique<CancelSource>();
    if (kind == Kind::user)
        m_driver.userInitiatedCheckStarted(sessionCallback([this] { endSession(); }));
    Async::spawn(runCheck(kind, m_session), "updateCheck");
}

QCoro::Task<> FeedUpdateFramework::runCheck(Kind, quint64 session)
{
    QPointer<FeedUpdateFramework> self(this);
    const CancelToken cancel = m_cancel->token();
    std::optional<UpdateItem> item;
    QString error;
    bool failed = false;
    try {
        const QByteArray document = co_await fetchDocument(m_config.feedURL, UpdateFeed::kMaxBytes, m_config.downloadFolder, cancel);
        item = UpdateFeed::newestUpdate(document, m_config.runningBuild, m_config.architecture, &error);
        // No item and no error text means the feed was read but offers nothing newer; only an
        // error text makes the check a failure.
        failed = !item && !error.isEmpty();
    } catch (const CancelledError &) {
        // Cancellation comes from endSession() or the destructor, so there is no stage to reset
        // and nobody to tell.
        co_return;
    } catch (const std::exception &thrown) {
        failed = true;
        error = describe(thrown);
    }
    if (!self || !isCurrent(session))
        co_return;
    // Stamped for failed checks too, so that a broken feed is not asked again before the interval
    // has passed. A cancelled check has returned above and leaves the old time.
    preferences().setValue(kLastCheckTimeKey, PreferenceValue(Clock::shared().nowSecondsSince1970()));
    const Kind kind = m_kind; // the user may have taken the check over meanwhile
    if (failed) {
        qCWarning(lcSettings).noquote() << "MAC-UPDATE check=failed reason=" + error;
        if (kind == Kind::user)
            fail(error);
        else
            m_stage = Stage::idle; // nobody is watching: the next check tries again
        co_return;
    }
    if (!item) {
        qCInfo(lcSettings).noquote() << "MAC-UPDATE check=none";
        m_driver.didNotFindUpdate();
        // The driver can end the session from inside the call. The stage then no longer belongs to
        // this check and must not be overwritten.
        if (!isCurrent(session))
            co_return;
        if (kind == Kind::user) {
            // The notice occupies the stage until it is acknowledged, which keeps probes and
            // background checks from starting beneath it.
            m_stage = Stage::failed;
            m_driver.noUpdateFound(QStringLiteral("no newer version"), sessionCallback([this] { endSession(); }));
        } else {
            m_stage = Stage::idle;
        }
        co_return;
    }
    qCInfo(lcSettings).noquote() << "MAC-UPDATE check=found build=" + item->build;
    m_driver.validUpdateFound(*item);
    if (!isCurrent(session))
        co_return;
    // A probe only announces the update. It keeps no item and frees the stage, so a later check
    // fetches the feed anew.
    if (kind == Kind::probe) {
        m_stage = Stage::idle;
        co_return;
    }
    // Item and stage are set before the offer because the reply may arrive inside updateFound(),
    // and choose() needs both. The stage test below then skips the notes if the choice has already
    // been made.
    m_item = item;
    m_stage = Stage::awaitingChoice;
    m_driver.updateFound(*item, kind == Kind::user, sessionReply([this](UpdateChoice choice) { choose(choice); }));
    if (self && isCurrent(session) && m_stage == Stage::awaitingChoice && item->notes.trimmed().isEmpty() && !item->notesURL.isEmpty())
        co_await fetchReleaseNotes(item->notesURL, session);
}

// Notes are an extra to the offer: a failure is reported but leaves the choice open. Notes
// arriving after the user has chosen are dropped, since the stage is no longer awaitingChoice.
QCoro::Task<> FeedUpdateFramework::fetchReleaseNotes(QUrl url, quint64 session)
{
    QPointer<FeedUpdateFramework> self(this);
    try {
        const QByteArray notes = co_await fetchDocument(url, kMaxNotesBytes, m_config.downloadFolder, m_cancel->token());
        if (self && isCurrent(session) && m_stage == Stage::awaitingChoice)
            m_driver.releaseNotesDownloaded(notes);
    } catch (const CancelledError &) {
    } catch (const std::exception &error) {
        if (self && isCurrent(session) && m_stage == Stage::awaitingChoice)
            m_driver.releaseNotesFailed(describe(error));
    }
}

void FeedUpdateFramework::choose(UpdateChoice choice)
{
    // Any choice other than dismiss goes on towards installing.
    if (choice == UpdateChoice::dismiss || !m_item) {
        endSession();
        return;
    }
    if (!isPerUserInstallation()) {
        // Nothing here may be written: the user downloads the new version from the web site.
        qCInfo(lcSettings).noquote() << "MAC-UPDATE install=download-page";
        LinkOpener::shared().open(m_config.downloadPage, QStringLiteral("updates"));
        endSession();
        return;
    }
    m_stage = Stage::downloading;
    Async::spawn(runDownload(*m_item, m_session), "updateDownload");
}

QCoro::Task<> FeedUpdateFramework::runDownload(UpdateItem item, quint64 session)
{
    QPointer<FeedUpdateFramework> self(this);
    // Must be the source stored in m_cancel, because endSession() and the destructor cancel
    // through that member.
    m_cancel = std::make_unique<CancelSource>();
    const CancelToken cancel = m_cancel->token();
    m_driver.downloadStarted(sessionCallback([this] { endSession(); }));
    if (!self || !isCurrent(session))
        co_return;

    struct Progress {
        qint64 reported = 0;
        qint64 pending = 0;
        // One interval below zero, so the first report passes the time check even at uptime 0.
        std::chrono::nanoseconds lastReport{-kProgressInterval};
        bool lengthSent = false;
    };
    auto progress = std::make_shared<Progress>();
    // The driver gets increments, not totals. Clearing the pending count makes a second flush
    // without new data send nothing.
    const auto flush = [this, progress] {
        if (progress->pending > 0) {
            m_driver.dataReceived(quint64(progress->pending));
            progress->reported += progress->pending;
            progress->pending = 0;
        }
    };
    FileDownload::Options options;
    options.folder = m_config.downloadFolder;
    options.prefix = QStringLiteral("update-");
    options.suffix = QStringLiteral(".zip");
    // Never more than the feed announced.
    options.maxBytes = item.archiveLength;
    options.cancel = cancel;
    options.progress = [this, self, session, progress, flush, announced = item.archiveLength](qint64 received, qint64 total) {
        if (!self || !isCurrent(session))
            return;
        if (!progress->lengthSent) {
            progress->lengthSent = true;
            // Sent once, ahead of any data; the feed's length stands in when the server gives
            // none.
            m_driver.expectedContentLength(quint64(total > 0 ? total : announced));
        }
        // Recomputed from the running total, so reports held back by the interval lose nothing:
        // with 1000 bytes reported, a call at 2500 leaves 1500 pending and the next at 4000 makes
        // it 3000.
        progress->pending = received - progress->reported;
        const std::chrono::nanoseconds now = Clock::shared().uptime();
        if (now - progress->lastReport >= kProgressInterval) {
            progress->lastReport = now;
            flush();
        }
    };
    TemporaryFileGuard archive;
    try {
        archive = TemporaryFileGuard(co_await FileDownload::get(item.archiveURL, options));
    } catch (const CancelledError &) {
        co_return;
    } catch (const std::exception &error) {
        if (self && isCurrent(session))
            fail(QStringLiteral("download failed: ") + describe(error));
        co_return;
    }
    if (!self || !isCurrent(session))
        co_return;
    // Sends the last bytes that the interval still held back.
    flush();
    // The limit given to the download only caps the size; this catches an archive that is too
    // short.
    if (QFileInfo(archive.path()).size() != item.archiveLength) {
        fail(QStringLiteral("the archive is not as long as the feed announced"));
        co_return;
    }

    // The signature before anything of the archive is opened.
    const QString path = archive.path();
    const QByteArray signature = item.signature;
    const QByteArray key = m_config.publicKey;
    QString verifyError;
    // Kept apart from the message, so an exception with an empty text still counts as not
    // verified.
    bool verified = false;
    try {
        // Runs off the GUI thread on copies and touches no member, so the framework may go away
        // meanwhile. An empty string stands for success.
        verifyError = co_await Background::run([path, signature, key] {
                          QString error;
                          return UpdateSignature::verifyFile(path, signature, key, &error) ? QString() : error;
                      }).value();
        verified = verifyError.isEmpty();
    } catch (const std::exception &error) {
        verifyError = describe(error);
    }
    if (!self || !isCurrent(session))
        co_return;
    if (!verified) {
        qCWarning(lcSettings).noquote() << "MAC-UPDATE verify=failed build=" + item.build;
        fail(verifyError);
        co_return;
    }
    qCInfo(lcSettings).noquote() << "MAC-UPDATE verify=ok build=" + item.build;

    m_stage = Stage::extracting;
    m_driver.extractionStarted();
    if (!self || !isCurrent(session))
        co_return;
    // The new version is unpacked into its own folder beside the running one; nothing uses it
    // until install() switches to it.
    const QString destination = m_installation.versionFolder(item.build);
    QString unpackError;
    try {
        QDir().mkpath(m_installation.versionsFolder());
        unpackError = co_await Background::run([path, destination, self, session] {
                          try {
                              // Progress arrives on the worker thread, so the members are read
                              // only after posting to the GUI thread. A value delivered after
                              // unpacking has ended fails the stage test and is dropped.
                              UpdateArchive::unpack(path, destination, UpdateInstallation::kExecutable, [self, session](double value) {
                                  Async::postToGuiThread([self, session, value] {
                                      if (self && self->isCurrent(session) && self->m_stage == Stage::extracting)
                                          self->m_driver.extractionProgress(value);
                                  });
                              });
                              return QString();
                          } catch (const std::exception &error) {
                              // Carried back as text, so unpacking errors and success share one
                              // return value, empty for success.
                              return QString::fromUtf8(error.what());
                          }
                      }).value();
    } catch (const std::exception &error) {
        unpackError = describe(error);
    }
    if (!self)
        co_return;
    if (!isCurrent(session)) {
        // Cancelled while unpacking: the unpacked version is not wanted.
        if (unpackError.isEmpty())
            QDir(destination).removeRecursively();
        co_return;
    }
    if (!unpackError.isEmpty()) {
        qCWarning(lcSettings).noquote() << "MAC-UPDATE unpack=failed build=" + item.build;
        fail(unpackError);
        co_return;
    }
    // Set before the driver is asked, because fail() removes the unpacked folder only in this
    // stage.
    m_stage = Stage::awaitingInstall;
    // Any answer but install discards the unpacked version, so taking the update later means
    // downloading it again.
    m_driver.readyToInstall(sessionReply([this](UpdateChoice choice) {
        if (choice == UpdateChoice::install) {
            install();
            return;
        }
        if (m_item)
            QDir(m_installation.versionFolder(m_item->build)).removeRecursively();
        endSession();
    }));
}

void FeedUpdateFramework::install()
{
    const QString running = m_installation.runningVersion(m_config.executablePath);
    QString error;
    // The stage changes only after a successful switch. Until then a failure lets fail() delete
    // the unpacked folder; afterwards that folder is the current version and has to stay.
    if (!m_item || !m_installation.switchCurrent(m_item->build, running, &error)) {
        fail(error);
        return;
    }
    qCInfo(lcSettings).noquote() << "MAC-UPDATE installed build=" + m_item->build;
    m_stage = Stage::installing;
    // The relaunch waits for the driver to call back, and the session check in the callback still
    // applies.
    m_driver.installing(false, sessionCallback([this] { relaunch(); }));
}

void FeedUpdateFramework::relaunch()
{
    const QString program = m_installation.versionFolder(m_item->build) + QLatin1Char('/') + UpdateInstallation::kExecutable;
    // The new process gets this one's ID so that ApplicationUpdater::awaitPreviousVersion() can
    // wait for it to end. That function looks only at the front of the arguments, so the pair has
    // to come first.
    const auto pid = UpdateInstallation::startDetached(program, {kAfterUpdateArgument, QString::number(m_config.processIdentifier)});
    if (!pid) {
        fail(QStringLiteral("cannot start the new version"));
        return;
    }
    qCInfo(lcSettings).noquote() << "MAC-UPDATE relaunched build=" + m_item->build + " pid=" + QString::number(*pid);
    m_driver.installedAndRelaunched(true, [] {});
    // Quitting comes last and only after the new process has started; if the start fails, this
    // version keeps running and shows the error.
    if (m_config.quit)
        m_config.quit();
}

void FeedUpdateFramework::fail(const QString &error)
{
    // An unpacked version that never became current is not kept.
    if (m_item && m_stage == Stage::awaitingInstall)
        QDir(m_installation.versionFolder(m_item->build)).removeRecursively();
    // Overwritten only after the test above, which needs the stage in which the failure happened.
    m_stage = Stage::failed;
    // The session stays open while the error is shown; the acknowledgement returns the stage to
    // idle.
    m_driver.updateError(error, sessionCallback([this] { endSession(); }));
}

void FeedUpdateFramework::endSession()
{
    // Raised before cancelling, so a coroutine that the cancellation wakes already finds its
    // session out of date and leaves the new state alone.
    ++m_session;
    if (m_cancel)
        m_cancel->cancel();
    m_stage = Stage::idle;
    m_item.reset();
    // Called last, when stage and item are reset, so a check begun from inside this call finds the
    // framework idle.
    m_driver.dismissInstallation();
}
