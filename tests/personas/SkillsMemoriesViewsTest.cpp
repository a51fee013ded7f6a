// The skills and profile pages drawn over the real stores against the fake backend: what fills
// each page (signed out, loading, error, lists), the counters and the "+" buttons, the rows'
// badge, tag and body preview, the editors that stay open when the store refuses (the memory
// editor showing why), the nickname field filled once; screenshots of each, light and dark, in
// English and simplified Chinese (build-test/screenshots/skills-memories/). On a private X server
// (a child process), Return closes the built-in skill's detail and hover and Tab reveal a row's
// more menu.

#include "account/SessionTokenStore.h"
#include "app/AppAppearance.h"
#include "backend/BackendClient.h"
#include "network/SessionKeychain.h"
#include "network/SharedURLSession.h"
#include "personas/MemoriesStore.h"
#include "personas/SkillsMemoriesBridge.h"
#include "personas/SkillsStore.h"

#include "platform/time/Clock.h"

#include "account/AuthFixture.h"
#include "fakes/FakeAuthManager.h"
#include "fakes/FakeKeychain.h"
#include "fakes/FakeScreenReaderStatus.h"
#include "fakes/FakeStatsStore.h"
#include "support/FakeBackend.h"
#include "support/L10nScope.h"
#include "support/QuickItems.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"
#include "support/X11Child.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

// Builds small QML windows from inline sources, puts the pages in them and checks what they show
// by looking items up by object name. A fixture owns the backend, the sign-in state, the store,
// the engine and the window. In most tests an answer is registered on the backend first, then an
// action makes the store ask for it, and a bounded wait ends once the store and the items have
// settled. Keychain, screen reader status, appearance and installed stores are shared by the
// process, so scopes, fixtures and guards put them back before the next test.
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// The macro is joined to the path as adjacent string literals at compile time, so it has to expand
// to a literal itself.
const QString kShots = QStringLiteral(VELOR_BINARY_DIR "/screenshots/skills-memories");
// The name of an environment variable: the parent class hands it to the child process, and the
// child class skips itself when the variable is empty.
const char *const kChildFlag = "VELOR_SKILLS_X11_CHILD";
// An upper bound for a wait, not a delay: each wait returns as soon as its condition holds, so a
// large value costs time only when a test fails.
constexpr int kBoundMs = 60'000;
const QString kSkills = QStringLiteral("/me/skills");
const QString kMemories = QStringLiteral("/me/memories");

// The required properties have to arrive under these exact names in the initial properties, or the
// window is not created. The fixtures find the page through its "page" object name.
const QByteArray kSkillsWindow = R"(
import QtQuick
import Velor
Window {
    required property QtObject testAuth
    required property QtObject testStore
    width: 900; height: 1000; visible: true
    color: VelorPalette.macPageBackground
    SkillsView { objectName: "page"; anchors.fill: parent; authManager: testAuth; skillsStore: testStore }
}
)";

// Takes a third service beside sign-in and store: the stats store, which supplies the account's
// name and its memory limit.
const QByteArray kProfileWindow = R"(
import QtQuick
import Velor
Window {
    required property QtObject testAuth
    required property QtObject testStore
    required property QtObject testStats
    width: 900; height: 900; visible: true
    color: VelorPalette.macPageBackground
    ProfileView { objectName: "page"; anchors.fill: parent; authManager: testAuth; memoriesStore: testStore; statsStore: testStats }
}
)";

// The main window's destination page for `item`, with the services of a root state.
const QByteArray kDestinationWindow = R"(
import QtQuick
import Velor
Window {
    required property QtObject testAuth
    required property QtObject testStats
    required property string testItem
    width: 900; height: 900; visible: true
    QtObject {
        id: root
        property QtObject router: null
        property QtObject authManager: testAuth
        property QtObject statsStore: testStats
        property QtObject soulsStore: null
        property QtObject announcements: null
        property QtObject updater: null
    }
    DestinationPage { anchors.fill: parent; item: testItem; rootState: root }
}
)";

using QuickItems::findItem;
using QuickItems::isShown;
using QuickItems::pointAt;
using QuickItems::xdotool;

// The owner decides the kind of row: a string makes a custom skill, null a built-in one. The id
// doubles as the sort order, so rows given in id order agree with their sort order too.
Json::Value skill(qint64 id, const Json::Value &owner, const std::string &name, const std::string &body = "正文",
                  bool enabled = true)
{
    return {{"id", id}, {"ownerUid", owner}, {"name", name}, {"description", "写周报、总结会议时使用"},
            {"body", body}, {"enabled", enabled}, {"sortOrder", id}, {"createdAt", 1700000000}};
}

// Wraps the list in the shape the fake backend takes for an answer with a body; a failing answer
// is written as a "status" instead.
Json::Value skillsAnswer(const Json::Value &list)
{
    return {{"json", {{"skills", list}}}};
}

Json::Value seededSkills()
{
    // Each row covers a case: 1 is custom with a real body, 2 is custom and disabled with a body
    // of white space only, 10 is built in and disabled, 11 is built in and enabled. Tests rely on
    // these positions: the custom skill at index 1 is id 2, and element 2 of this array is id 10.
    return Json::Value::array({skill(1, "u1", "周报模板", "  先写结论，\n再列三点进展。"), skill(2, "u1", "空正文", " \n ", false),
                               skill(10, nullptr, "翻译", "", false), skill(11, nullptr, "总结", "")});
}

// Gives ids 1 to n, all owned by the user, so the built-in section has nothing to show.
Json::Value manyCustomSkills(int n)
{
    Json::Value list = Json::Value::array();
    for (int i = 1; i <= n; ++i)
        list.push_back(skill(i, "u1", "技能" + std::to_string(i)));
    return list;
}

Json::Value memoriesAnswer(std::initializer_list<std::pair<qint64, std::string>> items)
{
    Json::Value list = Json::Value::array();
    // The id is added to the creation time, so memories 1 and 2 are one second apart and no two
    // with different ids share a time.
    for (const auto &[id, content] : items)
        list.push_back({{"id", id}, {"content", content}, {"createdAt", 1700000000 + id}});
    return {{"json", {{"memories", list}}}};
}

void save(QQuickWindow *window, const QString &name)
{
    QDir().mkpath(kShots);
    // Lets queued changes reach the items before the picture is taken. The pictures are there to
    // be looked at; no test compares them.
    QCoreApplication::processEvents();
    window->grabWindow().save(kShots + QLatin1Char('/') + name + QStringLiteral(".png"));
}

std::shared_ptr<BackendClient> clientOf(FakeBackend &backend)
{
    // Address and token are passed as callbacks, not as values. The first one holds the backend by
    // reference, so the backend has to outlive the client and the store that uses it; the fixtures
    // declare it first for that reason.
    return std::make_shared<BackendClient>([&backend] { return backend.baseUrl(); },
                                              [] { return SessionTokenStore::current().validToken(); }, SharedURLSession::shared());
}

