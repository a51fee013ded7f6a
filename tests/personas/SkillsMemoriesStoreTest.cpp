// The skills and memories stores against the fake backend: the background refresh's idle and
// snapshot rules, the skills' changes with their pause and reload (on the fake clock), the
// memories' changes shown at once and put back on failure, the skills page's reorder and the
// profile page's nickname save through the real sign-in manager.

#include "personas/MemoriesStore.h"
#include "personas/ProfilePageModel.h"
#include "personas/SkillsPageModel.h"
#include "personas/SkillsStore.h"

#include "account/SessionTokenStore.h"
#include "backend/BackendClient.h"
#include "network/SessionKeychain.h"
#include "network/SharedURLSession.h"

#include "platform/time/Clock.h"

#include "account/AuthFixture.h"
#include "fakes/FakeKeychain.h"
#include "fakes/FakeStatsStore.h"
#include "support/FakeBackend.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Runs the stores and page models against a local fake backend and checks both what they publish
// and which requests arrived. A test sets the replies for a method and path, starts a store's
// task, then looks at the store while the task is under way or after run() has finished it. A
// reply with "hold" stays open until release() is called with its name, which lets a test act in
// the middle of a request. Replies must be in place before the call that needs them. One backend
// serves the whole class and is reset before each test, while the keychain scope and token are
// made anew.
constexpr std::chrono::seconds kBound{60};
const QString kSkills = QStringLiteral("/me/skills");
const QString kMemories = QStringLiteral("/me/memories");
// The text these tests expect whenever the backend answers with status 500.
const QString kBusy = QStringLiteral("现在使用的人比较多，请稍等几秒再试");

// The owner decides the kind of skill: nullptr makes the JSON field null, which gives a system
// skill, while the default "u1" gives a custom one.
Json::Value skill(qint64 id, const Json::Value &owner = "u1")
{
    return {{"id", id}, {"ownerUid", owner}, {"name", "技能" + std::to_string(id)}, {"description", "说明"},
            {"body", "正文"}, {"enabled", true}, {"sortOrder", id}, {"createdAt", 1700000000}};
}

Json::Value skillList(std::initializer_list<qint64> ids)
{
    // Starting from an array keeps the field a list even when no ids are given, as the empty-list
    // case needs.
    Json::Value list = Json::Value::array();
    for (const qint64 id : ids)
        list.push_back(skill(id));
    return {{"json", {{"skills", list}}}};
}

Json::Value memory(qint64 id, const std::string &content = {})
{
    // The time differs by id, so memory 2 carries 1700000002; the update test relies on that to
    // see that an edit keeps the record's date.
    return {{"id", id}, {"content", content.empty() ? "记忆" + std::to_string(id) : content}, {"createdAt", 1700000000 + id}};
}

Json::Value memoryList(std::initializer_list<qint64> ids)
{
    Json::Value list = Json::Value::array();
    for (const qint64 id : ids)
        list.push_back(memory(id));
    return {{"json", {{"memories", list}}}};
}

// Finishes a task that is already under way: a QCoro task starts when the store's method is
// called, not when it is awaited. That is why tests can check a store's state between the call and
// run().
template<typename T>
T run(QCoro::Task<T> task)
{
    return TestHelpers::runTask(std::move(task), kBound);
}

// Keeps the list's order, so comparing the ids checks the order as well as the content.
QList<qint64> skillIds(const QList<Skill> &skills)
{
    QList<qint64> ids;
    for (const Skill &s : skills)
        ids.append(s.id);
    return ids;
}

QList<qint64> memoryIds(const QList<UserMemory> &memories)
{
    QList<qint64> ids;
    for (const UserMemory &m : memories)
        ids.append(m.id);
    return ids;
}

} // namespace

class SkillsMemoriesStoreTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> m_backend;
    // Held by pointer so that init() can make a new scope for each test and cleanup() can end it.
    std::unique_ptr<FakeKeychainScope> m_keychain;

    // The address and the token are passed as functions, the first reading m_backend through
    // `this`. The stores that hold the client are locals of a test, so they are gone before
    // cleanupTestCase() drops the backend.
    std::shared_ptr<BackendClient> client()
    {
        return std::make_shared<BackendClient>([this] { return m_backend->baseUrl(); },
                                                  [] { return SessionTokenStore::current().validToken(); },
                                                  SharedURLSession::shared());
    }
    int count(const QString &method, const QString &path) const { return int(m_backend->requests(method, path).size()); }
    // Waits until the fake backend recorded `n` requests of a route.
    bool waitForRequests(const QString &method, const QString &path, int n) const
    {
        // qWaitFor keeps the event loop turning, without which the request would never go out. The
        // test is "at least n", so callers that need an exact number check count() afterwards.
        return QTest::qWaitFor([&] { return count(method, path) >= n; }, 30000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_backend = std::make_unique<FakeBackend>();
        // A failure here makes Qt Test skip the test functions, so none of them runs without a
        // backend.
        QVERIFY(m_backend->isRunning());
    }
    void cleanupTestCase() { m_backend.reset(); }
    void init()
    {
        m_backend->reset();
        // The scope must stand before the token is saved, so that the save on the next line
        // happens inside it. The token lasts an hour from now and so counts as valid for the test.
        m_keychain = std::make_unique<FakeKeychainScope>();
        SessionKeychain::lockedSave({QStringLiteral("token-a"), Clock::shared().nowSecondsSince1970() + 3600},
                                    SessionTokenStore::current());
    }
    void cleanup() { m_keychain.reset(); }

    // --- skills

    // Custom skills are those with an owner, even an empty one; an empty list is no error.
    void skillsAreToldApartByTheirOwner()
    {
        SkillsStore store(client());
        // One skill for each kind of owner: null, empty and "u1". Only the null one is a system
        // skill.
        m_backend->respond(QStringLiteral("GET"), kSkills,
                           {{"json", {{"skills", Json::Value::array({skill(1, nullptr), skill(2, ""), skill(3)})}}}});
        run(store.load());
        QCOMPARE(skillIds(store.customSkills()), (QList<qint64>{2, 3}));
        QCOMPARE(skillIds(store.systemSkills()), QList<qint64>{1});
        m_backend->respond(QStringLiteral("GET"), kSkills, skillList({}));
        run(store.load());
        QVERIFY(store.skills().isEmpty());
        QVERIFY(!store.errorMessage());
    }

    // While a load or a change runs the background refresh sends nothing.
    void reloadIfIdleWhileBusySendsNothing()
    {
        SkillsStore store(client());
        m_backend->script(QStringLiteral("GET"), kSkills, Json::Value::array({Json::Value{{"hold", "load"}, {"json", {{"skills", Json::Value::array()}}}}}));
        auto loading = store.load();
        // True right after the call, before the event loop has turned, so a refresh cannot slip in
        // between.
        QVERIFY(store.isLoading());
        QVERIFY(!run(store.reloadIfIdle()));
        m_backend->script(QStringLiteral("POST"), kSkills, Json::Value::array({Json::Value{{"hold", "create"}, {"json", {{"skill", skill(9)}}}}}));
        auto creating = store.create(QStringLiteral("名"), QStringLiteral("说明"), QStringLiteral("正文"));
        QVERIFY(store.isSaving());
        // The create is now held at the server while the load is still open; releasing the load
        // first leaves the create as the only thing running.
        QVERIFY(waitForRequests(QStringLiteral("POST"), kSkills, 1));
        m_backend->release(QStringLiteral("load"));
        run(std::move(loading));
        // The load is over, so this refusal comes from the running create alone.
        QVERIFY(!run(store.reloadIfIdle()));
        // The one GET is the load's own; neither refresh sent any.
        QCOMPARE(count(QStringLiteral("GET"), kSkills), 1);
        // A create fetches the list after its POST, so this reply must be set before the POST is
        // released.
        m_backend->respond(QStringLiteral("GET"), kSkills, skillList({9}));
        m_backend->release(QStringLiteral("create"));
        QVERIFY(run(std::move(creating)));
    }

    // A list that changed while the refresh's request ran is kept; an unchanged one is replaced,
    // even by an equal list.
    void reloadIfIdleAppliesOnlyOverAnUnchangedList()
    {
        MemoriesStore memories(client()); // the memories follow the same rule
        SkillsStore store(client());
        m_backend->respond(QStringLiteral("GET"), kSkills, skillList({1}));
        run(store.load());
        // Scripted replies are used up in order: the refresh gets the held one with skill 5, the
        // load after it gets skills 1 and 2.
        m_backend->script(QStringLiteral("GET"), kSkills,
                          Json::Value::array({Json::Value{{"hold", "refresh"}, {"json", {{"skills", Json::Value::array({skill(5)})}}}},
                                              skillList({1, 2})}));
        auto refreshing = store.reloadIfIdle();
        // The refresh's GET must arrive before the load is started, or the load could take the
        // held reply and wait for a release that comes later.
        QVERIFY(waitForRequests(QStringLiteral("GET"), kSkills, 2));
        run(store.load());
        QCOMPARE(skillIds(store.skills()), (QList<qint64>{1, 2}));
        m_backend->release(QStringLiteral("refresh"));
        // The load changed the list from {1} to {1, 2} while the refresh was open, so the refresh
        // reports false and skill 5 is dropped.
        QVERIFY(!run(std::move(refreshing)));
        QCOMPARE(skillIds(store.skills()), (QList<qint64>{1, 2}));

        m_backend->respond(QStringLiteral("GET"), kSkills, skillList({1, 2}));
        QSignalSpy published(&store, &SkillsStore::skillsChanged);
        QVERIFY(run(store.reloadIfIdle()));
        // The signal comes once although the new list equals the old one.
        QCOMPARE(published.count(), 1);

        m_backend->respond(QStringLiteral("GET"), kMemories, memoryList({1}));
        run(memories.reload());
        m_backend->script(QStringLiteral("GET"), kMemories, Json::Value::array({Json::Value{{"hold", "m"}, {"json", {{"memories", Json::Value::array()}}}}}));
        auto memoryRefresh = memories.reloadIfIdle();
        QVERIFY(waitForRequests(QStringLiteral("GET"), kMemories, 2));
        m_backend->respond(QStringLiteral("POST"), kMemories, {{"json", {{"memory", memory(7)}}}});
        // The create puts memory 7 into the list while the refresh is open. Had the refresh's
        // empty answer been applied, both memories would be gone.
        QVERIFY(run(memories.create(QStringLiteral("新的"))));
        m_backend->release(QStringLiteral("m"));
        QVERIFY(!run(std::move(memoryRefresh)));
        QCOMPARE(memoryIds(memories.memories()), (QList<qint64>{7, 1}));
    }

    // A refused delete shows the server's text for 0.15 s; the reload then clears it and shows
    // the server's list.
    void failedDeleteShowsItsErrorThenReloads()
    {
        // Set up before the store acts, so the pause after a failure runs on this clock and ends
        // only when the test advances it.
        FakeTimeScope time;
        SkillsStore store(client());
        m_backend->respond(QStringLiteral("GET"), kSkills, skillList({1, 2}));
        run(store.load());
        m_backend->respond(QStringLiteral("DELETE"), kSkills + QStringLiteral("/2"), {{"status", 500}});
        QSignalSpy errors(&store, &SkillsStore::errorMessageChanged);
        auto deleting = store.deleteSkill(2);
        QVERIFY(errors.wait(30000));
        QCOMPARE(store.errorMessage(), std::optional(kBusy));
        QVERIFY(store.isSaving());
        // Still the first load's GET: the reload waits for the pause, and the store counts as
        // saving all that time.
        QCOMPARE(count(QStringLiteral("GET"), kSkills), 1);
        // The pause is 150 ms: after 149 the text is still there and nothing was sent, and the one
        // millisecond more starts the reload.
        time.advance(std::chrono::milliseconds(149));
        QCOMPARE(store.errorMessage(), std::optional(kBusy));
        QCOMPARE(count(QStringLiteral("GET"), kSkills), 1);
        time.advance(std::chrono::milliseconds(1));
        QVERIFY(!run(std::move(deleting)));
        QVERIFY(!store.errorMessage());
        QVERIFY(!store.isSaving());
        QCOMPARE(skillIds(store.skills()), (QList<qint64>{1, 2}));
    }

    // A create the server took whose fetch failed reports false; the skill shows after the reload.
    void acceptedCreateWithAFailedFetchShowsAfterTheReload()
    {
        FakeTimeScope time;
        SkillsStore store(client());
        m_backend->respond(QStringLiteral("POST"), kSkills, {{"json", {{"skill", skill(3)}}}});
        // The first GET is the create's own fetch and fails; the second is the reload after the
        // pause and brings the new skill.
        m_backend->script(QStringLiteral("GET"), kSkills, Json::Value::array({Json::Value{{"status", 500}}, skillList({3})}));
        QSignalSpy errors(&store, &SkillsStore::errorMessageChanged);
        auto creating = store.create(QStringLiteral("周报"), QStringLiteral("写周报时"), QStringLiteral("列出三点"));
        QVERIFY(errors.wait(30000));
        time.advance(SkillsStore::kFailurePause);
        QVERIFY(!run(std::move(creating)));
        QCOMPARE(skillIds(store.skills()), QList<qint64>{3});
        QVERIFY(!store.errorMessage());
        const auto posted = m_backend->requests(QStringLiteral("POST"), kSkills);
        // The reload only fetches; the create itself is not sent a second time.
        QCOMPARE(posted.size(), 1);
        QCOMPARE(posted.first().json.value_or(Json::Value()), (Json::Value{{"name", "周报"}, {"description", "写周报时"}, {"body", "列出三点"}}));
    }

    // A pause cancelled by the caller reloads nothing.
    void aCancelledPauseReloadsNothing()
    {
        FakeTimeScope time;
        SkillsStore store(client());
        m_backend->respond(QStringLiteral("POST"), kSkills + QStringLiteral("/4/enabled"), {{"status", 500}});
        CancelSource cancel;
        QSignalSpy errors(&store, &SkillsStore::errorMessageChanged);
        auto toggling = store.setEnabled(4, false, cancel.token());
        QVERIFY(errors.wait(30000));
        // The fake clock is not advanced in this test, so the task can finish only because the
        // cancel ends the pause.
        cancel.cancel();
        QVERIFY(!run(std::move(toggling)));
        QVERIFY(!store.isSaving());
        QCOMPARE(count(QStringLiteral("GET"), kSkills), 0);
        // It is the reload that clears the text, so without one the failure stays visible.
        QCOMPARE(store.errorMessage(), std::optional(kBusy));
    }

    // Moving sends the whole list of custom ids with the two neighbours swapped; a move past an
    // end sends nothing.
    void moveSendsTheWholeOrder()
    {
        SkillsStore store(client());
        // System skill 8 stands between custom skills 1 and 2. It must neither count as a
        // neighbour nor appear among the ids sent.
        m_backend->respond(QStringLiteral("GET"), kSkills,
                           {{"json", {{"skills", Json::Value::array({skill(1), skill(8, nullptr), skill(2), skill(3)})}}}});
        run(store.load());
        // Declared after the store it points to, so it is destroyed first.
        SkillsPageModel page;
        page.setSkillsStore(&store);
        // Skill 1 is already first and skill 3 already last, so these two moves send nothing. Only
        // moving 2 up does, and it gives 2, 1, 3.
        page.move(1, -1);
        page.move(3, 1);
        page.move(2, -1);
        QVERIFY(waitForRequests(QStringLiteral("POST"), kSkills + QStringLiteral("/reorder"), 1));
        // The reorder goes on after its POST arrived; the store must be done before it goes out of
        // scope.
        QVERIFY(QTest::qWaitFor([&] { return !store.isSaving(); }, 30000));
        const auto sent = m_backend->requests(QStringLiteral("POST"), kSkills + QStringLiteral("/reorder"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().json.value_or(Json::Value()), (Json::Value{{"ids", Json::Value::array({2, 1, 3})}}));
    }

    // --- memories

    void blankCreateSendsNothing()
    {
        MemoriesStore store(client());
        QVERIFY(!run(store.create(QStringLiteral(" \n\u3000"))));
        QVERIFY(!store.isSaving());
        // Checks the requests of all routes, so a stray reload would fail this too.
        QVERIFY(m_backend->requests().isEmpty());
    }

    // The text goes trimmed; the server's record goes first without a reload.
    void createPutsTheServersRecordFirst()
    {
        MemoriesStore store(client());
        m_backend->respond(QStringLiteral("GET"), kMemories, memoryList({1}));
        run(store.reload());
        m_backend->respond(QStringLiteral("POST"), kMemories, {{"json", {{"memory", memory(9, "住在杭州")}}}});
        QVERIFY(run(store.create(QStringLiteral("  住在杭州\n"))));
        // The id 9 comes from the server's reply, so the list holds its record and not one made up
        // locally.
        QCOMPARE(memoryIds(store.memories()), (QList<qint64>{9, 1}));
        QCOMPARE(m_backend->requests(QStringLiteral("POST"), kMemories).first().json.value_or(Json::Value()), (Json::Value{{"content", "住在杭州"}}));
        QCOMPARE(count(QStringLiteral("GET"), kMemories), 1);
    }

    // A refused update shows the old text again (with its own failure's text) until the reload
    // brings the server's list; an update of an id not listed is still sent.
    void failedUpdateShowsTheOldTextThenTheReload()
    {
        MemoriesStore store(client());
        m_backend->respond(QStringLiteral("GET"), kMemories, memoryList({1, 2}));
        run(store.reload());
        m_backend->respond(QStringLiteral("PUT"), kMemories + QStringLiteral("/2"), {{"status", 500}});
        m_backend->script(QStringLiteral("GET"), kMemories, Json::Value::array({Json::Value{{"hold", "reload"}, {"json", {{"memories", Json::Value::array({memory(2, "服务器的")})}}}}}));
        auto updating = store.update(2, QStringLiteral(" 新的 "));
        // The event loop has not turned since update() was called, so the new text shows before
        // the server has answered. It is trimmed and the date is kept.
        QCOMPARE(store.memories().at(1), (UserMemory{2, QStringLiteral("新的"), 1700000002}));
        // The second GET is the reload that follows the refused PUT. It is held, so the state
        // between the failure and the server's list can be seen.
        QVERIFY(waitForRequests(QStringLiteral("GET"), kMemories, 2));
        QCOMPARE(store.memories().at(1).content, QStringLiteral("记忆2"));
        QCOMPARE(store.changeErrorMessage(), std::optional(kBusy));
        m_backend->release(QStringLiteral("reload"));
        QVERIFY(!run(std::move(updating)));
        // The server's list replaces the whole local one, so memory 1 is gone as well.
        QCOMPARE(store.memories(), (QList<UserMemory>{{2, QStringLiteral("服务器的"), 1700000002}}));
        QVERIFY(!store.errorMessage());

        m_backend->respond(QStringLiteral("PUT"), kMemories + QStringLiteral("/77"), {{"json", {{"ok", true}}}});
        QVERIFY(run(store.update(77, QStringLiteral("别的"))));
        QCOMPARE(count(QStringLiteral("PUT"), kMemories + QStringLiteral("/77")), 1);
        // The accepted update of an unlisted id adds no record to the list.
        QCOMPARE(memoryIds(store.memories()), QList<qint64>{2});
    }

    void failedDeleteGoesBack_data()
    {
        QTest::addColumn<bool>("shrinks");
        QTest::addColumn<QList<qint64>>("shown");
        QTest::newRow("in its place") << false << QList<qint64>{1, 2, 3, 4, 5};
        // The list is cut to {1} while the delete is open. The old index 2 is then past its end,
        // so memory 3 is appended and gives {1, 3}.
        QTest::newRow("at the end of a shorter list") << true << QList<qint64>{1, 3};
    }
    // A refused delete of the third of five puts it back third, or at the end when the list has
    // meanwhile become shorter than that; then the list is reloaded. An unknown record sends nothing.
    void failedDeleteGoesBack()
    {
        QFETCH(bool, shrinks);
        QFETCH(QList<qint64>, shown);
        MemoriesStore store(client());
        m_backend->respond(QStringLiteral("GET"), kMemories, memoryList({1, 2, 3, 4, 5}));
        run(store.reload());
        run(store.deleteMemory({42, QStringLiteral("?"), 0}));
        QCOMPARE(count(QStringLiteral("DELETE"), kMemories + QStringLiteral("/42")), 0);

        m_backend->script(QStringLiteral("DELETE"), kMemories + QStringLiteral("/3"), Json::Value::array({Json::Value{{"hold", "delete"}, {"status", 500}}}));
        m_backend->script(QStringLiteral("GET"), kMemories, Json::Value::array({Json::Value{{"hold", "reload"}, {"json", {{"memories", Json::Value::array({memory(1)})}}}}}));
        // The record at index 2 is memory 3; it leaves the list at once, before the server
        // answers.
        auto deleting = store.deleteMemory(store.memories().at(2));
        QCOMPARE(memoryIds(store.memories()), (QList<qint64>{1, 2, 4, 5}));
        QVERIFY(waitForRequests(QStringLiteral("DELETE"), kMemories + QStringLiteral("/3"), 1));
        // Must happen while the delete is still held, since the place for the record is chosen
        // only once the refusal arrives.
        if (shrinks)
            store.setMemories({store.memories().at(0)});
        m_backend->release(QStringLiteral("delete"));
        // The reload's GET shows that the refusal has been handled and the record is back; its
        // held answer keeps the list as it is for the next check.
        QVERIFY(waitForRequests(QStringLiteral("GET"), kMemories, 2));
        QCOMPARE(memoryIds(store.memories()), shown);
        m_backend->release(QStringLiteral("reload"));
        run(std::move(deleting));
        QCOMPARE(memoryIds(store.memories()), QList<qint64>{1});
        QVERIFY(!store.isSaving());
    }

    // --- the profile page's nickname

    void nicknameSave_data()
    {
        QTest::addColumn<int>("status");
        // The expected error text; an empty one also marks the row as a success, which the checks
        // below use to choose their values.
        QTest::addColumn<QString>("shown");
        QTest::newRow("saved") << 200 << QString();
        QTest::newRow("refused") << 500 << kBusy;
    }
    // Saving sends the trimmed text; on success the field holds it, on failure the manager's
    // text shows until the next edit.
    void nicknameSave()
    {
        QFETCH(int, status);
        QFETCH(QString, shown);
        AuthFixture auth;
        auth.useService([this] { return m_backend->baseUrl(); });
        FakeStatsStore stats;
        MemoriesStore memories(client());
        // Declared last, so the page is destroyed before the manager and the stores it points to.
        ProfilePageModel page;
        page.setAuthManager(auth.manager.get());
        page.setStatsStore(&stats);
        page.setMemoriesStore(&memories);
        m_backend->respond(QStringLiteral("PATCH"), QStringLiteral("/me"), {{"status", status}, {"json", {{"displayName", "小王"}}}});
        page.editNickname(QStringLiteral("  小王 "));
        QVERIFY(page.canSaveNickname());
        QSignalSpy saved(&page, &ProfilePageModel::nicknameSaved);
        run(page.saveNickname());
        QVERIFY(!page.savingNickname());
        const auto sent = m_backend->requests(QStringLiteral("PATCH"), QStringLiteral("/me"));
        QCOMPARE(sent.size(), 1);
        // Without a JSON body an empty object is used, so the comparison fails with "" rather than
        // the lookup itself failing.
        QCOMPARE(QString::fromStdString(sent.first().json.value_or(Json::Value::object()).value("displayName", "")), QStringLiteral("小王"));
        QCOMPARE(page.nicknameError(), shown);
        QCOMPARE(saved.count(), shown.isEmpty() ? 1 : 0);
        // On success the field takes the trimmed name; on failure it keeps the typed text, blanks
        // included, so nothing the user wrote is lost.
        QCOMPARE(page.nickname(), shown.isEmpty() ? QStringLiteral("小王") : QStringLiteral("  小王 "));
        page.editNickname(QStringLiteral("小王2"));
        QVERIFY(page.nicknameError().isEmpty());
    }
};

VELOR_TEST(SkillsMemoriesStoreTest)
#include "SkillsMemoriesStoreTest.moc"
