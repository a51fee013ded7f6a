/*
 * Drives Updater from both ends. The tests call its public methods as the app would, and call its
 * driver callbacks as the update framework would, with a scripted framework standing behind it.
 * Most tests share a Harness, which collects the framework calls, the opened URLs and the answers
 * given to each callback. A typical test sends callbacks in framework order, compares the dialog
 * phase after each one, and ends by comparing the full list of answers. That final comparison
 * shows that no callback was answered twice or forgotten. The static helpers for configuration and
 * release notes are tested from tables without a Harness.
 */
#include "core/BuildConfig.h"
#include "core/BundleInfo.h"
#include "updates/UpdateDialogView.h"
#include "updates/Updater.h"

#include "fakes/FakeTime.h"
#include "fakes/RecordingUrlOpener.h"
#include "fakes/ScriptedUpdateFramework.h"
#include "platform/preferences/Preferences.h"
#include "support/TestRegistry.h"
#include "support/UpdateFixtures.h"

#include <QtTest>

using Phase = Updater::Phase;
using Kind = Updater::Phase::Kind;

// QTest stores table columns by metatype, so the optional types must be declared before a data
// function adds such a column or QFETCH reads it back.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

// These two hold the names under which BundleInfo looks the entries up, not the feed address or
// the key material itself.
const QString kFeed = QString::fromLatin1(BundleInfo::kUpdateFeedURL);
const QString kKey = QString::fromLatin1(BundleInfo::kUpdatePublicKey);

// One updater over the scripted framework with a configured build, an in-memory preference store
// and a recording opener.
struct Harness {
    // The members are destroyed in reverse order, so the fake time, the opener, the preferences
    // and the script all outlive the updater that was built over them.
    FakeTimeScope time;
    RecordingUrlOpenerScope opener;
    // Services receives only a raw pointer to this store, so the Harness has to own it for as long
    // as the updater lives.
    std::unique_ptr<Preferences> preferences = Preferences::inMemory();
    // Shared with the factory, so a test can read the recorded calls or change startSucceeds after
    // the updater has been built.
    std::shared_ptr<ScriptedUpdateFramework::Script> script = std::make_shared<ScriptedUpdateFramework::Script>();
    // callback("x") records "x" when it is run, while reply("x") records the label with the choice
    // made, such as "found install". The order of answers is the order in which they were given.
    RecordedReplies replies;
    std::unique_ptr<Updater> updater;
    // Read through the lambda each time the updater asks, so a test can open or close the sheet in
    // the middle of a run.
    bool sheetOpen = false;

    // Passing false overrides the feed with no value while the key stays set, which is enough to
    // make the updater report itself as not configured. The overrides are placed before the
    // updater is constructed, so it cannot see the build's own values.
    explicit Harness(bool configured = true)
    {
        BundleInfo::overrideValue(kFeed, configured ? std::optional<QString>(QStringLiteral("https://updates.example/feed.xml")) : std::nullopt);
        BundleInfo::overrideValue(kKey, QStringLiteral("YpJa3gbGGJAhoi8E6t22n+E1JMvHbDI1Lev5wV2iIKc="));
        Updater::Services services;
        services.makeFramework = ScriptedUpdateFramework::factory(script);
        services.preferences = preferences.get();
        services.downloadURL = QUrl(QStringLiteral("https://velor.example/download"));
        services.hasOpenSheet = [this] { return sheetOpen; };
        updater = std::make_unique<Updater>(std::move(services));
    }
    // Overrides belong to BundleInfo, not to this object. Left in place, they would leak into
    // later tests such as thePublicKeyComesFromTheBuildAlone, which reads the real build value.
    // For the same reason two Harness objects must not overlap: the first one destroyed would
    // clear the overrides of the other.
    ~Harness() { BundleInfo::clearOverrides(); }
    // Gives the updater as the interface the framework talks to, so a test can send callbacks in
    // whatever order it needs.
    UpdateUserDriver &driver() { return *updater; }
};

} // namespace