// The caller's pointer owns the window and the returned one only views it. On failure the result
// is null and, for a QML error, the engine's message is logged, so a bare QVERIFY on the result
// still leaves a cause to read.
QQuickWindow *showWindow(QQmlEngine &engine, std::unique_ptr<QObject> &window, const QByteArray &source,
                         const QVariantMap &properties)
{
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    // The URL is only a base name for the inline source, used in error messages and for relative
    // names. Readiness is checked at once, with no wait for a load in the background.
    component.setData(source, QUrl(QStringLiteral("qrc:/test/SkillsMemoriesWindow.qml")));
    if (!component.isReady()) {
        qWarning().noquote() << component.errorString();
        return nullptr;
    }
    // Initial properties are set during creation, which is what required properties need; setting
    // them on the finished object would be too late. A missing one makes this return null.
    window.reset(component.createWithInitialProperties(properties));
    if (!window) {
        qWarning().noquote() << component.errorString();
        return nullptr;
    }
    auto *quick = qobject_cast<QQuickWindow *>(window.get());
    // A window that is not exposed draws no frames, so the grabs and frame waits that follow
    // depend on this.
    return quick && QTest::qWaitForWindowExposed(quick, kBoundMs) ? quick : nullptr;
}

// A page window's item or a sheet's.
QQuickItem *itemIn(QObject *window, const QString &name)
{
    // Gives null for a missing window as well as for a missing item, so it can be polled while a
    // page is still being built.
    auto *quick = qobject_cast<QQuickWindow *>(window);
    return quick ? findItem(quick->contentItem(), name) : nullptr;
}
QObject *sheetIn(QObject *window, const QString &name)
{
    // Sheets are looked up as plain objects because they are not items in the window's visual
    // tree, where the item search would walk. Their contents are reached through the sheet's own
    // content item.
    return window->findChild<QObject *>(name);
}
QQuickItem *inSheet(QObject *sheet, const QString &name)
{
    return findItem(sheet->property("contentItem").value<QQuickItem *>(), name);
}
bool waitOpened(QObject *sheet, bool opened)
{
    // Both properties are compared because they change at different moments of a transition: a
    // closing popup stops being opened while it is still visible. Waiting for both means the
    // animation is over, so a screenshot or the next sheet does not catch it halfway.
    return QTest::qWaitFor([&] { return sheet->property("opened").toBool() == opened && sheet->property("visible").toBool() == opened; }, kBoundMs);
}
QString textOf(QQuickItem *item)
{
    // A missing item gives a text of its own rather than an empty one, so a comparison with the
    // empty string fails when the item is absent.
    return item ? item->property("text").toString() : QStringLiteral("<none>");
}

// The skills page over a real store, the fake backend and a sign-in state the test sets.
struct SkillsFixture {
    // Members are destroyed in reverse order, so the backend, declared first, is the last to go
    // and is still there for anything the store does while it winds down.
    FakeBackend backend;
    FakeKeychainScope keychain;
    FakeScreenReaderStatus reader;
    FakeAuthManager auth;
    std::unique_ptr<SkillsStore> store;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QObject> window;

    SkillsFixture()
    {
        // The shared status points at a member of this fixture, so the destructor has to clear it.
        // This is also why two fixtures must not be alive together: the first to go would clear
        // the other's.
        ScreenReaderStatus::setShared(&reader);
        auth.current = AuthState::loggedOut();
        // A token valid for another 3600 seconds is stored although the sign-in state is logged
        // out. Requests can then carry it once the test signs in, and a request sent while signed
        // out would be the page's doing, not prevented by a missing token.
        SessionKeychain::lockedSave({QStringLiteral("token-a"), Clock::shared().nowSecondsSince1970() + 3600}, SessionTokenStore::current());
        store = std::make_unique<SkillsStore>(clientOf(backend));
    }
    ~SkillsFixture()
    {
        // The order matters. The window's QML holds plain pointers to the store and the sign-in
        // state, so it goes first, then the engine that made it. Requests still running are waited
        // for before the store is destroyed, while the backend can still answer them.
        window.reset();
        engine.reset();
        (void)QTest::qWaitFor([&] { return !store->isLoading() && !store->isSaving(); }, kBoundMs);
        store.reset();
        ScreenReaderStatus::setShared(nullptr);
    }
    QQuickWindow *show()
    {
        // Call it once per fixture: a second call would replace the engine while the window made
        // by the first one still exists.
        engine = std::make_unique<QQmlEngine>();
        return showWindow(*engine, window, kSkillsWindow,
                          {{QStringLiteral("testAuth"), QVariant::fromValue<QObject *>(&auth)},
                           {QStringLiteral("testStore"), QVariant::fromValue<QObject *>(store.get())}});
    }
    // Needs the window from show(), since nothing here calls the store: the page starts the load
    // when the sign-in state changes. The answer is therefore registered before that change.
    bool signInAndLoad(const Json::Value &list)
    {
        backend.respond(QStringLiteral("GET"), kSkills, skillsAnswer(list));
        auth.set(AuthState::loggedIn(QStringLiteral("token-a")));
        // Not loading is also true before the load has begun, so the number of skills and the
        // visible lists are what prove it has finished. The number covers custom and built-in
        // skills together. The extra frame lets the new rows be laid out before a test measures or
        // clicks them.
        return QTest::qWaitFor([&] { return !store->isLoading() && int(store->skills().size()) == int(list.size()) && isShown(item(QStringLiteral("skillLists"))); }, kBoundMs)
               && QuickItems::waitForFrame(qobject_cast<QQuickWindow *>(window.get()));
    }
    [[nodiscard]] QQuickItem *item(const QString &name) const { return itemIn(window.get(), name); }
    [[nodiscard]] QQuickItem *row(qint64 id) const { return item(QStringLiteral("skillRow_%1").arg(id)); }
    [[nodiscard]] QObject *editor() const { return sheetIn(window.get(), QStringLiteral("skillEditor")); }
    [[nodiscard]] QObject *detail() const { return sheetIn(window.get(), QStringLiteral("builtInSkillDetail")); }
    [[nodiscard]] QObject *page() const { return item(QStringLiteral("page")); }
    bool openEditor(const QVariantMap &skill)
    {
        // The page's function is called by name with its argument as a QVariant, the type an
        // untyped QML parameter has. An empty map opens the editor for a new skill.
        QMetaObject::invokeMethod(page(), "openEditor", Q_ARG(QVariant, skill));
        return waitOpened(editor(), true);
    }
    bool openDetail(const QVariantMap &skill)
    {
        QMetaObject::invokeMethod(page(), "openDetail", Q_ARG(QVariant, skill));
        return waitOpened(detail(), true);
    }
};

