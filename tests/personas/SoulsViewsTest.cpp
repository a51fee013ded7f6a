// The souls page, its rows and editor, and the account card, notice, rows and tiles, drawn over
// the real personas store against the fake backend: the signed-out and signed-in page, the error
// line, the active and saving rows, the more button hidden and inert until hover, focus or a
// screen reader, the editor's counters, icon popover and save that waits for the store, the
// delete confirmation; screenshots of each, light and dark, in English and simplified Chinese
// (build-test/screenshots/personas/). On a private X server (a child process), xdotool's pointer
// and Tab reveal a row's more button and a click on the grid drops a typed emoji.

#include "account/AuthManaging.h"
#include "account/SessionTokenStore.h"
#include "app/AppAppearance.h"
#include "backend/BackendClient.h"
#include "network/SessionKeychain.h"
#include "network/SharedURLSession.h"
#include "personas/SoulEditorModel.h"
#include "personas/SoulsStore.h"
#include "personas/SoulStore.h"
#include "personas/SoulsAlignment.h"
#include "settings/ShortSHA256Hex.h"

#include "platform/preferences/Preferences.h"
#include "platform/time/Clock.h"

#include "fakes/FakeKeychain.h"
#include "fakes/FakeScreenReaderStatus.h"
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

namespace {

// The directory is fixed at compile time from the build directory. The X11 test also keeps its
// child's log here, so both save and onX11 create it before they write.
const QString kShots = QStringLiteral(VELOR_BINARY_DIR "/screenshots/personas");
// Name of the environment variable that tells a process it is the X11 child. The parent hands it
// to X11Child, and the child class skips itself when the variable is empty.
const char *const kChildFlag = "VELOR_PERSONAS_X11_CHILD";
// Upper bound for the waits, one minute. A wait ends as soon as its condition holds, so the large
// value costs time only when something fails.
constexpr int kBoundMs = 60'000;

// Both objects are required properties, so this window can't be made with a plain create(): show
// passes them as initial properties. The object name "page" is what PageFixture::page looks up.
const QByteArray kPageWindow = R"(
import QtQuick
import Velor
Window {
    required property QtObject testAuth
    required property QtObject testStore
    width: 900; height: 940; visible: true
    color: VelorPalette.macPageBackground
    SoulsView { objectName: "page"; anchors.fill: parent; authManager: testAuth; soulsStore: testStore }
}
)";

// Needs no session or store, so accountViews and screenshots load it with an engine of their own.
// Three tiles of 213 and two gaps of 16 make 671, which just fits the column's 672. The two boxes
// of 150 hold one card that fills its parent and one that keeps its content's height, so the two
// can be compared.
const QByteArray kAccountWindow = R"(
import QtQuick
import Velor
Window {
    width: 720; height: 820; visible: true
    color: VelorPalette.macPageBackground
    Column {
        x: 24; y: 24; width: 672; spacing: 18
        AccountCard {
            objectName: "rowsCard"
            AccountRow { icon: "envelope"; title: "someone@example.com"; subtitle: L10n.format("邮箱"); trailing: "none" }
            AccountRow { icon: "person.2"; title: L10n.format("邀请码"); trailingText: "3"; trailing: "chevron" }
            AccountRow { icon: "questionmark.circle"; title: "Velor"; subtitle: "velor.example.com"; trailing: "external" }
            AccountRow { objectName: "googleRow"; icon: "phone"; googleMark: true; title: "Google"; subtitle: "someone@gmail.com"; trailing: "checkmark" }
        }
        Row {
            spacing: 16
            AccountTile { objectName: "oneLineTile"; width: 213; icon: "theatermasks"; title: L10n.format("我的灵魂"); subtitle: "真实自然"; trailingText: "5" }
            AccountTile { objectName: "twoLineTile"; width: 213; icon: "sparkles"; title: "Skills"; subtitle: "A subtitle that takes two lines of the tile, or even more than that when it goes on" }
            AccountTile { objectName: "bareTile"; width: 213; icon: "person.crop.circle"; title: "Profile" }
        }
        Item {
            objectName: "tallBox"
            width: parent.width; height: 150
            AccountCard { objectName: "fillCard"; fillHeight: true; Text { text: "fillHeight"; color: VelorPalette.primaryText } }
        }
        Item {
            width: parent.width; height: 150
            AccountCard { objectName: "fitCard"; Text { text: "content height"; color: VelorPalette.primaryText } }
        }
        AccountNoticeView { objectName: "notice"; message: "已保存" }
    }
}
)";

using QuickItems::isShown;
using QuickItems::clickAt;
using QuickItems::findItem;
using QuickItems::pointAt;
using QuickItems::xdotool;

// Builds a persona in the JSON form the fake backend is seeded with. The emoji is either a
// character or a symbol name prefixed with "sf:". Without a tagline the key is left out rather
// than sent empty, which is the case behind the "系统灵魂" subtitle.
Json::Value wire(const QString &id, const QString &name, const QString &emoji, const QString &prompt,
                 std::optional<QString> tagline = std::nullopt)
{
    Json::Value soul{{"id", id.toStdString()}, {"displayName", name.toStdString()}, {"emoji", emoji.toStdString()},
                     {"promptText", prompt.toStdString()}};
    if (tagline)
        soul["tagline"] = tagline->toStdString();
    return soul;
}

// A session that changes only when a test says so: restoring and reloading do nothing, and both
// ways of signing out end in set. It holds no token for requests; the client reads that from the
// SessionTokenStore that seed fills.
class TestAuth final : public AuthManaging {
public:
    AuthState state() const override { return current; }
    void restoreSession() override {}
    void applySignedOut() override { set(AuthState::loggedOut()); }
    void logout() override { set(AuthState::loggedOut()); }
    void reloadSession() override {}
    // An equal state is dropped, so stateChanged means a real change. The new state is stored
    // before the signal goes out, because a slot that calls state() must read the new one.
    void set(AuthState state)
    {
        if (state == current)
            return;
        current = std::move(state);
        Q_EMIT stateChanged();
    }
    AuthState current = AuthState::loggedOut();
};

// The page over a real store, the fake backend and a signed-in session the test controls.
class PageFixture {
public:
    // Declared ahead of the store, engine and window, so it outlives them: members are destroyed
    // in reverse order, and the store's client asks this object for its base URL.
    std::unique_ptr<FakeBackend> backend = std::make_unique<FakeBackend>();
    FakeKeychainScope keychain;
    FakeScreenReaderStatus reader;
    std::unique_ptr<Preferences> defaults = Preferences::inMemory();
    TestAuth auth;
    std::unique_ptr<SoulsStore> store;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QObject> window;

