// The clipboard library's sync passes against the loopback fake backend (its stateful
// me/clipboard): the queue pushed one change per POST, oldest first, and the last answer cached;
// a failed push kept and sent again; an answer held across a reset dropped; a GET for an empty
// queue; the request's headers and body; a removal leaving the list at once; what items() shows;
// and a new scope discarding the old owner's queue.

#include "ClipboardFixture.h"

#include "backend/BackendClient.h"

#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace std::chrono_literals;
using namespace TestHelpers;

namespace {

// A body that does not parse, or is not a JSON object, comes back as an empty object, so a bad
// request shows up as failed field comparisons.
QJsonObject bodyOf(const FakeBackend::Request &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// Wraps the list the way the fake backend takes a scripted reply: what stands under "json" is the
// answer's body, here {"items": [...]}. The order given is kept, so a test decides in which order
// the server lists its records.
Json::Value itemsAnswer(const QList<ClipboardCloud::Item> &items)
{
    Json::Value list = Json::Value::array();
    for (const ClipboardCloud::Item &item : items)
        list.push_back({{"id", item.id.toStdString()}, {"text", item.text.toStdString()}, {"at", item.at}});
    return {{"json", {{"items", list}}}};
}

// The id is the hash of the text, as it is in a queued copy, so the same text gives the same id on
// both sides.
ClipboardCloud::Item item(const QString &text, qint64 at)
{
    return {ClipboardCloud::sha256Hex(text), text, at};
}

} // namespace

// Every test builds its own ClipboardFixture and the class has no members, so a queue, a grant or
// a scripted answer does not reach the next test.
class ClipboardSyncPassTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A skip raised here skips the whole class. The probe only finds out whether a backend can be
    // started, and it is gone when this returns.
    void initTestCase()
    {
        FakeBackend probe;
        if (!probe.isRunning())
            QSKIP("CLIPBOARD SYNC TEST SKIPPED: the fake backend did not start (python3 with aiohttp)");
    }

    // The queue is written straight into the preferences instead of being made with copy(), so no
    // pass starts before all three changes are in place.
    void threeQueuedChangesThreePostsInOrder()
    {
        ClipboardFixture f(true);
        const QString owner = f.owner();
        // A queue an earlier run could not send.
        const qint64 now = f.time.clock.nowMs();
        // The times are 3, 2 and 1 seconds before now, in the same order as the array. That lets
        // the checks tell apart sending oldest first and listing newest first.
        const QList<ClipboardCloud::Change> queued{
            {QStringLiteral("copy"), now - 3000, QStringLiteral("first"), ClipboardCloud::sha256Hex(QStringLiteral("first"))},
            {QStringLiteral("copy"), now - 2000, QStringLiteral("second"), ClipboardCloud::sha256Hex(QStringLiteral("second"))},
            {QStringLiteral("copy"), now - 1000, QStringLiteral("third"), ClipboardCloud::sha256Hex(QStringLiteral("third"))},
        };
        // The stored queue is a JSON array of encoded changes under a key that ends in the owner.
        // The POST bodies are later compared with these same encoded bytes.
        f.defaults->setValue(ClipboardCloud::kPendingKeyPrefix + owner,
                             "[" + queued[0].encoded() + "," + queued[1].encoded() + "," + queued[2].encoded() + "]");
        // Created before the pass starts, so that it counts every change notice the pass posts.
        NotificationRecorder changes(ClipboardCloud::kChangedNotification);
        f.cloud->requestSync();
        QVERIFY(f.settled());
        const QList<FakeBackend::Request> requests = f.clipboardRequests();
        QCOMPARE(requests.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(requests[i].method, QStringLiteral("POST"));
            QCOMPARE(requests[i].body, queued[i].encoded());
        }
        // The list of the last answer: the server's, newest first.
        QCOMPARE(f.itemTexts(), (QStringList{QStringLiteral("third"), QStringLiteral("second"), QStringLiteral("first")}));
        // Three answers arrive but one notice is posted, because the list is replaced once per
        // pass and not once per POST.
        QCOMPARE(changes.count(), 1);
        // A drained queue stays behind as an empty array; the key itself is removed only when a
        // scope is discarded.
        QCOMPARE(f.defaults->dataValue(ClipboardCloud::kPendingKeyPrefix + owner), std::optional<QByteArray>("[]"));
    }