// The profile page over the real memories store and sign-in manager against the fake backend.
struct ProfileFixture {
    FakeBackend backend;
    FakeKeychainScope keychain;
    FakeScreenReaderStatus reader;
    // Held by pointer so that the destructor can end it at a chosen moment: after the store is
    // gone and before the backend, whose address its service reads.
    std::unique_ptr<AuthFixture> auth = std::make_unique<AuthFixture>();
    FakeStatsStore stats;
    std::unique_ptr<MemoriesStore> store;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QObject> window;

    ProfileFixture()
    {
        ScreenReaderStatus::setShared(&reader);
        auth->useService([this] { return backend.baseUrl(); });
        store = std::make_unique<MemoriesStore>(clientOf(backend));
    }
    ~ProfileFixture()
    {
        // The same order as in the skills fixture, with one more step: the sign-in manager, which
        // the page used by plain pointer, goes after the window and the store.
        window.reset();
        engine.reset();
        (void)QTest::qWaitFor([&] { return !store->isLoading() && !store->isSaving(); }, kBoundMs);
        store.reset();
        auth.reset();
        ScreenReaderStatus::setShared(nullptr);
    }
    // Signs in by restoring a stored session instead of setting a state, with an expiry counted
    // from the fixture's own time. The tests that sign in do so before show(), so the page opens
    // on an account.
    void signIn()
    {
        AuthFixture::store({QStringLiteral("token-a"), auth->nowSeconds() + 3600});
        auth->manager->restoreSession();
    }
    QQuickWindow *show()
    {
        engine = std::make_unique<QQmlEngine>();
        return showWindow(*engine, window, kProfileWindow,
                          {{QStringLiteral("testAuth"), QVariant::fromValue<QObject *>(auth->manager.get())},
                           {QStringLiteral("testStore"), QVariant::fromValue<QObject *>(store.get())},
                           {QStringLiteral("testStats"), QVariant::fromValue<QObject *>(&stats)}});
    }
    void publishName(const std::optional<QString> &name, std::optional<qint64> maxItems = std::nullopt)
    {
        // A fresh record is built each time. Without a limit it carries no entitlements at all,
        // which is a different case from a limit of -1; a later call without one therefore drops a
        // limit published earlier.
        QuotaSnapshot record;
        record.displayName = name;
        if (maxItems) {
            Entitlements entitlements;
            entitlements.memoryMaxItems = maxItems;
            record.entitlements = entitlements;
        }
        stats.publishRecord(record);
    }
    [[nodiscard]] QQuickItem *item(const QString &name) const { return itemIn(window.get(), name); }
    [[nodiscard]] QObject *editor() const { return sheetIn(window.get(), QStringLiteral("memoryEditor")); }
    [[nodiscard]] QObject *page() const { return item(QStringLiteral("page")); }
};

} // namespace

class SkillsMemoriesViewsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs after each data row, also when a check has returned early, so a forced dark appearance
    // does not leak into the next test.
    void cleanup() { AppAppearance::shared().setOverride(std::nullopt); }

    // Signed out: the hint, no "+", a reset store. Signed in: the lists with their counters, the
    // disabled badge, the system tag and the body preview only for a custom skill with a body.
    void skillsPageLists()
    {
        // The texts compared below are Chinese, so the language is fixed before the page is built.
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        SkillsFixture f;
        QQuickWindow *window = f.show();
        QVERIFY(window);
        QVERIFY(isShown(f.item(QStringLiteral("signedOutCard"))));
        QVERIFY(!isShown(f.item(QStringLiteral("newSkillButton"))));
        // The stored token would allow a request, so an empty list shows that the page itself
        // holds back until sign-in.
        QVERIFY(f.backend.requests().isEmpty());
        QVERIFY(f.signInAndLoad(seededSkills()));
        // Of the four seeded skills, 1 and 2 are custom and 10 and 11 built in. Skill 2 is
        // disabled and still counts towards the 20.
        QCOMPARE(textOf(f.item(QStringLiteral("customCounter"))), QStringLiteral("2 / 20"));
        QCOMPARE(textOf(f.item(QStringLiteral("systemCounter"))), QStringLiteral("2 项"));
        QVERIFY(f.item(QStringLiteral("newSkillButton"))->isEnabled());
        QVERIFY(isShown(findItem(f.row(1), QStringLiteral("bodyPreview"))));
        // Skill 2 has a body of a space, a line break and a space: there is a text, but nothing to
        // preview.
        QVERIFY(!isShown(findItem(f.row(2), QStringLiteral("bodyPreview"))));
        QVERIFY(!isShown(findItem(f.row(10), QStringLiteral("bodyPreview"))));
        QVERIFY(isShown(findItem(f.row(2), QStringLiteral("disabledBadge"))));
        QVERIFY(isShown(findItem(f.row(10), QStringLiteral("disabledBadge"))));
        QVERIFY(!isShown(findItem(f.row(1), QStringLiteral("disabledBadge"))));
        QVERIFY(isShown(findItem(f.row(11), QStringLiteral("systemTag"))));
        QVERIFY(!isShown(findItem(f.row(1), QStringLiteral("systemTag"))));
        // The more menu is hidden and inert until focus or a screen reader.
        QQuickItem *slot = findItem(f.row(1), QStringLiteral("moreSlot"));
        QCOMPARE(slot->opacity(), 0.0);
        findItem(f.row(1), QStringLiteral("bodyButton"))->forceActiveFocus(Qt::TabFocusReason);
        QCOMPARE(slot->opacity(), 1.0);
        // Taking the focus away brings the opacity back to 0, so the 1 that follows can come only
        // from the screen reader.
        findItem(f.row(1), QStringLiteral("bodyButton"))->setFocus(false);
        QCOMPARE(slot->opacity(), 0.0);
        f.reader.set(true);
        QCOMPARE(slot->opacity(), 1.0);
        f.reader.set(false);

        f.auth.set(AuthState::loggedOut());
        QVERIFY(QTest::qWaitFor([&] { return isShown(f.item(QStringLiteral("signedOutCard"))); }, kBoundMs));
        // Read without a further wait: by the time the signed-out card shows, the store has to
        // have dropped the previous account's skills.
        QVERIFY(f.store->skills().isEmpty());
    }

    void customCounter_data()
    {
        QTest::addColumn<int>("custom");
        QTest::addColumn<QString>("counter");
        QTest::addColumn<bool>("canAdd");
        // One below the limit, at it and above it. An account holding 22 reads "22 / 20", not "20
        // / 20", and the button stays off for it just as it does at exactly 20.
        QTest::newRow("19") << 19 << "19 / 20" << true;
        QTest::newRow("20") << 20 << "20 / 20" << false;
        QTest::newRow("22, never clamped") << 22 << "22 / 20" << false;
    }
    void customCounter()
    {
        QFETCH(int, custom);
        QFETCH(QString, counter);
        QFETCH(bool, canAdd);
        SkillsFixture f;
        QVERIFY(f.show());
        QVERIFY(f.signInAndLoad(manyCustomSkills(custom)));
        QCOMPARE(textOf(f.item(QStringLiteral("customCounter"))), counter);
        QCOMPARE(f.item(QStringLiteral("newSkillButton"))->isEnabled(), canAdd);
        QVERIFY(isShown(f.item(QStringLiteral("systemEmpty"))));
    }

    // A refused update leaves the editor open with the user's texts and the save enabled again;
    // the store's error then its reload show behind it. A saved one closes it.
    void theSkillEditorClosesOnlyOnSuccess()
    {
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        SkillsFixture f;
        QVERIFY(f.show());
        QVERIFY(f.signInAndLoad(seededSkills()));
        // The first custom skill is id 1, which is why the answers and the sent request below are
        // looked up under "/1".
        QVERIFY(f.openEditor(SkillsStore::forView(f.store->customSkills().at(0))));
        QObject *editor = f.editor();
        QCOMPARE(textOf(inSheet(editor, QStringLiteral("sheetTitle"))), QStringLiteral("编辑技能"));
        QCOMPARE(inSheet(editor, QStringLiteral("saveButton"))->property("text").toString(), QStringLiteral("保存"));
        // The two leading spaces survive: the editor is given the body as stored, not the trimmed
        // text of a preview.
        QCOMPARE(editor->property("instructions").toString(), QStringLiteral("  先写结论，\n再列三点进展。"));
        QVERIFY(editor->property("canSave").toBool());
        f.backend.respond(QStringLiteral("PUT"), kSkills + QStringLiteral("/1"), {{"status", 500}});
        editor->setProperty("name", QStringLiteral("  新名字 "));
        QMetaObject::invokeMethod(editor, "save");
        // Checked right after the call, before any event is handled: the save has to block itself
        // at once, or a second press could send the change twice.
        QVERIFY(!editor->property("canSave").toBool());
        // Waits for the editor as well as the store, since the editor enables its button again in
        // a step of its own.
        QVERIFY(QTest::qWaitFor([&] { return !f.store->isSaving() && editor->property("canSave").toBool(); }, kBoundMs));
        QVERIFY(editor->property("opened").toBool());
        QCOMPARE(editor->property("name").toString(), QStringLiteral("  新名字 "));
        const auto sent = f.backend.requests(QStringLiteral("PUT"), kSkills + QStringLiteral("/1"));
        // One request means a refused save is not repeated unasked. The name went out without its
        // outer spaces, while the field above still has them.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(QString::fromStdString(sent.first().json.value_or(Json::Value::object()).value("name", "")), QStringLiteral("新名字"));

        // Takes the place of the 500 for the same path, so the second save, made with the
        // untouched editor, succeeds.
        f.backend.respond(QStringLiteral("PUT"), kSkills + QStringLiteral("/1"), {{"json", {{"ok", true}}}});
        QMetaObject::invokeMethod(editor, "save");
        QVERIFY(waitOpened(editor, false));

        // A new skill: "新建技能" / "添加", nothing to save until all three are written.
        QVERIFY(f.openEditor({}));
        QCOMPARE(textOf(inSheet(editor, QStringLiteral("sheetTitle"))), QStringLiteral("新建技能"));
        QCOMPARE(inSheet(editor, QStringLiteral("saveButton"))->property("text").toString(), QStringLiteral("添加"));
        // It is the same sheet object that has just edited skill 1, so an empty name shows that
        // opening it clears what the last use left behind.
        QCOMPARE(editor->property("name").toString(), QString());
        QVERIFY(!editor->property("canSave").toBool());
    }

    // A right click on a skill's card opens its menu under the pointer and nothing else: no editor,
    // no detail, no request. The same for a memory's row: its menu, no editor.
    void aRightClickOpensTheRowMenuOnly()
    {
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        {
            SkillsFixture f;
            QVERIFY(f.show());
            QVERIFY(f.signInAndLoad(seededSkills()));
            // Taken after the load has settled, so a difference at the end could come only from
            // the clicks.
            const qsizetype requests = f.backend.requests().size();
            // One built-in and one custom skill, because an ordinary click has a different target
            // for each: the detail or the editor.
            for (const qint64 id : {qint64(11), qint64(1)}) {
                QQuickItem *row = f.row(id);
                QObject *menu = QuickItems::moreMenuOf(row);
                QVERIFY(menu);
                QQuickItem *body = findItem(row, QStringLiteral("bodyButton"));
                QuickItems::rightClick(body, QPointF(body->width() / 2, body->height() / 2));
                QVERIFY2(QuickItems::waitOpened(menu), qPrintable(QString::number(id)));
                // The same menu serves the more button and the right click. Its parent tells which
                // one opened it, so this shows it hangs on the pointer's anchor and not on the
                // button.
                QCOMPARE(menu->property("parent").value<QQuickItem *>(), findItem(row, QStringLiteral("rowContextMenu")));
                QVERIFY(!QuickItems::menuTitles(menu).isEmpty());
                QVERIFY(!f.editor()->property("visible").toBool());
                QVERIFY(!f.detail()->property("visible").toBool());
                QMetaObject::invokeMethod(menu, "close");
                // The menu must be gone before the next row is clicked, or that click could land
                // on the open menu.
                QCOMPARE(TestHelpers::waitForValue([&] { return menu->property("visible").toBool(); }, false), false);
            }
            QVERIFY(!f.store->isSaving());
            QCOMPARE(f.backend.requests().size(), requests);
        }
        // The skills fixture ended with the block above. It has to be gone by now, because both
        // fixtures set the same shared keychain and screen reader status.
        ProfileFixture f;
        f.signIn();
        f.backend.respond(QStringLiteral("GET"), kMemories, memoriesAnswer({{1, "住在杭州"}, {2, "喜欢喝茶"}}));
        QVERIFY(f.show());
        // The row is awaited as well as the count: the store may hold both memories a moment
        // before the list has built their items.
        QVERIFY(QTest::qWaitFor([&] { return f.store->count() == 2 && !f.store->isLoading() && f.item(QStringLiteral("memoryRow_2")); }, kBoundMs));
        const qsizetype requests = f.backend.requests().size();
        QQuickItem *row = f.item(QStringLiteral("memoryRow_2"));
        QObject *menu = QuickItems::moreMenuOf(row);
        QQuickItem *content = findItem(row, QStringLiteral("contentButton"));
        QuickItems::rightClick(content, QPointF(20, content->height() / 2));
        QVERIFY(QuickItems::waitOpened(menu));
        QCOMPARE(QuickItems::menuTitles(menu), (QStringList{QStringLiteral("编辑"), QStringLiteral("删除")}));
        QVERIFY(!f.editor()->property("visible").toBool());
        QVERIFY(!f.store->isSaving());
        QCOMPARE(f.backend.requests().size(), requests);
    }

    // Confirming a delete clears the dialog at once; the row goes when the server's list comes.
    void deletingASkill()
    {
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        SkillsFixture f;
        QVERIFY(f.show());
        QVERIFY(f.signInAndLoad(seededSkills()));
        // The pending skill is set on the page by hand and the dialog opened after it. Index 1 is
        // skill 2, which gives the path of the request and the name on the button.
        f.page()->setProperty("deletingSkill", SkillsStore::forView(f.store->customSkills().at(1)));
        // A held answer is not sent until the test releases it by its name, so the state in the
        // middle of the delete can be examined at leisure.
        f.backend.script(QStringLiteral("DELETE"), kSkills + QStringLiteral("/2"), Json::Value::array({Json::Value{{"hold", "delete"}, {"json", {{"ok", true}}}}}));
        QObject *dialog = f.window->findChild<QObject *>(QStringLiteral("deleteConfirm"));
        QMetaObject::invokeMethod(dialog, "open");
        QVERIFY(waitOpened(dialog, true));
        auto *confirm = qobject_cast<QQuickItem *>(dialog->findChild<QObject *>(QStringLiteral("confirmDelete")));
        QVERIFY(confirm);
        QCOMPARE(confirm->property("text").toString(), QStringLiteral("删除「空正文」"));
        // The button contains a name typed by the user. Plain text keeps markup in such a name
        // from being rendered.
        QCOMPARE(confirm->property("contentItem").value<QQuickItem *>()->property("textFormat").toInt(), int(Qt::PlainText));
        QMetaObject::invokeMethod(confirm, "clicked");
        QVERIFY(f.page()->property("deletingSkill").isNull());
        QVERIFY(QTest::qWaitFor([&] { return f.store->isSaving(); }, kBoundMs));
        // The row is still there while the answer is held, so the list does not run ahead of the
        // server; the status line and the blocked button show the work in progress.
        QVERIFY(f.row(2));
        QVERIFY(isShown(f.item(QStringLiteral("inlineStatus"))));
        QVERIFY(!f.item(QStringLiteral("newSkillButton"))->isEnabled());
        // The new list has to be in place before the release, since the store may fetch it
        // straight after the delete succeeds. It holds skills 1 and 10, so skill 11 goes too.
        f.backend.respond(QStringLiteral("GET"), kSkills, skillsAnswer(Json::Value::array({seededSkills()[0], seededSkills()[2]})));
        f.backend.release(QStringLiteral("delete"));
        QVERIFY(QTest::qWaitFor([&] { return !f.store->isSaving() && !f.row(2); }, kBoundMs));
    }

    // The nickname field is filled once from the account, never after typing; the counter counts
    // the trimmed text; the save button shows only for a savable name.
    void nicknameField()
    {
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        ProfileFixture f;
        f.signIn();
        f.backend.respond(QStringLiteral("GET"), kMemories, memoriesAnswer({}));
        QVERIFY(f.show());
        // The request count is needed because not loading is also true before the first load.
        // Exactly one stats refresh is expected from opening the page.
        QVERIFY(QTest::qWaitFor([&] { return isShown(f.item(QStringLiteral("profileContent"))) && f.stats.refreshes == 1 && !f.store->isLoading() && f.backend.requests().size() >= 1; }, kBoundMs));
        QVERIFY(isShown(f.item(QStringLiteral("memoriesEmpty"))));
        QCOMPARE(textOf(f.item(QStringLiteral("nicknameField"))), QString());
        // A name of two spaces still uses up the single filling: the field takes it as it is, the
        // counter trims it to 0, and the real name published next no longer replaces it.
        f.publishName(QStringLiteral("  "));
        QCOMPARE(textOf(f.item(QStringLiteral("nicknameField"))), QStringLiteral("  "));
        QCOMPARE(textOf(f.item(QStringLiteral("nicknameCounter"))), QStringLiteral("0/30"));
        f.publishName(QStringLiteral("小王"));
        QCOMPARE(textOf(f.item(QStringLiteral("nicknameField"))), QStringLiteral("  "));
        // The search has no name, so it returns the first child object of the page, which must be
        // the one with editNickname. Putting another object before it in the page would break
        // these calls. The text is 31 characters against a limit of 30.
        QMetaObject::invokeMethod(f.page()->findChild<QObject *>(), "editNickname", Q_ARG(QString, QString(31, QChar(0x540d))));
        QCOMPARE(textOf(f.item(QStringLiteral("nicknameCounter"))), QStringLiteral("31/30"));
        QVERIFY(!isShown(f.item(QStringLiteral("saveNicknameButton"))));
        // Without its spaces this is the name the account already has, so there is nothing to
        // save. The next text differs and is short enough, so the button appears.
        QMetaObject::invokeMethod(f.page()->findChild<QObject *>(), "editNickname", Q_ARG(QString, QStringLiteral(" 小王 ")));
        QVERIFY(!isShown(f.item(QStringLiteral("saveNicknameButton"))));
        QMetaObject::invokeMethod(f.page()->findChild<QObject *>(), "editNickname", Q_ARG(QString, QStringLiteral("老王")));
        QVERIFY(isShown(f.item(QStringLiteral("saveNicknameButton"))));
    }

    void newMemoryButton_data()
    {
        // A test column needs its type known to the meta-type system, which the declaration at the
        // top of the file does for this optional.
        QTest::addColumn<std::optional<qint64>>("maxItems");
        QTest::addColumn<bool>("shown");
        // With 10 memories held, a limit of 50 leaves room for more. An absent limit does not
        // count as unlimited, and neither does -1: both hide the button.
        QTest::newRow("absent, 10 held") << std::optional<qint64>() << false;
        QTest::newRow("50, 10 held") << std::optional<qint64>(50) << true;
        QTest::newRow("-1") << std::optional<qint64>(-1) << false;
    }
    void newMemoryButton()
    {
        QFETCH(std::optional<qint64>, maxItems);
        QFETCH(bool, shown);
        ProfileFixture f;
        f.signIn();
        // Published before the window exists, so the page has the limit from the start and the
        // button is judged once, after the memories have loaded.
        f.publishName(QStringLiteral("小王"), maxItems);
        f.backend.respond(QStringLiteral("GET"), kMemories,
                          memoriesAnswer({{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {5, "e"}, {6, "f"}, {7, "g"}, {8, "h"}, {9, "i"}, {10, "j"}}));
        QVERIFY(f.show());
        QVERIFY(QTest::qWaitFor([&] { return f.store->count() == 10 && !f.store->isLoading(); }, kBoundMs));
        QCOMPARE(isShown(f.item(QStringLiteral("newMemoryButton"))), shown);
        // Every row but the last has a divider.
        int dividers = 0;
        // Counts the dividers that show, not those that exist, because a row may keep its divider
        // hidden. Ten rows give nine.
        for (QQuickItem *divider : QuickItems::findItems(f.item(QStringLiteral("memoriesList")), QStringLiteral("memoryDivider")))
            dividers += isShown(divider) ? 1 : 0;
        QCOMPARE(dividers, 9);
    }

    // A refused create keeps its sheet open with the user's text and the failure's text under it,
    // until the text changes; the error line of the card shows the reload's outcome.
    void aFailedMemoryCreateKeepsItsSheet()
    {
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        ProfileFixture f;
        f.signIn();
        f.backend.respond(QStringLiteral("GET"), kMemories, memoriesAnswer({{1, "住在杭州"}}));
        QVERIFY(f.show());
        QVERIFY(QTest::qWaitFor([&] { return f.store->count() == 1 && !f.store->isLoading(); }, kBoundMs));
        // An empty variant means there is no memory to edit, so the sheet opens for a new one.
        QMetaObject::invokeMethod(f.page(), "openEditor", Q_ARG(QVariant, QVariant()));
        QObject *editor = f.editor();
        QVERIFY(waitOpened(editor, true));
        QCOMPARE(textOf(inSheet(editor, QStringLiteral("sheetTitle"))), QStringLiteral("新建记忆"));
        QVERIFY(isShown(inSheet(editor, QStringLiteral("placeholder"))));
        f.backend.respond(QStringLiteral("POST"), kMemories, {{"status", 500}});
        editor->setProperty("text", QStringLiteral(" 老板叫王总 "));
        QVERIFY(!isShown(inSheet(editor, QStringLiteral("placeholder"))));
        QMetaObject::invokeMethod(editor, "save");
        QVERIFY(QTest::qWaitFor([&] { return isShown(inSheet(editor, QStringLiteral("failureLine"))); }, kBoundMs));
        // The user gets a sentence to act on, not the status code 500.
        QCOMPARE(textOf(inSheet(editor, QStringLiteral("failureLine"))), QStringLiteral("现在使用的人比较多，请稍等几秒再试"));
        QVERIFY(editor->property("opened").toBool());
        QCOMPARE(editor->property("text").toString(), QStringLiteral(" 老板叫王总 "));
        save(qobject_cast<QQuickWindow *>(f.window.get()), QStringLiteral("memory-editor-failed"));
        // Only the end of the text changes, from a space to a full stop; that is enough to take
        // the failure away.
        editor->setProperty("text", QStringLiteral(" 老板叫王总。"));
        QVERIFY(!isShown(inSheet(editor, QStringLiteral("failureLine"))));

        // An edit of a memory: unchanged is not savable; a saved change closes the sheet.
        QMetaObject::invokeMethod(editor, "close");
        QVERIFY(waitOpened(editor, false));
        QMetaObject::invokeMethod(f.page(), "openEditor", Q_ARG(QVariant, MemoriesStore::forView(f.store->memories().at(0))));
        QVERIFY(waitOpened(editor, true));
        QCOMPARE(textOf(inSheet(editor, QStringLiteral("sheetTitle"))), QStringLiteral("编辑记忆"));
        QCOMPARE(editor->property("text").toString(), QStringLiteral("住在杭州"));
        QVERIFY(!editor->property("canSave").toBool());
        editor->setProperty("text", QStringLiteral("住在上海"));
        QVERIFY(editor->property("canSave").toBool());
        QMetaObject::invokeMethod(editor, "save");
        QVERIFY(waitOpened(editor, false));
        // Read as soon as the sheet has closed, so the store has to hold the new content by then.
        QCOMPARE(f.store->memories().at(0).content, QStringLiteral("住在上海"));
    }

    // The main window's skills and profile destinations show their pages over the application's
    // stores.
    void theMainWindowShowsThePages()
    {
        FakeBackend backend;
        FakeKeychainScope keychain;
        FakeAuthManager auth;
        FakeStatsStore stats;
        // The stores come after the backend, so they are destroyed before it.
        SkillsStore skills(clientOf(backend));
        MemoriesStore memories(clientOf(backend));
        SkillsMemoriesBridge::install(&skills, &memories);
        // The bridge is given plain pointers to local stores. The guard is declared after them and
        // so runs before they are destroyed, also when a check leaves the function early.
        const auto uninstall = qScopeGuard([] { SkillsMemoriesBridge::install(nullptr, nullptr); });
        // Each row names the destination, the object name of the page it should show and the
        // property in which that page keeps its store.
        for (const auto &row : {std::tuple{"skills", "skillsView", "skillsStore"}, std::tuple{"profile", "profileView", "memoriesStore"}}) {
            const char *destination = std::get<0>(row);
            const QString page = QString::fromLatin1(std::get<1>(row));
            const char *store = std::get<2>(row);
            // A new engine for each destination. The window is declared after it and is therefore
            // destroyed first.
            QQmlEngine engine;
            std::unique_ptr<QObject> window;
            QQuickWindow *shown = showWindow(engine, window, kDestinationWindow,
                                             {{QStringLiteral("testAuth"), QVariant::fromValue<QObject *>(&auth)},
                                              {QStringLiteral("testStats"), QVariant::fromValue<QObject *>(&stats)},
                                              {QStringLiteral("testItem"), QString::fromLatin1(destination)}});
            QVERIFY(shown);
            QQuickItem *view = nullptr;
            // The page may appear after its window, so it is looked up again on each poll and kept
            // once found.
            QVERIFY2(QTest::qWaitFor([&] { return (view = itemIn(window.get(), page)) != nullptr; }, kBoundMs), destination);
            QObject *expected = QByteArray(store) == "skillsStore" ? static_cast<QObject *>(&skills) : &memories;
            QCOMPARE(view->property(store).value<QObject *>(), expected);
            QCOMPARE(view->property("authManager").value<QObject *>(), &auth);
            QVERIFY(!isShown(itemIn(window.get(), QStringLiteral("placeholderPage"))));
            // The page is removed before the wait so that it cannot start another load; the two
            // stores are used again by the next destination.
            window.reset();
            (void)QTest::qWaitFor([&] { return !skills.isLoading() && !memories.isLoading(); }, kBoundMs);
        }
    }

    // Opened from the main window, which hands the page its services only after the page exists,
    // the profile page still loads: the account's memories are fetched and listed, and the
    // nickname field shows the account's name.
    void theProfileDestinationLoadsItsPage()
    {
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        ProfileFixture f;
        f.signIn();
        f.publishName(QStringLiteral("小王"));
        f.backend.respond(QStringLiteral("GET"), kMemories, memoriesAnswer({{1, "住在杭州"}, {2, "老板叫王总"}, {3, "常去西湖"}}));
        // Only the memories store is needed for this destination, so no skills store is installed.
        SkillsMemoriesBridge::install(nullptr, f.store.get());
        const auto uninstall = qScopeGuard([] { SkillsMemoriesBridge::install(nullptr, nullptr); });
        // Engine and window are put into the fixture instead of using show(), so its destructor
        // takes them down in the right order even though another window source is used.
        f.engine = std::make_unique<QQmlEngine>();
        QVERIFY(showWindow(*f.engine, f.window, kDestinationWindow,
                           {{QStringLiteral("testAuth"), QVariant::fromValue<QObject *>(f.auth->manager.get())},
                            {QStringLiteral("testStats"), QVariant::fromValue<QObject *>(&f.stats)},
                            {QStringLiteral("testItem"), QStringLiteral("profile")}}));
        QVERIFY(QTest::qWaitFor([&] { return f.store->count() == 3 && !f.store->isLoading(); }, kBoundMs));
        // Receiving its services in several steps could make the page load more than once; one
        // request, and one stats refresh below, show that it does not.
        QCOMPARE(f.backend.requests(QStringLiteral("GET"), kMemories).size(), 1);
        QVERIFY(isShown(f.item(QStringLiteral("memoriesList"))));
        QVERIFY(!isShown(f.item(QStringLiteral("memoriesEmpty"))));
        QCOMPARE(textOf(f.item(QStringLiteral("nicknameField"))), QStringLiteral("小王"));
        QCOMPARE(f.stats.refreshes, 1);
    }

    void screenshots_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<AppLanguage>("language");
        QTest::newRow("light en") << false << AppLanguage::english;
        QTest::newRow("dark en") << true << AppLanguage::english;
        QTest::newRow("light zh-Hans") << false << AppLanguage::simplifiedChinese;
        QTest::newRow("dark zh-Hans") << true << AppLanguage::simplifiedChinese;
    }
    void screenshots()
    {
        QFETCH(bool, dark);
        QFETCH(AppLanguage, language);
        TestHelpers::L10nScope l10n(language);
        AppAppearance::shared().setOverride(dark ? VelorAppearance::dark : VelorAppearance::light);
        // Appearance and language become part of each file name, so the four rows do not overwrite
        // each other's pictures.
        const QString suffix = QStringLiteral("-%1-%2").arg(dark ? QStringLiteral("dark") : QStringLiteral("light"), AppLanguages::code(language));
        {
            SkillsFixture f;
            QQuickWindow *window = f.show();
            QVERIFY(window);
            save(window, QStringLiteral("skills-signed-out") + suffix);
            // One scripted answer serves two pictures: while it is held the page is loading, and
            // once released it turns into the error.
            f.backend.script(QStringLiteral("GET"), kSkills, Json::Value::array({Json::Value{{"hold", "load"}, {"status", 500}}}));
            f.auth.set(AuthState::loggedIn(QStringLiteral("token-a")));
            QVERIFY(QTest::qWaitFor([&] { return isShown(f.item(QStringLiteral("skillsLoading"))); }, kBoundMs));
            save(window, QStringLiteral("skills-loading") + suffix);
            f.backend.release(QStringLiteral("load"));
            QVERIFY(QTest::qWaitFor([&] { return isShown(f.item(QStringLiteral("errorCard"))); }, kBoundMs));
            save(window, QStringLiteral("skills-error") + suffix);
            f.backend.respond(QStringLiteral("GET"), kSkills, skillsAnswer(seededSkills()));
            // The store is told to load again directly, and the task is run to its end, so the
            // lists can be checked without another wait.
            TestHelpers::runTask(f.store->load(), std::chrono::milliseconds(kBoundMs));
            QVERIFY(isShown(f.item(QStringLiteral("skillLists"))));
            save(window, QStringLiteral("skills-lists") + suffix);
            f.backend.script(QStringLiteral("POST"), kSkills + QStringLiteral("/1/enabled"), Json::Value::array({Json::Value{{"hold", "toggle"}, {"json", {{"ok", true}}}}}));
            // The task is kept in a variable because its answer is held: the saving state is
            // pictured first, then the answer is released and the task is waited for.
            auto toggling = f.store->setEnabled(1, false);
            QVERIFY(QTest::qWaitFor([&] { return isShown(f.item(QStringLiteral("inlineStatus"))); }, kBoundMs));
            save(window, QStringLiteral("skills-saving") + suffix);
            f.backend.release(QStringLiteral("toggle"));
            TestHelpers::runTask(std::move(toggling), std::chrono::milliseconds(kBoundMs));
            QVERIFY(f.openEditor(SkillsStore::forView(f.store->customSkills().at(0))));
            save(window, QStringLiteral("skill-editor") + suffix);
            QMetaObject::invokeMethod(f.editor(), "close");
            // The editor has to be fully closed, or it would still be in the picture of the detail
            // sheet.
            QVERIFY(waitOpened(f.editor(), false));
            QVERIFY(f.openDetail(SkillsStore::forView(f.store->systemSkills().at(0))));
            save(window, QStringLiteral("skill-detail") + suffix);
        }
        {
            ProfileFixture f;
            QQuickWindow *window = f.show();
            QVERIFY(window);
            save(window, QStringLiteral("profile-signed-out") + suffix);
            window->close();
        }
        {
            ProfileFixture f;
            f.signIn();
            f.publishName(QStringLiteral("小王"));
            f.backend.respond(QStringLiteral("GET"), kMemories, memoriesAnswer({}));
            QQuickWindow *window = f.show();
            QVERIFY(window);
            QVERIFY(QTest::qWaitFor([&] { return isShown(f.item(QStringLiteral("memoriesEmpty"))) && !f.store->isLoading(); }, kBoundMs));
            save(window, QStringLiteral("profile-empty") + suffix);
            QObject *model = f.page()->findChild<QObject *>();
            QMetaObject::invokeMethod(model, "editNickname", Q_ARG(QString, QStringLiteral("老王")));
            save(window, QStringLiteral("profile-nickname-savable") + suffix);
            QMetaObject::invokeMethod(model, "editNickname", Q_ARG(QString, QString(31, QChar(0x540d))));
            save(window, QStringLiteral("profile-nickname-over") + suffix);
            f.backend.respond(QStringLiteral("PATCH"), QStringLiteral("/me"), {{"status", 500}});
            // The field still holds 31 characters from the picture before, which cannot be saved,
            // so a short name is written before the save is started.
            QMetaObject::invokeMethod(model, "editNickname", Q_ARG(QString, QStringLiteral("老王")));
            QMetaObject::invokeMethod(model, "startSaveNickname");
            QVERIFY(QTest::qWaitFor([&] { return isShown(f.item(QStringLiteral("nicknameError"))); }, kBoundMs));
            save(window, QStringLiteral("profile-nickname-failed") + suffix);
            f.backend.respond(QStringLiteral("GET"), kMemories,
                              memoriesAnswer({{1, "我是一名前端开发工程师，平时写 TypeScript 和 Rust。"}, {2, "我的老板叫王总"}, {3, "公司在杭州市西湖区"}}));
            TestHelpers::runTask(f.store->reload(), std::chrono::milliseconds(kBoundMs));
            QVERIFY(isShown(f.item(QStringLiteral("memoriesList"))));
            save(window, QStringLiteral("profile-memories") + suffix);
            // Replaces the list with a failure for the next reload, so the error is pictured on a
            // page that had already shown memories.
            f.backend.respond(QStringLiteral("GET"), kMemories, {{"status", 500}});
            TestHelpers::runTask(f.store->reload(), std::chrono::milliseconds(kBoundMs));
            QVERIFY(isShown(f.item(QStringLiteral("memoriesError"))));
            save(window, QStringLiteral("profile-error") + suffix);
            // Opened while the list is in its error state, which shows that a new memory can be
            // written even then.
            QMetaObject::invokeMethod(f.page(), "openEditor", Q_ARG(QVariant, QVariant()));
            QVERIFY(waitOpened(f.editor(), true));
            save(window, QStringLiteral("memory-editor") + suffix);
        }
    }
};