    // The fake reader is installed before show creates any QML, so the views are built against it
    // and not against the machine's own screen reader state.
    PageFixture() { ScreenReaderStatus::setShared(&reader); }
    // Teardown runs from the views inwards: the window before the engine that created its objects,
    // both before the store they were given, and the shared reader last, since the views may use
    // it until they are gone.
    ~PageFixture()
    {
        window.reset();
        engine.reset();
        // A test may end in the middle of a load or save, so the store is given time to come to
        // rest before it is destroyed. The result is dropped on purpose: after the bound, teardown
        // goes on anyway. A test that never called show has no store to wait for.
        if (store)
            (void)QTest::qWaitFor([&] { return !store->isLoading() && !store->savingId() && !SoulsAlignment::isRunning(); }, kBoundMs);
        store.reset();
        ScreenReaderStatus::setShared(nullptr);
    }

    // Fills the backend, the preferences and the session before the store exists, so call it
    // before show. The tests then go on with show, signIn and settled, in that order. The account
    // "token-a" gets two personas of its own beside three system ones, and "system.warm" is its
    // active one; the counts and labels checked later come from here.
    void seed()
    {
        const QString longPrompt = QStringLiteral("把我口述的内容整理成一封给海外同事的英文邮件：开头寒暄一句，正文分点写清楚进度、风险和需要对方确认的事项，结尾礼貌收束，语气专业但不生硬。"); // l10n-ignore
        backend->seedPersonas(
            {{"system", Json::Value::array({wire(QStringLiteral("system.natural"), QStringLiteral("真实自然"), QStringLiteral("sf:theatermasks"),
                                                 QStringLiteral("p"), QStringLiteral("保留原本语气，轻度整理成自然文字")),
                                            wire(QStringLiteral("system.warm"), QStringLiteral("温暖"), QStringLiteral("sf:heart"), QStringLiteral("p")),
                                            wire(QStringLiteral("system.poetic"), QStringLiteral("诗意"), QStringLiteral("sf:leaf"), QStringLiteral("p"))})},
             {"accounts",
              {{"token-a",
                {{"souls", Json::Value::array({wire(QStringLiteral("custom-1"), QStringLiteral("周报助手"), QStringLiteral("📝"),
                                                    QStringLiteral("用要点写周报，先结论后细节。")), // l10n-ignore
                                               wire(QStringLiteral("custom-2"), QStringLiteral("英文邮件"), QStringLiteral("sf:briefcase"), longPrompt)})},
                 {"active", "system.warm"}}}}}});
        // Holds the hash of the same token that signIn uses, not the token itself. Change
        // "token-a" in one place and this line, the account key above, the session below and
        // signIn must all follow.
        defaults->setValue(SoulsAlignment::kAlignedAccountKey, shortSHA256Hex(QStringLiteral("token-a")));
        // Requests take their token from the SessionTokenStore, not from TestAuth, so signing in
        // on the page needs this saved session as well. It expires an hour after the clock's
        // present time, so it is still valid while a test runs.
        SessionKeychain::lockedSave({QStringLiteral("token-a"), Clock::shared().nowSecondsSince1970() + 3600}, SessionTokenStore::current());
    }

    // Builds the client, store, engine and window, and returns once the window is exposed. The
    // fixture keeps ownership; the pointer is valid until the fixture goes. It returns null if the
    // QML doesn't load, with the errors logged, or if the window isn't exposed within the bound,
    // so callers check it first.
    QQuickWindow *show()
    {
        // The base URL and token are passed as functions, so the client asks for them instead of
        // being tied to the values at construction.
        store = std::make_unique<SoulsStore>(
            std::make_shared<BackendClient>([this] { return backend->baseUrl(); },
                                               [] { return SessionTokenStore::current().validToken(); }, SharedURLSession::shared()),
            *defaults);
        engine = std::make_unique<QQmlEngine>();
        // Lets "import Velor" resolve to the module in the program's resources.
        engine->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(engine.get());
        component.setData(kPageWindow, QUrl(QStringLiteral("qrc:/test/SoulsWindow.qml")));
        // The QML side declares the properties as QtObject, so both pointers are wrapped as plain
        // QObject pointers. They stay owned by the fixture.
        window.reset(component.createWithInitialProperties(
            {{QStringLiteral("testAuth"), QVariant::fromValue<QObject *>(&auth)}, {QStringLiteral("testStore"), QVariant::fromValue<QObject *>(store.get())}}));
        if (!window) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        // The cast gives null if the root object isn't a window, and the check in the return keeps
        // the wait from running on it.
        auto *quick = qobject_cast<QQuickWindow *>(window.get());
        return quick && QTest::qWaitForWindowExposed(quick, kBoundMs) ? quick : nullptr;
    }
    // Changes the session state and nothing else. The page has to notice the change and refresh
    // the store by itself, which is why callers go on to settled.
    void signIn()
    {
        auth.set(AuthState::loggedIn(QStringLiteral("token-a")));
    }
    // Not loading is also true before the refresh has begun, so the wait asks for the loaded
    // result too: the two seeded custom personas and the row of the second one. The extra frame
    // lets the new rows be laid out and drawn. It fits the seeded list only, so don't use it after
    // a test has added or deleted a persona.
    bool settled()
    {
        return QTest::qWaitFor([&] { return !store->isLoading() && store->customSouls().size() == 2 && row(QStringLiteral("custom-2")); }, kBoundMs)
               && QuickItems::waitForFrame(qobject_cast<QQuickWindow *>(window.get()));
    }
    // Searches the window's item tree and gives null for an unknown name or before show. The
    // sheet, dialogs and menus are looked up as QObjects instead, or through their own content
    // item.
    [[nodiscard]] QQuickItem *item(const QString &name) const
    {
        auto *quick = qobject_cast<QQuickWindow *>(window.get());
        return quick ? findItem(quick->contentItem(), name) : nullptr;
    }
    [[nodiscard]] QQuickItem *row(const QString &id) const { return item(QStringLiteral("soulRow_") + id); }
    [[nodiscard]] QObject *page() const { return item(QStringLiteral("page")); }
    // Found as a QObject child of the window, so it can be reached while closed. It needs a window
    // that show has created.
    [[nodiscard]] QObject *editorSheet() const { return window->findChild<QObject *>(QStringLiteral("soulEditor")); }
    // Found by type below the sheet. Tests keep this pointer across closing and reopening, so they
    // rely on the sheet using one model for its whole life.
    [[nodiscard]] SoulEditorModel *editor() const { return editorSheet()->findChild<SoulEditorModel *>(); }
    // Starts from the sheet's own content item, where the editor's fields and buttons are.
    [[nodiscard]] QQuickItem *inEditor(const QString &name) const
    {
        auto *content = editorSheet()->property("contentItem").value<QQuickItem *>();
        return findItem(content, name);
    }
    // Calls the page's function by its name, so renaming it in QML breaks this at run time and not
    // in the build. An empty map opens the editor for a new persona, a map from forView for an
    // existing one. Waiting for "opened" and not for "visible" means the sheet has finished
    // appearing before a test clicks or grabs it.
    bool openEditor(const QVariantMap &soul)
    {
        QMetaObject::invokeMethod(page(), "openEditor", Q_ARG(QVariant, soul));
        return QTest::qWaitFor([&] { return editorSheet()->property("opened").toBool(); }, kBoundMs);
    }
};