// Slots ending in _data fill the table for the slot of the same name, which then runs once for
// each row.
class UpdaterTest : public QObject {
    Q_OBJECT

private slots:
    void configuration_data()
    {
        QTest::addColumn<std::optional<QString>>("feed");
        QTest::addColumn<std::optional<QString>>("key");
        QTest::addColumn<bool>("valid");
        const std::optional<QString> key = QStringLiteral("YpJa3gbGGJAhoi8E6t22n+E1JMvHbDI1Lev5wV2iIKc=");
        QTest::newRow("https") << std::optional<QString>(QStringLiteral("https://u.example/f.xml")) << key << true;
        // Whitespace around the feed is trimmed before the check, so a value wrapped over several
        // lines still counts.
        QTest::newRow("spaces and newlines around the feed")
            << std::optional<QString>(QStringLiteral(" \n https://u.example/f.xml \n")) << key << true;
        QTest::newRow("plain http") << std::optional<QString>(QStringLiteral("http://u.example/f.xml")) << key << false;
        // Unencrypted HTTP is accepted for a loopback host, in contrast to the row above with a
        // normal host name.
        QTest::newRow("plain http on loopback") << std::optional<QString>(QStringLiteral("http://127.0.0.1:8080/f.xml")) << key << true;
        // The scheme is matched by case, so a feed that differs from the first row only in the
        // capitals of its scheme is refused.
        QTest::newRow("HTTPS in capitals") << std::optional<QString>(QStringLiteral("HTTPS://u.example/f.xml")) << key << false;
        // The optional holds a value here, but nothing remains after trimming, and that is treated
        // like having no key.
        QTest::newRow("key empty after trimming") << std::optional<QString>(QStringLiteral("https://u.example/f.xml"))
                                                  << std::optional<QString>(QStringLiteral(" \n ")) << false;
        // A $(…) left in the key means the build never substituted it, so the configuration must
        // not count as valid.
        QTest::newRow("unexpanded build variable") << std::optional<QString>(QStringLiteral("https://u.example/f.xml"))
                                                   << std::optional<QString>(QStringLiteral("abc$(UPDATE_KEY)")) << false;
        QTest::newRow("no feed") << std::optional<QString>() << key << false;
        QTest::newRow("no key") << std::optional<QString>(QStringLiteral("https://u.example/f.xml")) << std::optional<QString>() << false;
    }
    void configuration()
    {
        QFETCH(std::optional<QString>, feed);
        QFETCH(std::optional<QString>, key);
        QFETCH(bool, valid);
        QCOMPARE(Updater::configurationIsValid(feed, key), valid);
    }