// Runs the pointer and keyboard checks in a child on a display of its own.
class SkillsMemoriesViewsOnX11Test : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void onX11()
    {
        // The class is passed by name as text, so it has to match the class registered at the end
        // of the file.
        X11Child child(QStringLiteral("SkillsMemoriesViewsOnX11Child"), kChildFlag, X11Child::Compositing::off);
        // A machine that cannot provide the display skips the test with the stated reason instead
        // of failing it.
        if (!child.skipReason().isEmpty())
            QSKIP(qPrintable(child.skipReason()));
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        // The folder has to exist before the child's log is written into it; this test may run
        // before any screenshot has created it.
        QDir().mkpath(kShots);
        QVERIFY2(child.run(QStringLiteral("1"), kShots + QStringLiteral("/run-x11.log"), extra), child.report().constData());
        // A child whose tests were skipped could also end without a failure, so each one is
        // required by name to have passed. Renaming a slot in the child class means changing its
        // name here too.
        QVERIFY2(child.passed("returnClosesTheDetail()"), child.report().constData());
        QVERIFY2(child.passed("hoverAndTabRevealTheMoreMenu()"), child.report().constData());
    }
};

// Registered like any other test but meant for the child process. In an ordinary run the check in
// initTestCase skips the class as a whole, because a skip there covers all its tests.
class SkillsMemoriesViewsOnX11Child : public QObject {
    Q_OBJECT