// Pending events are handled first, so that changes just made to a model reach the items before
// the grab. A file of the same name is overwritten. The result of writing isn't checked: a picture
// that can't be saved fails no test.
void save(QQuickWindow *window, const QString &name)
{
    QDir().mkpath(kShots);
    QCoreApplication::processEvents();
    window->grabWindow().save(kShots + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The more button's click guard is on (it takes no clicks while hidden).
bool guarded(QQuickItem *slot)
{
    return findItem(slot, QStringLiteral("hiddenControlGuard"))->property("enabled").toBool();
}

} // namespace

// Each test function, and each row of a data-driven one, gets a fresh fixture, so stores, sessions
// and scripted answers don't carry over. Tests of the account views and the emoji tile bring their
// own engine and leave the fixture without a window.
class SoulsViewsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PageFixture> f;

private Q_SLOTS:
    void init() { f = std::make_unique<PageFixture>(); }
    // Runs after a failed check as well, so an appearance set by one test can't leak into the
    // next. The fixture goes first, so its window no longer exists when the appearance changes
    // back.
    void cleanup()
    {
        f.reset();
        AppAppearance::shared().setOverride(std::nullopt);
    }

    // Signed out: the sign-in hint alone and a reset store; signing in refreshes and lists the
    // personas, the server's active one marked and named in the current line.
    void signedOutThenIn()
    {
        // The labels compared below are in Chinese. The language holds while this object lives, so
        // it has to be a named local that lasts to the end of the test.
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        f->seed();
        SoulStore::saveCustomSouls({Soul{QStringLiteral("custom-old"), QStringLiteral("旧的"), QString(), QString(), false, std::nullopt}},
                                   f->defaults.get());
        // A cached persona is in the preferences before the store is made. Without it, the empty
        // list checked below would prove nothing, as the store would have had nothing to clear.
        QQuickWindow *window = f->show();
        QVERIFY(window);
        QVERIFY(QTest::qWaitFor([&] { return isShown(f->item(QStringLiteral("signedOutCard"))); }, kBoundMs));
        QVERIFY(!isShown(f->item(QStringLiteral("soulsCard"))));
        QVERIFY(!isShown(f->item(QStringLiteral("newSoulButton"))));
        QVERIFY(f->store->customSouls().isEmpty());
        // Nothing may be asked of the server before there is a session.
        QVERIFY(f->backend->requests().isEmpty());

        f->signIn();
        QVERIFY(f->settled());
        QVERIFY(isShown(f->item(QStringLiteral("soulsCard"))));
        QCOMPARE(f->item(QStringLiteral("currentLine"))->property("text").toString(), QStringLiteral("当前：温暖"));
        // Counts the user's own personas only: 2 of the 5 rows.
        QCOMPARE(f->item(QStringLiteral("customCount"))->property("text").toString(), QStringLiteral("2"));
        QVERIFY(isShown(findItem(f->row(QStringLiteral("system.warm")), QStringLiteral("activeMark"))));
        QVERIFY(!isShown(findItem(f->row(QStringLiteral("system.natural")), QStringLiteral("activeMark"))));
        // Subtitles: the tagline, "系统灵魂" without one, a custom persona's prompt.
        QCOMPARE(findItem(f->row(QStringLiteral("system.natural")), QStringLiteral("soulSubtitle"))->property("text").toString(),
                 QStringLiteral("保留原本语气，轻度整理成自然文字"));
        QCOMPARE(findItem(f->row(QStringLiteral("system.poetic")), QStringLiteral("soulSubtitle"))->property("text").toString(),
                 QStringLiteral("系统灵魂"));
        QCOMPARE(findItem(f->row(QStringLiteral("custom-1")), QStringLiteral("soulSubtitle"))->property("text").toString(),
                 QStringLiteral("用要点写周报，先结论后细节。"));
        // A system persona's row has no more button; a custom one's is hidden and inert.
        QVERIFY(!isShown(findItem(f->row(QStringLiteral("system.warm")), QStringLiteral("moreSlot"))));
        // The slot exists in the tree and is hidden by its opacity. A transparent item still takes
        // clicks in Qt Quick, hence the separate check of its guard.
        QQuickItem *slot = findItem(f->row(QStringLiteral("custom-1")), QStringLiteral("moreSlot"));
        QCOMPARE(slot->opacity(), 0.0);
        QVERIFY(guarded(slot));
        // Keyboard focus in the row or a screen reader shows it.
        QQuickItem *select = findItem(f->row(QStringLiteral("custom-1")), QStringLiteral("selectButton"));
        // The focus is given with the reason a real Tab press carries, so it counts as keyboard
        // focus.
        select->forceActiveFocus(Qt::TabFocusReason);
        // Compared without a wait: the opacity has to follow the focus at once. An animation on
        // the slot would make this and the comparisons below fail.
        QCOMPARE(slot->opacity(), 1.0);
        QVERIFY(!guarded(slot));
        select->setFocus(false);
        // Back to hidden before the reader is switched on, so that the next check shows the
        // reader's effect alone.
        QCOMPARE(slot->opacity(), 0.0);
        f->reader.set(true);
        QCOMPARE(slot->opacity(), 1.0);
        f->reader.set(false);

        // Signing out shows the hint and resets the store.
        f->auth.set(AuthState::loggedOut());
        QVERIFY(QTest::qWaitFor([&] { return isShown(f->item(QStringLiteral("signedOutCard"))); }, kBoundMs));
        QVERIFY(f->store->customSouls().isEmpty());
        // The active persona belongs to the account too, so it has to go along with the list.
        QVERIFY(!f->store->activeId());
    }

    // A right click on one of the user's personas opens its menu under the pointer and does
    // nothing else: no persona chosen, no request, no editor. A system persona has no menu: a right
    // click there opens none and chooses nothing either.
    void aRightClickOpensTheRowMenuOnly()
    {
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        f->seed();
        QQuickWindow *window = f->show();
        QVERIFY(window);
        f->signIn();
        QVERIFY(f->settled());
        // Taken after settled, so the requests of the first refresh are already counted and any
        // further one shows up as a difference at the end.
        const qsizetype requests = f->backend->requests().size();
        const std::optional<QString> active = f->store->activeId();
        QQuickItem *system = f->row(QStringLiteral("system.natural"));
        QQuickItem *custom = f->row(QStringLiteral("custom-1"));
        // The system row does have a menu object, so the test checks that this menu stays closed,
        // not that there is none.
        QObject *systemMenu = QuickItems::moreMenuOf(system);
        QObject *menu = QuickItems::moreMenuOf(custom);
        QVERIFY(systemMenu && menu);
        // Both over the row's select button, the first one on the system persona.
        QuickItems::rightClick(system, QPointF(60, system->height() / 2));
        // The order matters. Once the custom row's menu has opened, the earlier click on the
        // system row has been dealt with as well, so its closed menu can be checked without
        // waiting some arbitrary time for nothing to happen.
        QuickItems::rightClick(custom, QPointF(60, custom->height() / 2));
        QVERIFY(QuickItems::waitOpened(menu));
        // The row's one menu is reached from the more button and from a right click; for the
        // latter it must hang on the context menu item, or it would open at the button and not at
        // the pointer.
        QCOMPARE(menu->property("parent").value<QQuickItem *>(), findItem(custom, QStringLiteral("rowContextMenu")));
        QCOMPARE(QuickItems::menuTitles(menu), (QStringList{QStringLiteral("编辑"), QStringLiteral("删除")}));
        QVERIFY(!systemMenu->property("visible").toBool());
        QCOMPARE(f->store->activeId(), active);
        QVERIFY(!f->store->savingId());
        QVERIFY(!f->editorSheet()->property("visible").toBool());
        QCOMPARE(f->backend->requests().size(), requests);
    }

    // A click picks a persona: its row shows the spinner (not the check mark) while the server
    // answers and "+" is disabled; then the check mark.
    void choosingAPersona()
    {
        f->seed();
        QQuickWindow *window = f->show();
        QVERIFY(window);
        f->signIn();
        QVERIFY(f->settled());
        // The backend holds its answer to the PUT under the name "put" until release is called.
        // The saving state then lasts as long as the checks need, however quick the machine is.
        f->backend->script(QStringLiteral("PUT"), QStringLiteral("/me/active-soul"),
                           Json::Value::array({Json::Value{{"hold", "put"}, {"json", {{"ok", true}}}}}));
        QQuickItem *row = f->row(QStringLiteral("custom-1"));
        // The click is sent to the window at the middle of the row in scene coordinates, so it
        // passes through normal event delivery and would be caught by anything lying over the row.
        QTest::mouseClick(window, Qt::LeftButton, {}, row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
        QVERIFY(QTest::qWaitFor([&] { return f->store->savingId() == QStringLiteral("custom-1"); }, kBoundMs));
        QVERIFY(isShown(findItem(row, QStringLiteral("savingSpinner"))));
        QVERIFY(!isShown(findItem(row, QStringLiteral("activeMark"))));
        QVERIFY(!f->item(QStringLiteral("newSoulButton"))->isEnabled());
        f->backend->release(QStringLiteral("put"));
        // An empty saving id means the store has taken the answer, so the mark and the current
        // line can be read right after it.
        QVERIFY(QTest::qWaitFor([&] { return !f->store->savingId(); }, kBoundMs));
        QVERIFY(isShown(findItem(row, QStringLiteral("activeMark"))));
        QCOMPARE(f->item(QStringLiteral("currentLine"))->property("text").toString(), QStringLiteral("当前：周报助手"));
        QVERIFY(f->item(QStringLiteral("newSoulButton"))->isEnabled());
    }

    // The editor keeps what was typed when the store refuses, and shows why; it closes once the
    // store took the persona.
    void theEditorWaitsForTheStore()
    {
        f->seed();
        QQuickWindow *window = f->show();
        QVERIFY(window);
        f->signIn();
        QVERIFY(f->settled());
        QVERIFY(f->openEditor({}));
        // The same pointer is used again below, after the sheet has been closed and opened for
        // another persona.
        SoulEditorModel *editor = f->editor();
        QCOMPARE(f->inEditor(QStringLiteral("editorTitle"))->property("text").toString(), QStringLiteral("新建灵魂"));
        QVERIFY(!f->inEditor(QStringLiteral("saveButton"))->isEnabled());
        // Two spaces before and one after: the field keeps all five characters, while the counter
        // shows 2/30 because it counts the trimmed name.
        editor->setDisplayName(QStringLiteral("  诗人 "));
        editor->setPromptText(QStringLiteral("写得像诗"));
        QVERIFY(f->inEditor(QStringLiteral("saveButton"))->isEnabled());
        QCOMPARE(f->inEditor(QStringLiteral("nameCounter"))->property("text").toString(), QStringLiteral("2/30"));

        // One failure is scripted, so it meets the first save. The retry below finds the script
        // used up and gets the backend's ordinary answer.
        f->backend->script(QStringLiteral("POST"), QStringLiteral("/me/souls"), Json::Value::array({Json::Value{{"status", 500}}}));
        QMetaObject::invokeMethod(f->editorSheet(), "trySave");
        // Both conditions are needed: before the save has started, "not saving" holds already, and
        // the message tells that the answer has come.
        QVERIFY(QTest::qWaitFor([&] { return !editor->saving() && !editor->errorMessage().isEmpty(); }, kBoundMs));
        QVERIFY(f->editorSheet()->property("opened").toBool());
        // The name is still as typed, spaces included: trimming is for what is sent and must not
        // rewrite the field.
        QCOMPARE(editor->displayName(), QStringLiteral("  诗人 "));
        QVERIFY(isShown(f->inEditor(QStringLiteral("editorError"))));
        // Only the start is compared, since the reason for the failure follows it.
        QVERIFY(f->inEditor(QStringLiteral("editorError"))->property("text").toString().startsWith(QStringLiteral("添加灵魂失败：")));
        // A refused persona must not stay in the list: still the two from seed.
        QCOMPARE(f->store->customSouls().size(), 2);

        // Saves again with nothing retyped, which works only if the failed attempt left both
        // fields alone.
        QMetaObject::invokeMethod(f->editorSheet(), "trySave");
        QVERIFY(QTest::qWaitFor([&] { return !f->editorSheet()->property("visible").toBool(); }, kBoundMs));
        QCOMPARE(f->store->customSouls().size(), 3);
        // The new persona comes last, and its name has lost the spaces the field kept.
        QCOMPARE(f->store->customSouls().constLast().displayName, QStringLiteral("诗人"));

        // Editing one of them: its fields, its emoji in the icon (no cell selected).
        QVERIFY(f->openEditor(SoulsStoring::forView(f->store->customSouls().constFirst())));
        QCOMPARE(f->inEditor(QStringLiteral("editorTitle"))->property("text").toString(), QStringLiteral("编辑灵魂"));
        QCOMPARE(editor->displayName(), QStringLiteral("周报助手"));
        QCOMPARE(editor->emoji(), QStringLiteral("📝"));
        // The persona's icon is a typed emoji, so a symbol in the grid must not look chosen.
        QVERIFY(!editor->isSelected(QStringLiteral("sparkles")));
        // The key goes to the window, as from the keyboard, and the open sheet has to take it.
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return !f->editorSheet()->property("visible").toBool(); }, kBoundMs));
    }

    // The confirmation's destructive button names the persona and deletes it.
    void deletingAfterTheConfirmation()
    {
        f->seed();
        QQuickWindow *window = f->show();
        QVERIFY(window);
        f->signIn();
        QVERIFY(f->settled());
        // Invoked on the row by name, so the test starts at the confirmation and leaves out the
        // menu that leads to it.
        QMetaObject::invokeMethod(f->row(QStringLiteral("custom-1")), "deleteRequested");
        QObject *dialog = window->findChild<QObject *>(QStringLiteral("deleteConfirm"));
        QVERIFY(QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, kBoundMs));
        QObject *confirm = window->findChild<QObject *>(QStringLiteral("confirmDelete"));
        // The name in the label shows that the dialog was given the row's persona before it
        // opened.
        QCOMPARE(confirm->property("text").toString(), QStringLiteral("删除 周报助手"));
        QMetaObject::invokeMethod(confirm, "clicked");
        // The request alone is too early, as the store may still be waiting for the answer, and an
        // empty saving id alone also holds before the deletion begins. Together they mean it is
        // finished.
        QVERIFY(QTest::qWaitFor([&] { return !f->backend->requests(QStringLiteral("DELETE"), QStringLiteral("/me/souls/custom-1")).isEmpty() && !f->store->savingId(); }, kBoundMs));
        QCOMPARE(f->store->customSouls().size(), 1);
    }

    // Checks sizes and icons of the account views without a store. The engine is declared before
    // the window, so the window is destroyed first.
    void accountViews()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(kAccountWindow, QUrl(QStringLiteral("qrc:/test/AccountWindow.qml")));
        std::unique_ptr<QObject> window(component.create());
        QVERIFY2(window, qPrintable(component.errorString()));
        auto *quick = qobject_cast<QQuickWindow *>(window.get());
        QVERIFY(QTest::qWaitForWindowExposed(quick, kBoundMs));
        const auto item = [&](const char *name) { return findItem(quick->contentItem(), QString::fromLatin1(name)); };
        // Tiles side by side line up: the subtitle takes two lines whatever it holds.
        QCOMPARE(item("oneLineTile")->implicitHeight(), item("twoLineTile")->implicitHeight());
        // A tile with no subtitle doesn't reserve the two lines, so it is lower than its
        // neighbours.
        QVERIFY(item("bareTile")->implicitHeight() < item("oneLineTile")->implicitHeight());
        QCOMPARE(item("fillCard")->height(), 150.0);
        // Its box is 150 high like the other one, so a height below 60 shows that this card
        // follows its content.
        QVERIFY(item("fitCard")->height() < 60);
        // The row sets both an icon and googleMark; the mark has to replace the symbol, not appear
        // beside it.
        QVERIFY(isShown(findItem(item("googleRow"), QStringLiteral("googleMark"))));
        QVERIFY(!isShown(findItem(item("googleRow"), QStringLiteral("leadingSymbol"))));
    }

    // An emoji icon fills its tile as a text-size glyph would, at every size the tile is drawn in
    // (the page's rows, the picker's rows, the sidebar's button).
    void emojiFillsItsTile_data()
    {
        QTest::addColumn<int>("edge");
        for (const int edge : {34, 32, 24})
            QTest::newRow(qPrintable(QString::number(edge))) << edge;
    }
    // Measures the drawn picture, since the size of a text item says little about the glyph inside
    // it. It finds the box around the pixels that differ from the tile's fill and compares its
    // height with the tile's edge. At 34 the bounds are 14.28 and 21.08, so 15 to 21 pixels pass;
    // at 24 they are 10.08 and 14.88, so 11 to 14 pass.
    void emojiFillsItsTile()
    {
        QFETCH(int, edge);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        // The tile sits at 10, 10 in a window of 60, so the largest one ends at 44 and is drawn
        // whole. The scan below uses the same offset of 10.
        component.setData("import QtQuick\nimport Velor\nWindow { width: 60; height: 60; visible: true; color: 'white'\n"
                          "SoulIconChoicePreview { x: 10; y: 10; width: " + QByteArray::number(edge) + "; height: "
                              + QByteArray::number(edge) + "; value: '\U0001F642' } }",
                          QUrl(QStringLiteral("qrc:/test/Tile.qml")));
        std::unique_ptr<QObject> window(component.create());
        QVERIFY2(window, qPrintable(component.errorString()));
        auto *quick = qobject_cast<QQuickWindow *>(window.get());
        QVERIFY(QTest::qWaitForWindowExposed(quick, kBoundMs));
        // The code below takes window coordinates as pixels of this image, which holds at a device
        // pixel ratio of 1.
        const QImage shot = quick->grabWindow();
        // The glyph's box: the pixels inside the tile that are not the tile's fill.
        const QColor fill = shot.pixelColor(12, 10 + edge / 2);
        // Starts as a null rectangle. Uniting it with the first differing pixel gives just that
        // pixel, and later ones stretch the box.
        QRect glyph;
        for (int y = 10; y < 10 + edge; ++y) {
            for (int x = 10; x < 10 + edge; ++x) {
                const QColor c = shot.pixelColor(x, y);
                // Sums the differences of the three channels, 765 at most. The threshold of 60
                // leaves out faint smoothing around the glyph that would widen the box.
                if (std::abs(c.red() - fill.red()) + std::abs(c.green() - fill.green()) + std::abs(c.blue() - fill.blue()) > 60)
                    glyph |= QRect(x, y, 1, 1);
            }
        }
        // Saved before the checks, so there is a picture to look at when one of them fails.
        save(quick, QStringLiteral("emoji-tile-%1").arg(edge));
        // A title-3 glyph in the 34 px tile is some 15 to 18 px; at other sizes, to scale.
        QVERIFY2(glyph.height() >= edge * 0.42 && glyph.height() <= edge * 0.62, qPrintable(QStringLiteral("%1 px").arg(glyph.height())));
        // Two pixels either way leave room for rounding: at 34 the middle is 27, so 25 to 29 pass.
        QVERIFY(std::abs(glyph.center().x() - (10 + edge / 2)) <= 2);
    }

    // The new persona button's tooltip, at the page's trailing edge, stays whole within the page
    // (it was cut at the edge: "New custom perso"), in both languages and appearances.
    void newPersonaTooltipStaysWhole_data() { screenshots_data(); }
    // Runs over the same four looks as the screenshots, because its data function calls theirs.
    // The bubble's width depends on the language, so one language alone wouldn't show that it
    // fits.
    void newPersonaTooltipStaysWhole()
    {
        QFETCH(bool, dark);
        QFETCH(AppLanguage, language);
        TestHelpers::L10nScope l10n(language);
        // Set before show, so the window is drawn in this appearance from its first frame; cleanup
        // takes it back.
        AppAppearance::shared().setOverride(dark ? VelorAppearance::dark : VelorAppearance::light);
        f->seed();
        QQuickWindow *window = f->show();
        QVERIFY(window);
        f->signIn();
        QVERIFY(f->settled());
        QQuickItem *button = f->item(QStringLiteral("newSoulButton"));
        QVERIFY(isShown(button));
        // From elsewhere onto it: each look's window is new, the pointer may already be there.
        QTest::mouseMove(window, QPoint(2, 2));
        QTest::mouseMove(window, QuickItems::centreOf(button));
        QQuickItem *bubble = findItem(button, QStringLiteral("tooltipBubble"));
        QVERIFY(bubble);
        // Waits until the bubble is fully opaque, so the rectangle measured next and the picture
        // are those of the finished tooltip.
        QCOMPARE(TestHelpers::waitForValue([&] { return bubble->opacity(); }, 1.0), 1.0);
        // The bubble is a child of the button, so its own coordinates can't be compared with the
        // page's. Both rectangles are mapped to the scene first.
        const QRectF tip = bubble->mapRectToScene(QRectF(0, 0, bubble->width(), bubble->height()));
        QQuickItem *page = f->item(QStringLiteral("page"));
        const QRectF pageFrame = page->mapRectToScene(QRectF(0, 0, page->width(), page->height()));
        QVERIFY2(pageFrame.contains(tip), qPrintable(QStringLiteral("the tooltip %1..%2, the page to %3").arg(tip.left()).arg(tip.right()).arg(pageFrame.right())));
        // The bubble may touch the button's edge but not lie over it: rectangles that only share
        // an edge don't intersect here.
        QVERIFY(!tip.intersects(button->mapRectToScene(QRectF(0, 0, button->width(), button->height()))));
        save(window, QStringLiteral("new-persona-tooltip-%1-%2").arg(dark ? QStringLiteral("dark") : QStringLiteral("light"), AppLanguages::code(language)));
    }

    // Two appearances by two languages. The tooltip test uses this table too, so a row added here
    // also runs there.
    void screenshots_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<AppLanguage>("language");
        QTest::newRow("light en") << false << AppLanguage::english;
        QTest::newRow("dark en") << true << AppLanguage::english;
        QTest::newRow("light zh-Hans") << false << AppLanguage::simplifiedChinese;
        QTest::newRow("dark zh-Hans") << true << AppLanguage::simplifiedChinese;
    }
    // Takes one window through its states in a fixed order, and each picture builds on the state
    // before it: signed out, loaded, failed refresh, saving, editor. Moving a step changes what
    // the later pictures show. The checks in between make sure the state is reached before it is
    // grabbed.
    void screenshots()
    {
        QFETCH(bool, dark);
        QFETCH(AppLanguage, language);
        TestHelpers::L10nScope l10n(language);
        AppAppearance::shared().setOverride(dark ? VelorAppearance::dark : VelorAppearance::light);
        // Joins appearance and language to the file name, so the four runs don't overwrite each
        // other's pictures.
        const QString suffix = QStringLiteral("-%1-%2").arg(dark ? QStringLiteral("dark") : QStringLiteral("light"), AppLanguages::code(language));
        f->seed();
        QQuickWindow *window = f->show();
        QVERIFY(window);
        QVERIFY(QTest::qWaitFor([&] { return isShown(f->item(QStringLiteral("signedOutCard"))); }, kBoundMs));
        save(window, QStringLiteral("page-signed-out") + suffix);
        f->signIn();
        QVERIFY(f->settled());
        save(window, QStringLiteral("page") + suffix);

        // The error line (the cache stays), and a row being saved.
        f->backend->script(QStringLiteral("GET"), QStringLiteral("/me/system-souls"), Json::Value::array({Json::Value{{"status", 500}}}));
        // Runs the refresh to its end, so the scripted failure is used up here and the error line
        // can be checked without another wait.
        TestHelpers::runTask(f->store->refresh(), std::chrono::milliseconds(kBoundMs));
        QVERIFY(isShown(f->item(QStringLiteral("errorLine"))));
        save(window, QStringLiteral("page-error") + suffix);
        // Holds the answer, so the row stays in its saving state while the picture is taken.
        f->backend->script(QStringLiteral("PUT"), QStringLiteral("/me/active-soul"),
                           Json::Value::array({Json::Value{{"hold", "put"}, {"json", {{"ok", true}}}}}));
        // Started on the store and not by a click. It uses the second custom row, which leaves the
        // first one free to show its more button in the same picture.
        f->store->startSetActive(QStringLiteral("custom-2"));
        QVERIFY(QTest::qWaitFor([&] { return f->store->savingId().has_value(); }, kBoundMs));
        // The other custom row with keyboard focus shows its more button.
        findItem(f->row(QStringLiteral("custom-1")), QStringLiteral("selectButton"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::qWait(400); // the spinner fades in: the picture is for a person
        save(window, QStringLiteral("page-saving") + suffix);
        f->backend->release(QStringLiteral("put"));
        // The save has to be over before the editor opens, or the saving state would run on into
        // its pictures.
        QVERIFY(QTest::qWaitFor([&] { return !f->store->savingId(); }, kBoundMs));

        // The editor with each colour of the counters, and the icon popover.
        QVERIFY(f->openEditor(SoulsStoring::forView(f->store->customSouls().at(1))));
        SoulEditorModel *editor = f->editor();
        save(window, QStringLiteral("editor-secondary") + suffix);
        // 28 characters against the name's limit of 30, and 460 of prompt: close to the limits but
        // within them, for the warning colour.
        editor->setDisplayName(QString(28, QChar(0x8bd7)));
        editor->setPromptText(QString(460, QChar(0x8bd7)));
        save(window, QStringLiteral("editor-warning") + suffix);
        // One past the name's limit of 30, and a prompt of 501. The model takes texts that are too
        // long, so the counters can show the excess.
        editor->setDisplayName(QString(31, QChar(0x8bd7)));
        editor->setPromptText(QString(501, QChar(0x8bd7)));
        save(window, QStringLiteral("editor-over") + suffix);
        // Puts the model on a new persona while the sheet stays open, so the overlong texts are
        // gone before the popover is shown.
        editor->start(std::nullopt);
        editor->setEmoji(QStringLiteral("🐱"));
        QObject *popup = f->editorSheet()->findChild<QObject *>(QStringLiteral("iconPopup"));
        QMetaObject::invokeMethod(popup, "open");
        QVERIFY(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, kBoundMs));
        save(window, QStringLiteral("editor-icon-popover-emoji") + suffix);
        // Choosing through the model leaves the popover open for the picture. A click on a cell
        // would close it, as aGridPickDropsATypedEmoji shows.
        editor->selectIcon(QStringLiteral("leaf"));
        save(window, QStringLiteral("editor-icon-popover") + suffix);
        QMetaObject::invokeMethod(popup, "close");
        QMetaObject::invokeMethod(f->editorSheet(), "close");
        // Waits for "visible" to turn false, which comes after the closing animation; "opened"
        // already turns false when it starts.
        QVERIFY(QTest::qWaitFor([&] { return !f->editorSheet()->property("visible").toBool(); }, kBoundMs));

        // The account card, rows of every accessory, tiles and the notice.
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(kAccountWindow, QUrl(QStringLiteral("qrc:/test/AccountWindow.qml")));
        std::unique_ptr<QObject> accountWindow(component.create());
        auto *account = qobject_cast<QQuickWindow *>(accountWindow.get());
        // The null check comes first, so a window that didn't load fails the test before the wait
        // uses it.
        QVERIFY(account && QTest::qWaitForWindowExposed(account, kBoundMs));
        save(account, QStringLiteral("account-views") + suffix);
    }
};