    // The copied text has leading spaces and a trailing newline, so trimming it anywhere on the
    // way would change both the text and the id.
    void requestHeadersAndBody()
    {
        ClipboardFixture f(true);
        f.copy(QStringLiteral("  copied words\n"));
        QVERIFY(f.settled());
        const QList<FakeBackend::Request> requests = f.clipboardRequests();
        QCOMPARE(requests.size(), 1);
        const FakeBackend::Request &post = requests.first();
        QCOMPARE(post.method, QStringLiteral("POST"));
        QCOMPARE(post.headers.value(QStringLiteral("authorization")), QStringLiteral("Bearer token-a"));
        // For the device id and name only their presence is checked; the client header must match
        // exactly.
        QVERIFY(!post.headers.value(QStringLiteral("x-velor-device")).isEmpty());
        QVERIFY(!post.headers.value(QStringLiteral("x-velor-device-name")).isEmpty());
        QCOMPARE(post.headers.value(QStringLiteral("x-velor-client")), BackendClient::clientHeaderValue());
        QCOMPARE(post.headers.value(QStringLiteral("content-type")), QStringLiteral("application/json"));
        // One object, not an array: the text untrimmed and its SHA-256 as the id.
        QVERIFY(post.json && post.json->is_object());
        const QJsonObject body = bodyOf(post);
        QCOMPARE(body.value(QStringLiteral("op")).toString(), QStringLiteral("copy"));
        QCOMPARE(body.value(QStringLiteral("text")).toString(), QStringLiteral("  copied words\n"));
        QCOMPARE(body.value(QStringLiteral("id")).toString(), ClipboardCloud::sha256Hex(QStringLiteral("  copied words\n")));
        // The fixture's clock moves only when a test advances it, so the time of the copy can be
        // compared to the millisecond.
        QCOMPARE(body.value(QStringLiteral("at")).toInteger(), f.time.clock.nowMs());
    }