    std::unique_ptr<SkillsFixture> f;

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariable(kChildFlag).isEmpty())
            QSKIP("runs inside SkillsMemoriesViewsOnX11Test");
        // The keys and pointer moves are sent to an X11 display, so a window on any other platform
        // would not receive them.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }
    void init()
    {
        f = std::make_unique<SkillsFixture>();
        QQuickWindow *window = f->show();
        QVERIFY(window);
        // Keys go to the active window, and items have active focus only in one, so activation is
        // completed before anything is loaded or pressed.
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window, kBoundMs));
        QVERIFY(f->signInAndLoad(seededSkills()));
    }
    // The fixture is ended after each test, not replaced by the next init: a new one built while
    // the old one lives would have its shared state cleared by the old one's destructor.
    void cleanup() { f.reset(); }

    void returnClosesTheDetail()
    {
        QVERIFY(f->openDetail(SkillsStore::forView(f->store->systemSkills().at(0))));
        // The key goes to whatever has the focus at that moment, so the button must have it before
        // Return is sent; a fully opened sheet alone does not prove that.
        QVERIFY(QTest::qWaitFor([&] { return inSheet(f->detail(), QStringLiteral("doneButton"))->hasActiveFocus(); }, kBoundMs));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
        QVERIFY(waitOpened(f->detail(), false));
    }

    void hoverAndTabRevealTheMoreMenu()
    {
        QQuickItem *row = f->row(1);
        QQuickItem *slot = findItem(row, QStringLiteral("moreSlot"));
        QQuickItem *counter = f->item(QStringLiteral("customCounter"));
        // The counter lies outside the rows and serves as a resting place. The pointer is moved
        // there first because it could already be over the row from an earlier test.
        QVERIFY(pointAt(counter, QPointF(2, 2)));
        QVERIFY(QTest::qWaitFor([&] { return slot->opacity() == 0.0; }, kBoundMs));
        QVERIFY(pointAt(row, QPointF(row->width() / 3, row->height() / 2)));
        // The moves come in as X events from another process, so each effect is awaited instead of
        // being read right away.
        QVERIFY(QTest::qWaitFor([&] { return slot->opacity() == 1.0; }, kBoundMs));
        QVERIFY(pointAt(counter, QPointF(2, 2)));
        QVERIFY(QTest::qWaitFor([&] { return slot->opacity() == 0.0; }, kBoundMs));

        // Tab from the row above onto this row's body shows it without the pointer.
        QQuickItem *body = findItem(row, QStringLiteral("bodyButton"));
        QQuickItem *more = findItem(row, QStringLiteral("moreButton"));
        // The focus starts on the row's own more button. The first Tab takes it to the body of the
        // same row, the second out of the row. The pointer still rests on the counter, so the
        // focus alone keeps the menu shown for the first two positions and lets it go after the
        // third.
        more->forceActiveFocus(Qt::TabFocusReason);
        QCOMPARE(slot->opacity(), 1.0);
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
        QVERIFY(QTest::qWaitFor([&] { return body->hasActiveFocus(); }, kBoundMs));
        QCOMPARE(slot->opacity(), 1.0);
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
        QVERIFY(QTest::qWaitFor([&] { return !body->hasActiveFocus() && !more->hasActiveFocus(); }, kBoundMs));
        QVERIFY(QTest::qWaitFor([&] { return slot->opacity() == 0.0; }, kBoundMs));
    }
};

// Registers the three classes under their names, the last being the one the child process is asked
// to run. The generated file is included at the end because the Q_OBJECT classes are defined in
// this source file and not in a header.
VELOR_TEST(SkillsMemoriesViewsTest)
VELOR_TEST(SkillsMemoriesViewsOnX11Test)
VELOR_TEST(SkillsMemoriesViewsOnX11Child)
#include "SkillsMemoriesViewsTest.moc"