// Runs the pointer and keyboard checks in a child on a display of its own.
class SoulsViewsOnX11Test : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Starts the child test class by its name in a process of its own and judges it by its report.
    // Without the means for a private display it skips, with the reason X11Child gives.
    void onX11()
    {
        X11Child child(QStringLiteral("SoulsViewsOnX11Child"), kChildFlag, X11Child::Compositing::off);
        if (!child.skipReason().isEmpty())
            QSKIP(qPrintable(child.skipReason()));
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        // The child's log goes into this directory, so it has to exist before the run.
        QDir().mkpath(kShots);
        QVERIFY2(child.run(QStringLiteral("1"), kShots + QStringLiteral("/run-x11.log"), extra), child.report().constData());
        // A successful exit isn't enough, since a child that skipped its tests also ends without a
        // failure. Both tests must be reported as passed by name; renaming one means changing the
        // string here.
        QVERIFY2(child.passed("hoverAndTabRevealTheMoreButton()"), child.report().constData());
        QVERIFY2(child.passed("aGridPickDropsATypedEmoji()"), child.report().constData());
    }
};

// Registered like the other classes, so an ordinary run reaches it too and skips it in
// initTestCase. Its tests use xdotool's real pointer and keys, which need a display that nobody
// else is using.
class SoulsViewsOnX11Child : public QObject {
    Q_OBJECT