    // Whoever starts Velor cannot choose the key update archives are checked against, and a
    // build with its tests does not trust their throw-away key.
    void thePublicKeyComesFromTheBuildAlone()
    {
        const std::optional<QString> built = BundleInfo::value(kKey);
        const QString configured = QString::fromUtf8(BuildConfig::updatePublicKey);
        // An empty build setting has to appear as no value rather than as an empty string, so
        // builds without a key pass this line as well.
        QCOMPARE(built, configured.isEmpty() ? std::nullopt : std::optional<QString>(configured));
        QVERIFY(built != std::optional<QString>(UpdateFixtures::publicKey()));
        // Both variables are set so that a lookup which consulted the environment would return
        // something different from the value read before.
        qputenv("VELOR_UPDATE_PUBLIC_KEY", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
        qputenv("SUPublicEDKey", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
        // Read into a local, with the comparison after the unsets: a failing QCOMPARE returns from
        // the function at once and would otherwise leave the variables set for later tests.
        const std::optional<QString> afterwards = BundleInfo::value(kKey);
        qunsetenv("VELOR_UPDATE_PUBLIC_KEY");
        qunsetenv("SUPublicEDKey");
        QCOMPARE(afterwards, built);
        // The feed, by contrast, is configuration like the backend's address.
        qputenv("VELOR_UPDATE_FEED_URL", "https://feed.example/appcast.xml");
        // The same read-then-unset order as for the key, but here the environment value is
        // expected to win.
        const std::optional<QString> feed = BundleInfo::value(kFeed);
        qunsetenv("VELOR_UPDATE_FEED_URL");
        QCOMPARE(feed, std::optional<QString>(QStringLiteral("https://feed.example/appcast.xml")));
    }

    void notes_data()
    {
        QTest::addColumn<std::optional<QString>>("notes");
        QTest::addColumn<std::optional<QString>>("text");
        QTest::newRow("none") << std::optional<QString>() << std::optional<QString>();
        // The optional is engaged but its string is empty. The result must still be no notes, so
        // that callers have one case to handle instead of two.
        QTest::newRow("empty") << std::optional<QString>(QString()) << std::optional<QString>();
        QTest::newRow("blank") << std::optional<QString>(QStringLiteral(" \n\t ")) << std::optional<QString>();
        QTest::newRow("text is only trimmed") << std::optional<QString>(QStringLiteral("  Faster & better\n"))
                                              << std::optional<QString>(QStringLiteral("Faster & better"));
        // Without any tag the input is taken as plain text, so the entity stays as written. The
        // next row has tags, and there the same entity is decoded to "&".
        QTest::newRow("plain text keeps its markup-free symbols")
            << std::optional<QString>(QStringLiteral("  a &amp; b \n")) << std::optional<QString>(QStringLiteral("a &amp; b"));
        // Block elements end up on separate lines, while inline markup such as <b> disappears
        // without adding a break.
        QTest::newRow("HTML becomes text") << std::optional<QString>(QStringLiteral("<h2>New</h2><p>Faster &amp; <b>smaller</b></p>"))
                                           << std::optional<QString>(QStringLiteral("New\nFaster & smaller"));
        // An image leaves no text behind, so the result is no notes rather than an empty or blank
        // string.
        QTest::newRow("HTML with only an image is nothing")
            << std::optional<QString>(QStringLiteral("<img src=\"https://tracker.example/x.png\">")) << std::optional<QString>();
    }
    void notes()
    {
        QFETCH(std::optional<QString>, notes);
        QFETCH(std::optional<QString>, text);
        QCOMPARE(Updater::notesText(notes), text);
    }

    void progress_data()
    {
        QTest::addColumn<quint64>("expected");
        QTest::addColumn<QList<quint64>>("chunks");
        QTest::addColumn<std::optional<double>>("progress");
        // 50 + 50 bytes received out of 200 announced gives 0.5, so chunks are added up rather
        // than replacing each other.
        QTest::newRow("half") << quint64(200) << QList<quint64>{50, 50} << std::optional<double>(0.5);
        // 80 + 80 = 160 bytes against 100 announced would be 1.6; the value is capped at 1.0.
        QTest::newRow("more than announced") << quint64(100) << QList<quint64>{80, 80} << std::optional<double>(1.0);
        // A length of 0 gives no fraction at all, which also avoids dividing by zero.
        QTest::newRow("length 0") << quint64(0) << QList<quint64>{80} << std::optional<double>();
    }
    void progress()
    {
        QFETCH(quint64, expected);
        QFETCH(QList<quint64>, chunks);
        QFETCH(std::optional<double>, progress);
        Harness h;
        h.driver().downloadStarted(h.replies.callback(QStringLiteral("cancel")));
        // Until a length has been announced the phase carries no fraction, so the dialog cannot
        // claim any progress yet.
        QCOMPARE(h.updater->dialog(), Phase::downloading(std::nullopt));
        h.driver().expectedContentLength(expected);
        for (const quint64 chunk : chunks)
            h.driver().dataReceived(chunk);
        QCOMPARE(h.updater->dialog(), Phase::downloading(progress));
    }

    // Each row of the callback table outside the capsule flow.
    void userInitiatedCheckRunsTheDialog()
    {
        Harness h;
        h.updater->checkForUpdates();
        // The interval is set before the framework starts, and the check is requested only after
        // the start. The comparison covers the whole list, so an extra call would fail it too.
        QCOMPARE(h.script->calls, QStringList({QStringLiteral("interval 21600"), QStringLiteral("start"), QStringLiteral("check")}));
        h.driver().userInitiatedCheckStarted(h.replies.callback(QStringLiteral("cancel")));
        QCOMPARE(h.updater->dialog(), Phase::of(Kind::checking));
        // The true marks the check as started by the user, which is why the offer opens the dialog
        // straight away. backgroundFoundUpdateOpensNoDialogUntilFocused passes false.
        h.driver().updateFound(scriptedRelease(QStringLiteral("1.4"), QStringLiteral("42")), true, h.replies.reply(QStringLiteral("found")));
        QCOMPARE(h.updater->dialog(), Phase::available(QStringLiteral("1.4"), std::nullopt));
        QVERIFY(h.updater->updateAvailable());
        QCOMPARE(h.updater->availableVersion(), std::optional<QString>(QStringLiteral("1.4")));
        // Notes arrive later: the same version with notes; a second arrival changes nothing.
        h.driver().releaseNotesDownloaded("<p>Faster</p>");
        // The markup is gone because notes pass through the same conversion that the notes() table
        // tests.
        QCOMPARE(h.updater->dialog(), Phase::available(QStringLiteral("1.4"), QStringLiteral("Faster")));
        h.driver().releaseNotesDownloaded("Other");
        QCOMPARE(h.updater->dialog(), Phase::available(QStringLiteral("1.4"), QStringLiteral("Faster")));

        // "安装更新" twice: one answer.
        UpdateDialogView view;
        view.setUpdater(h.updater.get());
        QCOMPARE(view.primaryTitle(), QStringLiteral("安装更新"));
        view.primaryAction();
        // The first press used up the reply, so this one has nothing left to answer.
        view.primaryAction();
        QCOMPARE(h.replies.answers, QStringList{QStringLiteral("found install")});
        // Answering does not change the phase. The dialog keeps showing the offer until the
        // framework reports that the download has started.
        QCOMPARE(h.updater->dialog(), Phase::available(QStringLiteral("1.4"), QStringLiteral("Faster")));

        h.driver().downloadStarted(h.replies.callback(QStringLiteral("cancel download")));
        h.driver().extractionStarted();
        QCOMPARE(h.updater->dialog(), Phase::extracting(0));
        h.driver().extractionProgress(0.25);
        QCOMPARE(h.updater->dialog(), Phase::extracting(0.25));
        // Once extraction runs there is nothing left to cancel or confirm, so the view offers
        // neither button.
        QVERIFY(view.cancelTitle().isEmpty());
        QVERIFY(view.primaryTitle().isEmpty());
        h.driver().readyToInstall(h.replies.reply(QStringLiteral("ready")));
        QCOMPARE(h.updater->dialog(), Phase::of(Kind::readyToInstall));
        view.primaryAction();
        // The true says the application has already terminated, so the dialog closes and the retry
        // callback is never run.
        h.driver().installing(true, h.replies.callback(QStringLiteral("retry")));
        QVERIFY(!h.updater->dialog());
        h.driver().installedAndRelaunched(true, h.replies.callback(QStringLiteral("installed")));
        // Extraction took the download's cancel out; a terminated application needs no retry.
        QCOMPARE(h.replies.answers, QStringList({QStringLiteral("found install"), QStringLiteral("ready install"),
                                                 QStringLiteral("installed")}));
        // No sheet poll may remain scheduled, since a leftover one could run the retry after the
        // installation is done.
        QCOMPARE(h.time.scheduler.pendingCount(), 0);
    }

    void dismissDialogAnswersEachPendingCallbackOnce()
    {
        Harness h;
        h.updater->checkForUpdates();
        h.driver().userInitiatedCheckStarted(h.replies.callback(QStringLiteral("cancel")));
        h.driver().updateFound(scriptedRelease(QStringLiteral("1.4"), QStringLiteral("42")), true, h.replies.reply(QStringLiteral("found")));
        h.updater->dismissDialog();
        // The first call answered the offer and closed the dialog; the second must not produce
        // another "found dismiss".
        h.updater->dismissDialog();
        QCOMPARE(h.replies.answers, QStringList{QStringLiteral("found dismiss")});
        QVERIFY(!h.updater->dialog());

        // A running check is cancelled; no-update and errors are acknowledged.
        h.driver().userInitiatedCheckStarted(h.replies.callback(QStringLiteral("cancel")));
        h.updater->dismissDialog();
        // Besides showing the up-to-date phase, this result withdraws the 1.4 offer that was found
        // earlier.
        h.driver().noUpdateFound({}, h.replies.callback(QStringLiteral("ack none")));
        QCOMPARE(h.updater->dialog(), Phase::of(Kind::upToDate));
        QVERIFY(!h.updater->updateAvailable());
        UpdateDialogView view;
        view.setUpdater(h.updater.get());
        // In the up-to-date phase the single button acknowledges the result, which adds "ack none"
        // to the answers.
        view.primaryAction();
        h.driver().updateError(QStringLiteral("x"), h.replies.callback(QStringLiteral("ack error")));
        QCOMPARE(h.updater->dialog(), Phase::of(Kind::failed));
        h.updater->dismissDialog();
        // The four answers come from four different endings: a declined offer, a cancelled check,
        // an acknowledged result and an acknowledged error.
        QCOMPARE(h.replies.answers, QStringList({QStringLiteral("found dismiss"), QStringLiteral("cancel"),
                                                 QStringLiteral("ack none"), QStringLiteral("ack error")}));
    }

    void backgroundFoundUpdateOpensNoDialogUntilFocused()
    {
        Harness h;
        // With false the update is only remembered: it counts as available, and its reply stays
        // unanswered until the user deals with it.
        h.driver().updateFound(scriptedRelease(QStringLiteral("1.4"), QStringLiteral("42"), QStringLiteral("Notes")), false,
                               h.replies.reply(QStringLiteral("found")));
        QVERIFY(!h.updater->dialog());
        QVERIFY(h.updater->updateAvailable());
        // Brings up the remembered offer, including the notes that came with the release.
        h.driver().focusFoundUpdate();
        QCOMPARE(h.updater->dialog(), Phase::available(QStringLiteral("1.4"), QStringLiteral("Notes")));
        // Once that offer was answered, focusing it again shows nothing to answer.
        h.updater->dismissDialog();
        h.driver().focusFoundUpdate();
        QVERIFY(!h.updater->dialog());
        // Even after the framework has ended the session, focusing must not revive the old offer,
        // whose reply is already spent.
        h.driver().dismissInstallation();
        h.driver().focusFoundUpdate();
        QVERIFY(!h.updater->dialog());
        QCOMPARE(h.replies.answers, QStringList{QStringLiteral("found dismiss")});
    }

    void installingWaitsForSheetsThenRetries()
    {
        Harness h;
        h.sheetOpen = true;
        h.driver().installing(false, h.replies.callback(QStringLiteral("retry")));
        // 50 × 59 = 2950 ms have passed with the sheet still open, so the retry has to be held
        // back.
        h.time.scheduler.advance(std::chrono::milliseconds(50 * 59));
        QVERIFY(h.replies.answers.isEmpty());
        // At 50 × 60 = 3000 ms the wait gives up and retries although sheetOpen is still true, so
        // a forgotten sheet cannot block the installation forever.
        h.time.scheduler.advance(std::chrono::milliseconds(50));
        QCOMPARE(h.replies.answers, QStringList{QStringLiteral("retry")});

        h.sheetOpen = false;
        // With no sheet open the retry runs inside this call; the fake time is not advanced before
        // the answer is checked.
        h.driver().installing(false, h.replies.callback(QStringLiteral("retry at once")));
        QCOMPARE(h.replies.answers.last(), QStringLiteral("retry at once"));
    }

    void permissionAndDelegateCallbacks()
    {
        Harness h;
        std::optional<UpdateUserDriver::Permission> answer;
        // The request is answered before the call returns, without asking the user: automatic
        // checks are on and the system profile is withheld.
        h.driver().permissionRequest([&](UpdateUserDriver::Permission permission) { answer = permission; });
        QVERIFY(answer && answer->automaticChecks && !answer->sendSystemProfile);
        // This callback only records the version, so availability can change without the framework
        // showing an offer.
        h.driver().validUpdateFound(scriptedRelease(QStringLiteral("2.0"), QStringLiteral("50")));
        QCOMPARE(h.updater->availableVersion(), std::optional<QString>(QStringLiteral("2.0")));
        h.driver().didNotFindUpdate();
        QVERIFY(!h.updater->updateAvailable());
        QVERIFY(!h.updater->availableVersion());
    }

    void unconfiguredOrFailedStartOpensTheDownloadPage()
    {
        {
            // The inner block ends this Harness before the next one is built; otherwise its
            // destructor would clear the overrides the second one depends on.
            Harness h(false);
            QVERIFY(!h.updater->isConfigured());
            h.updater->checkForUpdates();
            h.updater->probeForUpdate();
            QCOMPARE(h.script->created, 0);
            // One URL after a check and a probe: the check opens the page for the user, while the
            // probe stays silent.
            QCOMPARE(h.opener.opener.opened, QList<QUrl>{QUrl(QStringLiteral("https://velor.example/download"))});
            QVERIFY(h.updater->statusText() != QStringLiteral("自动检查更新已启用。"));
        }
        Harness h;
        h.script->startSucceeds = false;
        h.updater->checkForUpdates();
        QCOMPARE(h.opener.opener.opened.size(), 1);
        h.script->startSucceeds = true;
        h.updater->checkForUpdates();
        // A failed start is not kept. The second check builds a new framework, so one failure does
        // not disable updates for the rest of the run.
        QCOMPARE(h.script->created, 2);
        QCOMPARE(h.script->calls.last(), QStringLiteral("check"));
        // Still the single page from the failed attempt, so a check that reaches the framework
        // does not open the browser.
        QCOMPARE(h.opener.opener.opened.size(), 1);
        h.updater->probeForUpdate();
        QCOMPARE(h.script->calls.last(), QStringLiteral("probe"));
        QCOMPARE(h.updater->statusText(), QStringLiteral("自动检查更新已启用。"));
    }

    void dialogRowsForEachPhase_data()
    {
        // Stored as an int so that -1 can stand for having no phase, which has no Kind of its own.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("primary");
        QTest::addColumn<bool>("progress");
        QTest::newRow("no phase") << -1 << QStringLiteral("检查更新") << QString() << QString() << false;
        QTest::newRow("checking") << int(Kind::checking) << QStringLiteral("检查更新") << QStringLiteral("取消") << QString() << true;
        QTest::newRow("available") << int(Kind::available) << QStringLiteral("Velor 1.4 可以更新了") << QStringLiteral("稍后")
                                   << QStringLiteral("安装更新") << false;
        QTest::newRow("downloading") << int(Kind::downloading) << QStringLiteral("正在下载更新…") << QStringLiteral("取消") << QString() << true;
        QTest::newRow("extracting") << int(Kind::extracting) << QStringLiteral("准备安装…") << QString() << QString() << true;
        QTest::newRow("ready") << int(Kind::readyToInstall) << QStringLiteral("即将重启以完成更新") << QStringLiteral("稍后")
                               << QStringLiteral("安装更新") << false;
        QTest::newRow("up to date") << int(Kind::upToDate) << QStringLiteral("已是最新版本") << QString() << QStringLiteral("知道了") << false;
        QTest::newRow("failed") << int(Kind::failed) << QStringLiteral("检查失败") << QString() << QStringLiteral("知道了") << false;
    }
    void dialogRowsForEachPhase()
    {
        QFETCH(int, kind);
        QFETCH(QString, title);
        QFETCH(QString, cancel);
        QFETCH(QString, primary);
        QFETCH(bool, progress);
        Harness h;
        switch (kind) {
        case int(Kind::checking):
            // The callbacks are passed empty in this switch because the test only reads the view
            // and never presses a button.
            h.driver().userInitiatedCheckStarted({});
            break;
        case int(Kind::available):
            // The version has to stay 1.4, since the expected title for this row contains it.
            h.driver().updateFound(scriptedRelease(QStringLiteral("1.4"), QStringLiteral("42")), true, {});
            break;
        case int(Kind::downloading):
            h.driver().downloadStarted({});
            break;
        case int(Kind::extracting):
            h.driver().extractionStarted();
            break;
        case int(Kind::readyToInstall):
            h.driver().readyToInstall({});
            break;
        case int(Kind::upToDate):
            h.driver().noUpdateFound({}, {});
            break;
        case int(Kind::failed):
            h.driver().updateError({}, {});
            break;
        // Row -1 sends no callback, which leaves the updater without a phase.
        default:
            break;
        }
        UpdateDialogView view;
        view.setUpdater(h.updater.get());
        QCOMPARE(view.title(), title);
        QCOMPARE(view.cancelTitle(), cancel);
        QCOMPARE(view.primaryTitle(), primary);
        QCOMPARE(view.showsProgress(), progress);
        // Detail text is expected exactly for the up-to-date and failed phases, and for failed
        // even though the error message passed above is empty.
        QCOMPARE(view.detail().isEmpty(), kind != int(Kind::upToDate) && kind != int(Kind::failed));
    }
};

VELOR_TEST(UpdaterTest)
#include "UpdaterTest.moc"