    // Only one 500 is scripted. Once it is used up the fake backend answers from its own state, so
    // the second pass succeeds without further setup.
    void serverErrorKeepsTheQueue()
    {
        ClipboardFixture f(true);
        f.backend->script(QStringLiteral("POST"), QStringLiteral("/me/clipboard"), Json::Value::array({{{"status", 500}}}));
        f.copy(QStringLiteral("alpha"));
        QVERIFY(QTest::qWaitFor([&] { return !f.cloud->isSyncing(); }, 30'000));
        QCOMPARE(f.clipboardRequests().size(), 1);
        QCOMPARE(f.pendingTexts(), QStringList{QStringLiteral("copy:alpha")});
        // A queued copy is not shown until the server has accepted it: the list comes from the
        // cached answer, not from the queue.
        QVERIFY(f.itemTexts().isEmpty());
        // The next pass sends the same change again.
        f.cloud->requestSync();
        QVERIFY(f.settled());
        const QList<FakeBackend::Request> requests = f.clipboardRequests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[1].body, requests[0].body);
        QCOMPARE(f.itemTexts(), QStringList{QStringLiteral("alpha")});
    }

    // The order matters: the GET must be in flight, then comes the reset, then a new grant, and
    // only then the answer.
    void answerHeldAcrossAResetIsDropped()
    {
        ClipboardFixture f(true);
        // The record is dated now, so if the late answer were stored, the age window would not
        // hide it from the last checks.
        f.backend->script(QStringLiteral("GET"), QStringLiteral("/me/clipboard"),
                          Json::Value::array({{{"hold", "answer"},
                                               {"json", {{"items", Json::Value::array({{{"id", "x"}, {"text", "someone's"}, {"at", f.time.clock.nowMs()}}})}}}}}));
        (void)f.owner();
        f.cloud->requestSync();
        // Resetting before the request has reached the backend would leave no late answer to drop.
        QVERIFY(QTest::qWaitFor([&] { return f.clipboardRequests().size() == 1; }, 30'000));
        f.cloud->reset();
        QVERIFY(f.cloud->activeGrant()); // a new grant before the answer arrives
        f.backend->release(QStringLiteral("answer"));
        QVERIFY(QTest::qWaitFor([&] { return !f.cloud->isSyncing(); }, 30'000));
        // A grant is active again here, so an empty list means that the answer was dropped and not
        // that the library is switched off.
        QVERIFY(f.cloud->items().isEmpty());
        // Neither the reset nor the new grant started another pass.
        QCOMPARE(f.clipboardRequests().size(), 1);
    }

    // With nothing to push, the pass still has to fetch the list. The two records are 10 and 20 ms
    // old and are shown in the server's order.
    void emptyQueueSendsOneGet()
    {
        ClipboardFixture f(true);
        const qint64 now = f.time.clock.nowMs();
        f.backend->respond(QStringLiteral("GET"), QStringLiteral("/me/clipboard"),
                           itemsAnswer({item(QStringLiteral("b"), now - 10), item(QStringLiteral("a"), now - 20)}));
        (void)f.owner();
        f.cloud->requestSync();
        QVERIFY(QTest::qWaitFor([&] { return !f.cloud->isSyncing(); }, 30'000));
        const QList<FakeBackend::Request> requests = f.clipboardRequests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().method, QStringLiteral("GET"));
        QVERIFY(requests.first().body.isEmpty());
        QCOMPARE(f.itemTexts(), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    }

    // However many requests come in while a pass runs, they are remembered as one: the first pass
    // plus one more makes 2 GETs, not 3.
    void requestsDuringAPassMakeOneMorePass()
    {
        ClipboardFixture f(true);
        // Holding the first answer keeps the pass running while the two further requests are made.
        // The second GET is not scripted and gets the backend's own list.
        f.backend->script(QStringLiteral("GET"), QStringLiteral("/me/clipboard"),
                          Json::Value::array({{{"hold", "first"}, {"json", {{"items", Json::Value::array()}}}}}));
        (void)f.owner();
        f.cloud->requestSync();
        QVERIFY(QTest::qWaitFor([&] { return f.clipboardRequests().size() == 1; }, 30'000));
        f.cloud->requestSync();
        f.cloud->requestSync();
        f.backend->release(QStringLiteral("first"));
        QVERIFY(QTest::qWaitFor([&] { return !f.cloud->isSyncing(); }, 30'000));
        QCOMPARE(f.clipboardRequests().size(), 2);
    }

    // The record goes from the shown list when the removal is queued, while the change itself
    // stays queued until the server has answered.
    void removalLeavesTheListAtOnce()
    {
        ClipboardFixture f(true);
        f.copy(QStringLiteral("alpha"));
        // One second apart, the two copies have different times, so newest first has just one
        // possible order.
        f.time.advance(1s);
        f.copy(QStringLiteral("beta"));
        QVERIFY(f.settled());
        QCOMPARE(f.itemTexts(), (QStringList{QStringLiteral("beta"), QStringLiteral("alpha")}));
        // The held answer leaves a span of time in which the state before the server's reply can
        // be examined.
        f.backend->script(QStringLiteral("POST"), QStringLiteral("/me/clipboard"),
                          Json::Value::array({{{"hold", "removal"}, {"json", {{"items", Json::Value::array()}}}}}));
        // The call takes the record's text, while the queued change names the record by the hash
        // of that text.
        f.cloud->remove(QStringLiteral("alpha"));
        // Before the server answers.
        QCOMPARE(f.itemTexts(), QStringList{QStringLiteral("beta")});
        QCOMPARE(f.pendingTexts(), QStringList{QStringLiteral("remove:") + ClipboardCloud::sha256Hex(QStringLiteral("alpha"))});
        f.backend->release(QStringLiteral("removal"));
        QVERIFY(f.settled());
    }

    // Of the 26 records the server lists, 24 are inside the window. The default limit cuts them to
    // 20; a limit of 100 cuts nothing, so all 24 are shown.
    void itemsShownFromTheCache_data()
    {
        QTest::addColumn<std::optional<qint64>>("serverLimit");
        QTest::addColumn<int>("shown");
        QTest::newRow("default limit 20") << std::optional<qint64>() << 20;
        QTest::newRow("server limit 100") << std::optional<qint64>(100) << 24;
    }
    // Age and count are applied when the list is read: records outside the window go first, then
    // the limit is applied to the rest.
    void itemsShownFromTheCache()
    {
        QFETCH(std::optional<qint64>, serverLimit);
        QFETCH(int, shown);
        ClipboardFixture f(true);
        Entitlements entitlements;
        entitlements.clipboardMaxItems = serverLimit;
        f.entitlements = entitlements;
        const qint64 now = f.time.clock.nowMs();
        const qint64 week = ClipboardCloud::kWindowMs;
        // These two sit on the edge of the window: a record exactly kWindowMs old is out, and one
        // a millisecond younger is in.
        QList<ClipboardCloud::Item> listed{item(QStringLiteral("7 days old"), now - week), item(QStringLiteral("just younger"), now - week + 1)};
        for (int i = 0; i < 23; ++i)
            listed << item(QStringLiteral("fresh %1").arg(i), now - i);
        // An expired record at the end as well shows that age is checked for the whole list and
        // not just at its head.
        listed << item(QStringLiteral("older"), now - 2 * week);
        f.backend->respond(QStringLiteral("GET"), QStringLiteral("/me/clipboard"), itemsAnswer(listed));
        (void)f.owner();
        f.cloud->requestSync();
        QVERIFY(QTest::qWaitFor([&] { return !f.cloud->isSyncing(); }, 30'000));
        const QStringList texts = f.itemTexts();
        QCOMPARE(texts.size(), shown);
        // The oldest record still shown comes first because the server put it there: the list is
        // not sorted again by time, and the limit cuts from the end.
        QCOMPARE(texts.first(), QStringLiteral("just younger"));
        QVERIFY(!texts.contains(QStringLiteral("7 days old")));
        QVERIFY(!texts.contains(QStringLiteral("older")));
    }

    void newScopeDiscardsTheOldQueue_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("another account") << QStringLiteral("account");
        QTest::newRow("another backend address") << QStringLiteral("backend");
        QTest::newRow("a new settings-sync revision") << QStringLiteral("revision");
    }
    // Each row changes one part of the scope while a change is still queued. The next
    // activeGrant() has to notice it, delete that queue and write a new grant marker.
    void newScopeDiscardsTheOldQueue()
    {
        QFETCH(QString, change);
        ClipboardFixture f(true);
        // This answer stands for every POST, so the change cannot leave the queue before the scope
        // changes.
        f.backend->respond(QStringLiteral("POST"), QStringLiteral("/me/clipboard"), {{"status", 503}});
        // Read before the change of scope, since afterwards the fixture would name the new owner
        // and the old queue's key could not be built.
        const QString oldOwner = f.owner();
        f.copy(QStringLiteral("queued for the old owner"));
        QVERIFY(QTest::qWaitFor([&] { return !f.cloud->isSyncing(); }, 30'000));
        QCOMPARE(f.cloud->loadPending(oldOwner).size(), 1);
        const std::optional<QString> oldMarker = f.defaults->stringValue(ClipboardCloud::kGrantKey);
        if (change == QLatin1String("account"))
            f.signIn(QStringLiteral("token-b"));
        else if (change == QLatin1String("backend"))
            f.baseURL = QUrl(QStringLiteral("http://localhost:%1/").arg(f.backend->baseUrl().port()));
        else
            f.defaults->setValue(QStringLiteral("velor.settings.sync.revision"), qint64(5));
        // A count set after the copy shows that the new grant records the clipboard's count at
        // that moment as its start: 42.
        f.changeCount = 42;
        NotificationRecorder changes(ClipboardCloud::kChangedNotification);
        const std::optional<ClipboardCloud::Grant> grant = f.cloud->activeGrant();
        QVERIFY(grant);
        // A new revision keeps the owner, so there the old and the new queue share a key. The
        // marker still changes, and the queue must go all the same.
        QCOMPARE(grant->owner == oldOwner, change == QLatin1String("revision"));
        QVERIFY(!f.defaults->contains(ClipboardCloud::kPendingKeyPrefix + oldOwner));
        QVERIFY(f.cloud->loadPending(grant->owner).isEmpty());
        QVERIFY(f.defaults->stringValue(ClipboardCloud::kGrantKey) != oldMarker);
        QCOMPARE(f.defaults->intValue(ClipboardCloud::kStartChangeCountKey), std::optional<qint64>(42));
        // The reset is announced from a later turn, not from inside the grant.
        QCOMPARE(changes.count(), 0);
        // The notice needs the event loop to run, which the checks above did not let happen; the
        // wait does.
        QVERIFY(QTest::qWaitFor([&] { return changes.count() == 1; }, 10'000));
    }
};

VELOR_TEST(ClipboardSyncPassTest)
#include "ClipboardSyncPassTest.moc"