    std::unique_ptr<PageFixture> f;

private Q_SLOTS:
    void initTestCase()
    {
        // A skip here, before the first test, leaves out the whole class.
        if (qEnvironmentVariable(kChildFlag).isEmpty())
            QSKIP("runs inside SoulsViewsOnX11Test");
        // xdotool can reach the window only through an X server, so under another platform plugin
        // the checks below would wait for input that doesn't come.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }
    // Brings each test to the signed-in page with its rows in place. A check that fails here keeps
    // the test function itself from running.
    void init()
    {
        f = std::make_unique<PageFixture>();
        f->seed();
        QQuickWindow *window = f->show();
        QVERIFY(window);
        // Keys from xdotool go to the window that has the focus, so the window must be active
        // before a test presses one.
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window, kBoundMs));
        f->signIn();
        QVERIFY(f->settled());
    }
    void cleanup() { f.reset(); }

    // Follows the button through hover, its menu, the focus that returns to it, and Tab. The
    // reasons for showing it overlap, so each step first removes the others before it looks at the
    // opacity.
    void hoverAndTabRevealTheMoreButton()
    {
        QQuickItem *row = f->row(QStringLiteral("custom-1"));
        QQuickItem *slot = findItem(row, QStringLiteral("moreSlot"));
        // The line above the list serves as a place to park the pointer outside the rows.
        QQuickItem *title = f->item(QStringLiteral("currentLine"));
        QVERIFY(pointAt(title, QPointF(10, 5)));
        // The pointer may start anywhere, so it is moved away first and the button must be seen
        // hidden; otherwise the hover below might change nothing.
        QVERIFY(QTest::qWaitFor([&] { return slot->opacity() == 0.0; }, kBoundMs));
        QObject *menu = findItem(row, QStringLiteral("moreButton"))->property("menu").value<QObject *>();

        // Hovering the row shows it (and it opens its menu), leaving hides it.
        QVERIFY(pointAt(row, QPointF(row->width() / 3, row->height() / 2)));
        QVERIFY(QTest::qWaitFor([&] { return slot->opacity() == 1.0; }, kBoundMs));
        // Moving from the middle of the row to the slot stays within the row, so the button
        // remains shown and takes the click.
        QVERIFY(clickAt(slot, QPointF(slot->width() / 2, slot->height() / 2)));
        QVERIFY(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, kBoundMs));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        QVERIFY(QTest::qWaitFor([&] { return !menu->property("opened").toBool(); }, kBoundMs));
        // The focus is back on the "…" that opened the menu, which stays in sight while it has it.
        QQuickItem *more = findItem(row, QStringLiteral("moreButton"));
        QVERIFY(QTest::qWaitFor([&] { return more->hasActiveFocus(); }, kBoundMs));
        QVERIFY(pointAt(title, QPointF(10, 5)));
        // The pointer must be known to have left first. While the row still counts as hovered, the
        // opacity below would be 1 for that reason and say nothing about the focus.
        QVERIFY(QTest::qWaitFor([&] { return !row->property("isHovering").toBool(); }, kBoundMs));
        QCOMPARE(slot->opacity(), 1.0);
        // Once the focus is elsewhere it hides.
        findItem(f->row(QStringLiteral("system.poetic")), QStringLiteral("selectButton"))->forceActiveFocus();
        QVERIFY(QTest::qWaitFor([&] { return slot->opacity() == 0.0; }, kBoundMs));

        // Tab into the row shows it without the pointer.
        QQuickItem *select = findItem(row, QStringLiteral("selectButton"));
        // This is the last system row, just before "custom-1", and it has no more button to stop
        // at. One Tab therefore leads from here to the select button of "custom-1".
        findItem(f->row(QStringLiteral("system.poetic")), QStringLiteral("selectButton"))->forceActiveFocus();
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
        QVERIFY(QTest::qWaitFor([&] { return select->hasActiveFocus(); }, kBoundMs));
        QCOMPARE(slot->opacity(), 1.0);
        // The second Tab stays in the row and reaches the more button itself, so a keyboard user
        // can get to the menu.
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
        QVERIFY(QTest::qWaitFor([&] { return findItem(row, QStringLiteral("moreButton"))->hasActiveFocus(); }, kBoundMs));
        QCOMPARE(slot->opacity(), 1.0);
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
        // The third Tab leaves the row. Neither button may keep the focus, or the slot would
        // rightly stay in sight.
        QVERIFY(QTest::qWaitFor([&] { return !select->hasActiveFocus() && !findItem(row, QStringLiteral("moreButton"))->hasActiveFocus(); }, kBoundMs));
        QVERIFY(QTest::qWaitFor([&] { return slot->opacity() == 0.0; }, kBoundMs));
    }

    // Starts with the second custom persona, whose icon is a symbol, types over it, then picks a
    // symbol from the grid. It shows that the later choice replaces the earlier one in both
    // directions.
    void aGridPickDropsATypedEmoji()
    {
        QVERIFY(f->openEditor(SoulsStoring::forView(f->store->customSouls().at(1))));
        SoulEditorModel *editor = f->editor();
        QQuickItem *iconButton = f->inEditor(QStringLiteral("iconButton"));
        QVERIFY(clickAt(iconButton, QPointF(iconButton->width() / 2, iconButton->height() / 2)));
        QObject *popup = f->editorSheet()->findChild<QObject *>(QStringLiteral("iconPopup"));
        QVERIFY(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, kBoundMs));
        // The popover has its own content item, so its field and cells are looked up from there
        // and not through inEditor.
        auto *content = popup->property("contentItem").value<QQuickItem *>();
        QQuickItem *field = findItem(content, QStringLiteral("emojiField"));
        QVERIFY(clickAt(field, QPointF(field->width() / 2, field->height() / 2)));
        QVERIFY(QTest::qWaitFor([&] { return field->hasActiveFocus(); }, kBoundMs));
        // Return in an empty field leaves the popover open (the keys typed after it arrive after
        // it); typed with spaces, only two characters and no space stay.
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
        // The "a" stays, the space is dropped, the "b" stays, the next space is dropped, and "c"
        // would be a third character, so "ab" is left.
        QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("a b c")}));
        QVERIFY(QTest::qWaitFor([&] { return editor->emoji() == QStringLiteral("ab"); }, kBoundMs));
        QVERIFY(popup->property("opened").toBool());
        // The field must show what the model kept, not the longer text that was typed.
        QCOMPARE(field->property("text").toString(), QStringLiteral("ab"));
        // While there is typed text, it counts as the icon in place of the symbol the persona came
        // with.
        QCOMPARE(editor->currentIconValue(), QStringLiteral("ab"));

        QQuickItem *cell = findItem(content, QStringLiteral("iconCell_moon.stars"));
        QVERIFY(clickAt(cell, QPointF(cell->width() / 2, cell->height() / 2)));
        // A pick in the grid closes the popover by itself; the model is read after that.
        QVERIFY(QTest::qWaitFor([&] { return !popup->property("opened").toBool(); }, kBoundMs));
        QCOMPARE(editor->emoji(), QString());
        QCOMPARE(editor->icon(), QStringLiteral("sf:moon.stars"));
        // The persona that would be saved carries the symbol in its emoji field, with the same
        // "sf:" prefix the seeded ones have.
        QCOMPARE(editor->build()->emoji, QStringLiteral("sf:moon.stars"));
    }
};

// The child class is registered as well, because the X11 test starts it by name. The moc include
// comes after the classes, since the generated code needs their full definitions.
VELOR_TEST(SoulsViewsTest)
VELOR_TEST(SoulsViewsOnX11Test)
VELOR_TEST(SoulsViewsOnX11Child)
#include "SoulsViewsTest.moc"
