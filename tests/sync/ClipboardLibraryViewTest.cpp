// The clipboard library page drawn offscreen over a real ClipboardCloud and the loopback fake
// backend: the empty state, the count line, the search, the detail sheet (closed by "完成",
// Escape, or the record's disappearance), copy as Velor's own copy, delete at once, selection
// mode with toggle-all and the confirmed batch deletion; then its rows and their scrolling line:
// which controls show when, the main action, flattening and fades. Screenshots of each state,
// light and dark, in English and simplified Chinese, go to build-test/screenshots/clipboard/.

#include "ClipboardFixture.h"

#include "app/AppAppearance.h"
#include "app/L10n.h"
#include "delivery/ClipboardObserver.h"
#include "sync/ClipboardLibraryModel.h"
#include "window/PageRegistry.h"

#include "fakes/FakeClipboard.h"
#include "fakes/FakeScreenReaderStatus.h"
#include "fakes/FakeWorkspace.h"
#include "support/L10nScope.h"
#include "support/QuickItems.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QAccessible>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

using namespace std::chrono_literals;
using namespace TestHelpers;

namespace {

// The view takes its query and cap from properties of the window, so a test changes them with
// window()->setProperty and the bindings stay whole. The cap of 20 is the second number the count
// line shows until countLineAndSearch raises it.
const QByteArray kPageWindow = R"(
import QtQuick
import Velor
Window {
    id: window
    property string query: ""
    property int cap: 20
    width: 720; height: 640; visible: true
    color: VelorPalette.contentSurface
    ClipboardLibraryView {
        objectName: "library"
        anchors.fill: parent
        anchors.margins: 24
        query: window.query
        maxItems: window.cap
    }
}
)";

// The row stands alone here, without a model or records: opened and selects count its signals, so
// a test can tell one click from two. The two lines differ in width so that scrollingLine can see
// both sides of the fade's limit, 12 at 300 and 40 / 4 = 10 at 40.
const QByteArray kRowWindow = R"(
import QtQuick
import Velor
Window {
    property int opened: 0
    property int selects: 0
    property var actions: []
    width: 460; height: 240; visible: true
    color: VelorPalette.contentSurface
    ClipboardRow {
        objectName: "row"
        x: 20; y: 20; width: 420
        text: "一段复制的文字"
        menuEntries: [{ action: "copy", title: "复制", symbol: "square.on.square" }]
        onOpenDetail: opened++
        onSelect: selects++
        onMenuAction: action => actions = actions.concat([action])
    }
    LibraryScrollableText { objectName: "line300"; x: 20; y: 110; width: 300 }
    LibraryScrollableText { objectName: "line40"; x: 20; y: 160; width: 40 }
}
)";

using QuickItems::centreOf;
using QuickItems::isShown;
using QuickItems::findItem;

} // namespace

// Drives the QML through real windows and reads results from three places: the view's model, the
// drawn items, and the requests the fake backend received. Before a test runs, init builds a new
// fixture, makes its cloud and an observer the shared ones, and starts the observer; the test then
// seeds records and shows a window. Records must be seeded before showPage, which waits for an
// exact row count. Time belongs to the fixture, so expiry and capture are stepped by hand, while
// drawing and network are waited for in real time.
class ClipboardLibraryViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ClipboardFixture> f;
    // This clipboard lives as long as the test object, not one test, so init empties it; otherwise
    // a text copied by one test would be there when the next observer starts.
    FakeClipboard m_clipboard;
    FakeWorkspace m_workspace;
    // Installed once for the whole run as the shared status and set back to false before a test
    // starts. The row tests set screenReaderRunning on the row itself instead.
    FakeScreenReaderStatus m_reader;
    // Built over the fixture's cloud, so it must go before f does. cleanup resets them in that
    // order, and the declaration order gives the same result if the test object is destroyed
    // first.
    std::unique_ptr<ClipboardObserver> m_observer;
    std::unique_ptr<QQmlEngine> m_engine;
    // Declared after the engine, so that destruction in reverse order takes the QML objects before
    // the engine that created them.
    std::unique_ptr<QObject> m_window;

    // Null until show has created something, and null too if the QML root is not a window; item()
    // relies on this and then returns null itself.
    QQuickWindow *window() const { return qobject_cast<QQuickWindow *>(m_window.get()); }
    // Walks the tree of drawn items from the window's content. Popups are plain objects, not
    // items, which is why popup() goes through findChild; the buttons inside an open sheet are
    // items and are found here.
    QQuickItem *item(const QString &name) const { return window() ? findItem(window()->contentItem(), name) : nullptr; }
    // A popup (the sheet, the confirmation) by name.
    QObject *popup(const QString &name) const { return m_window ? m_window->findChild<QObject *>(name) : nullptr; }
    // The model is read from the view again at each call, because show replaces the window. A
    // pointer kept from before a second show would belong to the old view.
    ClipboardLibraryModel *library() const
    {
        QQuickItem *view = item(QStringLiteral("library"));
        return view ? view->property("library").value<ClipboardLibraryModel *>() : nullptr;
    }

    // Creates a window from QML source and returns it once it is exposed, or null on a QML error
    // or after 10 seconds. It may be called repeatedly in one test, as screenshots does; pointers
    // to earlier items are dead afterwards.
    QQuickWindow *show(const QByteArray &qml)
    {
        // The old window must go first: the next line destroys the engine its objects were created
        // by.
        m_window.reset();
        m_engine = std::make_unique<QQmlEngine>();
        // The Velor module is compiled into the resources, so "import Velor" resolves only with
        // this path added.
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(m_engine.get());
        // The source comes from the byte array; the URL serves as the base for relative paths and
        // as the name in error messages, so nothing has to exist at that address.
        component.setData(qml, QUrl(QStringLiteral("qrc:/test/ClipboardWindow.qml")));
        m_window.reset(component.create());
        if (!m_window) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        // Mouse events, shown states and grabbed pictures need a window that is really on screen,
        // so the tests start only after exposure.
        if (!QTest::qWaitForWindowExposed(window(), 10'000))
            return nullptr;
        return window();
    }

    // The page, once it lists `count` rows.
    QQuickWindow *showPage(int count)
    {
        if (!show(kPageWindow))
            return nullptr;
        // The count is compared with the filtered list, so records still arriving from the server
        // keep this waiting, up to 30 seconds. A count too high fails by timeout just like one too
        // low.
        if (!QTest::qWaitFor([&] { return library() && library()->filteredItems().size() == count; }, 30'000))
            return nullptr;
        return window();
    }

    // Records on the server, newest first: the given texts copied one after the other.
    bool seed(const QStringList &texts)
    {
        for (const QString &text : texts) {
            // One second between copies gives the records distinct times and so a definite order:
            // the last text given ends up first in the list. Seeding "second record" and then
            // "first line\nsecond line" puts the latter on top.
            f->time.clock.advance(1s);
            f->copy(text);
        }
        return f->settled();
    }

    // A record's id is the SHA-256 of its exact text, line breaks included, so tests can name a
    // record without asking the model. Equal texts would share an id, which is why the seeded
    // texts differ.
    QString idOf(const QString &text) const { return ClipboardCloud::sha256Hex(text); }
    QQuickItem *row(const QString &text)
    {
        // List rows are created some time after the model has changed, so the row is polled for up
        // to 10 seconds. The lambda stores what it finds; on timeout the result stays null, and
        // the caller has to check it or fail on it.
        QQuickItem *found = nullptr;
        (void)QTest::qWaitFor([&] { return (found = item(QStringLiteral("row_") + idOf(text))) != nullptr; }, 10'000);
        return found;
    }
    // Runs a row's menu entry as the menu would.
    void runMenuEntry(const QString &text, const QString &action)
    {
        // The function lives in QML and its parameters are untyped, so both arguments must be
        // passed as QVariant for the call to match. No menu is opened, which keeps the tests of
        // the actions apart from those of the menu.
        QQuickItem *view = item(QStringLiteral("library"));
        QMetaObject::invokeMethod(view, "runMenuAction", Q_ARG(QVariant, idOf(text)), Q_ARG(QVariant, action));
    }

    void save(const QString &name)
    {
        // A failing QVERIFY leaves just this helper: the failure is recorded, yet the calling test
        // goes on and tries the pictures that remain.
        const QString folder = QStringLiteral(VELOR_BINARY_DIR "/screenshots/clipboard");
        QDir().mkpath(folder);
        QVERIFY(window()->grabWindow().save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
    }

    // The server's list from now on lacks these records (removed on another device).
    void serverDrops(const QStringList &texts)
    {
        // The new list starts from what the cloud holds now, keeping ids and times, so the
        // remaining records are unchanged to the client. Calls build on each other once a sync
        // lies between them: from x1, y2, z3, dropping x1 and later y2 leaves z3.
        Json::Value list = Json::Value::array();
        for (const ClipboardCloud::Item &listed : f->cloud->items()) {
            if (!texts.contains(listed.text))
                list.push_back({{"id", listed.id.toStdString()}, {"text", listed.text.toStdString()}, {"at", listed.at}});
        }
        // This changes the answer to later GET requests and nothing on the client, so callers
        // follow it with requestSync and wait.
        f->backend->respond(QStringLiteral("GET"), QStringLiteral("/me/clipboard"), {{"json", {{"items", list}}}});
    }

private Q_SLOTS:
    void initTestCase()
    {
        // This backend exists to find out whether one can start at all and ends with the function;
        // the tests use the one in their own fixture. A skip here skips the whole class, instead
        // of having test after test fail.
        FakeBackend probe;
        if (!probe.isRunning())
            QSKIP("CLIPBOARD VIEW TEST SKIPPED: the fake backend did not start (python3 with aiohttp)");
        ScreenReaderStatus::setShared(&m_reader);
    }
    // The shared pointer refers to a member of this object, so it is cleared before the object is
    // destroyed.
    void cleanupTestCase() { ScreenReaderStatus::setShared(nullptr); }

    // The order matters: the cloud must exist and be shared before the observer is built over it,
    // and the clipboard must be empty before the observer starts looking at it.
    void init()
    {
        f = std::make_unique<ClipboardFixture>(true);
        ClipboardCloud::setShared(f->cloud.get());
        m_clipboard.entries.clear();
        m_observer = std::make_unique<ClipboardObserver>(m_clipboard, m_workspace, *f->cloud);
        ClipboardObserver::setShared(m_observer.get());
        m_observer->start();
        m_reader.set(false);
    }
    // Takes down what init built, from the outside in: the window and engine first, since the view
    // works with the shared cloud, then the observer, then the fixture. A shared pointer is
    // cleared before the object it points to is destroyed.
    void cleanup()
    {
        m_window.reset();
        m_engine.reset();
        ClipboardObserver::setShared(nullptr);
        m_observer.reset();
        ClipboardCloud::setShared(nullptr);
        // The appearance override is global to the process, and screenshots sets it; without this
        // line a test that follows, or one cut short by a failure, would hand it on.
        AppAppearance::shared().setOverride(std::nullopt);
        f.reset();
    }

    void emptyState()
    {
        L10nScope chinese(AppLanguage::simplifiedChinese);
        QVERIFY(show(kPageWindow));
        // Both conditions are needed. Before the first request has gone out nothing is syncing
        // either, so checking isSyncing alone could pass before the server was asked, and the
        // empty state would prove nothing.
        QVERIFY(QTest::qWaitFor([&] { return !f->clipboardRequests().isEmpty() && !f->cloud->isSyncing(); }, 30'000));
        QVERIFY(isShown(item(QStringLiteral("emptyState"))));
        QCOMPARE(item(QStringLiteral("emptySymbol"))->property("symbol").toString(), QStringLiteral("list.clipboard"));
        QVERIFY(!isShown(item(QStringLiteral("countFooter"))));
        QVERIFY(!isShown(item(QStringLiteral("noMatch"))));
        QCOMPARE(item(QStringLiteral("clipboardList"))->property("count").toInt(), 0);
    }

    void countLineAndSearch()
    {
        L10nScope chinese(AppLanguage::simplifiedChinese);
        QVERIFY(seed({QStringLiteral("naïve\nrésumé"), QStringLiteral("Café au lait"), QStringLiteral("Hello World")}));
        QVERIFY(showPage(3));
        QQuickItem *countLine = item(QStringLiteral("countLine"));
        QCOMPARE(countLine->property("text").toString(), QStringLiteral("3 / 20 条 · 保留 7 天"));
        QVERIFY(!isShown(item(QStringLiteral("emptyState"))));
        // The cases fix the matching rules. Case and accents do not count, so "CAFE" finds "Café
        // au lait"; a match may begin inside a word, as "o w" does in "Hello World". The query is
        // not trimmed: a single space matches the two texts that contain one, but not
        // "naïve\nrésumé", whose line break does not count as a space.
        const QList<QPair<QString, QStringList>> searches{
            {QString(), {QStringLiteral("Hello World"), QStringLiteral("Café au lait"), QStringLiteral("naïve\nrésumé")}},
            {QStringLiteral("hello"), {QStringLiteral("Hello World")}},
            {QStringLiteral("CAFE"), {QStringLiteral("Café au lait")}},
            {QStringLiteral("Resume"), {QStringLiteral("naïve\nrésumé")}},
            {QStringLiteral("o w"), {QStringLiteral("Hello World")}},
            {QStringLiteral(" "), {QStringLiteral("Hello World"), QStringLiteral("Café au lait")}},
            {QStringLiteral("zzz"), {}},
        };
        // The model is read straight after the property is set, without waiting, so filtering has
        // to happen in the same call. Comparing whole lists checks the order as well as the
        // matches.
        for (const auto &[query, expected] : searches) {
            window()->setProperty("query", query);
            QStringList shown;
            for (const ClipboardCloud::Item &listed : library()->filteredItems())
                shown << listed.text;
            QVERIFY2(shown == expected, qPrintable(QStringLiteral("query \"%1\": %2").arg(query, shown.join(QLatin1Char('|')))));
            QCOMPARE(item(QStringLiteral("clipboardList"))->property("count").toInt(), expected.size());
            QCOMPARE(isShown(item(QStringLiteral("noMatch"))), expected.isEmpty());
            // The count line counts every record, not the matches.
            QCOMPARE(countLine->property("text").toString(), QStringLiteral("3 / 20 条 · 保留 7 天"));
        }
        // A new cap: the line follows.
        window()->setProperty("cap", 1500);
        // From a thousand up the cap is written with a group separator, so 1500 reads "1,500"
        // here.
        QCOMPARE(countLine->property("text").toString(), QStringLiteral("3 / 1,500 条 · 保留 7 天"));
    }

    void detailSheet()
    {
        QVERIFY(seed({QStringLiteral("second record"), QStringLiteral("first line\nsecond line")}));
        QVERIFY(showPage(2));
        QObject *sheet = popup(QStringLiteral("detailSheet"));
        QQuickItem *record = row(QStringLiteral("first line\nsecond line"));
        QVERIFY(record);
        QTest::mouseClick(window(), Qt::LeftButton, {}, centreOf(findItem(record, QStringLiteral("scrollingText"))));
        QVERIFY(QTest::qWaitFor([&] { return library()->detailOpen(); }, 10'000));
        QCOMPARE(library()->detailText(), QStringLiteral("first line\nsecond line")); // whole, unflattened
        // Escape closes it.
        QVERIFY(QTest::qWaitFor([&] { return sheet->property("opened").toBool(); }, kSettleTimeoutMs));
        // detailOpen is the model's state, while opened turns true when the sheet has finished
        // opening. The key is sent only after the latter, because a sheet still on its way in
        // might not take it.
        QTest::keyClick(window(), Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return !library()->detailOpen(); }, 10'000));
        // A sync that removes the open record closes it too.
        library()->open(idOf(QStringLiteral("second record")));
        // Opening through the model takes effect at once, so the record is known to be open before
        // the server's list loses it. Otherwise the wait below could pass without anything having
        // closed.
        QVERIFY(library()->detailOpen());
        serverDrops({QStringLiteral("second record")});
        f->cloud->requestSync();
        QVERIFY(QTest::qWaitFor([&] { return !library()->detailOpen(); }, 30'000));
        QCOMPARE(library()->filteredItems().size(), 1);
    }

    void copyIsVelorsOwnCopy()
    {
        QVERIFY(seed({QStringLiteral("copy me")}));
        QVERIFY(showPage(1));
        runMenuEntry(QStringLiteral("copy me"), QStringLiteral("copy"));
        QCOMPARE(m_clipboard.text(), QStringLiteral("copy me"));
        QCOMPARE(library()->copiedId(), idOf(QStringLiteral("copy me")));
        QVERIFY(isShown(findItem(row(QStringLiteral("copy me")), QStringLiteral("copiedHint"))));
        // The observer's next looks find no copy of the user's: nothing is queued.
        f->time.advance(1000ms);
        // A copy the observer took for the user's would sit in the owner's queue of pending
        // changes, so an empty queue shows that it was passed over.
        QVERIFY(f->cloud->loadPending(f->owner()).isEmpty());
        f->time.advance(800ms); // 1.8 s after the copy
        QVERIFY(library()->copiedId().isEmpty());
        // From the detail sheet as well, after the user copied something else.
        m_clipboard.setText(QStringLiteral("something else"));
        // This gives the observer time to take the user's copy, and settled lets it go out before
        // the requests are counted. The other text also matters to the check that follows: with
        // "copy me" still on the clipboard, it would pass even if the button did nothing.
        f->time.advance(500ms);
        QVERIFY(f->settled());
        const qsizetype requests = f->clipboardRequests().size();
        library()->open(idOf(QStringLiteral("copy me")));
        QQuickItem *copyButton = item(QStringLiteral("detailCopyButton"));
        QVERIFY(QTest::qWaitFor([&] { return isShown(copyButton); }, kSettleTimeoutMs));
        QMetaObject::invokeMethod(copyButton, "clicked");
        QCOMPARE(m_clipboard.text(), QStringLiteral("copy me"));
        QVERIFY(library()->detailOpen());
        f->time.advance(600ms);
        QVERIFY(f->cloud->loadPending(f->owner()).isEmpty());
        // An unchanged count rules out the case the empty queue leaves open, a change that was
        // queued and already sent.
        QCOMPARE(f->clipboardRequests().size(), requests);
    }

    void deleteFromTheMenu()
    {
        QVERIFY(seed({QStringLiteral("keep"), QStringLiteral("drop")}));
        QVERIFY(showPage(2));
        // The answer to the removal is held back until release is called, so whatever the page
        // shows before then cannot come from the server. When it is released, the answer is a 500.
        f->backend->script(QStringLiteral("POST"), QStringLiteral("/me/clipboard"),
                           Json::Value::array({{{"hold", "removal"}, {"status", 500}}}));
        runMenuEntry(QStringLiteral("drop"), QStringLiteral("delete"));
        // At once, without a question, before the server answers.
        QCOMPARE(library()->filteredItems().size(), 1);
        QVERIFY(!popup(QStringLiteral("batchDeletionConfirmation"))->property("visible").toBool());
        f->backend->release(QStringLiteral("removal"));
        // Waits for the held request to end, so that cleanup does not take the backend away in the
        // middle of a sync.
        QVERIFY(QTest::qWaitFor([&] { return !f->cloud->isSyncing(); }, 30'000));
    }

    void selectionMode()
    {
        L10nScope chinese(AppLanguage::simplifiedChinese);
        const QStringList texts{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"), QStringLiteral("four"),
                                QStringLiteral("five")};
        QVERIFY(seed(texts));
        QVERIFY(showPage(5));
        // The menu entry does two things: it starts selection mode and selects the row it was run
        // on, so the set begins with one id and not empty.
        runMenuEntry(QStringLiteral("two"), QStringLiteral("select"));
        QVERIFY(library()->selecting());
        QCOMPARE(library()->selectedIDs(), QSet<QString>{idOf(QStringLiteral("two"))});
        QVERIFY(isShown(item(QStringLiteral("selectionBar"))));
        QCOMPARE(item(QStringLiteral("selectionCount"))->property("text").toString(), QStringLiteral("已选择 1 条"));
        // In selection mode a click on a row toggles it; no sheet opens.
        QQuickItem *four = row(QStringLiteral("four"));
        QTest::mouseClick(window(), Qt::LeftButton, {}, centreOf(findItem(four, QStringLiteral("scrollingText"))));
        QVERIFY(QTest::qWaitFor([&] { return library()->selectedCount() == 2; }, 10'000));
        QVERIFY(!library()->detailOpen());
        QVERIFY(!library()->allSelected());
        // Toggle all: every visible record, then (all selected) the end of selection mode.
        QMetaObject::invokeMethod(item(QStringLiteral("toggleAllButton")), "clicked");
        // With two of five selected, the button completes the selection and does not invert it,
        // which would have given three. It ends the mode only when nothing is left to select.
        QCOMPARE(library()->selectedCount(), 5);
        QVERIFY(library()->allSelected());
        QCOMPARE(item(QStringLiteral("toggleAllSymbol"))->property("symbol").toString(), QStringLiteral("checkmark.square.fill"));
        QMetaObject::invokeMethod(item(QStringLiteral("toggleAllButton")), "clicked");
        QVERIFY(!library()->selecting());
        QCOMPARE(library()->selectedCount(), 0);
        // Typing in the search ends selection mode.
        library()->toggleSelection(idOf(QStringLiteral("one")));
        // "one" still matches the query "o", so the selection is not lost because its record was
        // filtered out; it is the change of query itself that ends the mode.
        window()->setProperty("query", QStringLiteral("o"));
        QVERIFY(!library()->selecting());
        QCOMPARE(library()->selectedCount(), 0);
    }

    // A right click on a record opens its menu under the pointer and nothing else: no sheet, no
    // selection, no request. In selection mode it opens no menu and toggles nothing.
    void aRightClickOpensTheRowMenuOnly()
    {
        L10nScope chinese(AppLanguage::simplifiedChinese);
        QVERIFY(seed({QStringLiteral("first"), QStringLiteral("second")}));
        QVERIFY(showPage(2));
        // Counts requests to any path, not just those for the clipboard, so the final comparison
        // shows that the right clicks caused no traffic at all.
        const qsizetype requests = f->backend->requests().size();
        QQuickItem *second = row(QStringLiteral("second"));
        QObject *menu = QuickItems::moreMenuOf(second);
        QVERIFY(menu);
        QQuickItem *text = findItem(second, QStringLiteral("scrollingText"));
        QuickItems::rightClick(text, QPointF(20, text->height() / 2));
        QVERIFY(QuickItems::waitOpened(menu));
        // The menu of the "…" button and the one under the pointer are the same object; on a right
        // click its parent is the row's context menu item.
        QCOMPARE(menu->property("parent").value<QQuickItem *>(), findItem(second, QStringLiteral("rowContextMenu")));
        QVERIFY(QuickItems::menuTitles(menu).contains(QStringLiteral("复制")));
        QVERIFY(!library()->detailOpen());
        QVERIFY(!library()->selecting());
        QMetaObject::invokeMethod(menu, "close");
        QCOMPARE(waitForValue([&] { return menu->property("visible").toBool(); }, false), false);

        // Selecting a record from outside selection mode also starts the mode, which the loop
        // below needs.
        library()->toggleSelection(idOf(QStringLiteral("first")));
        QQuickItem *first = row(QStringLiteral("first"));
        // Tries a selected row and an unselected one, since a stray toggle would show differently:
        // the first would leave the set and the second would join it. The set must still be
        // exactly the first.
        for (QQuickItem *target : {findItem(first, QStringLiteral("scrollingText")), text}) {
            QuickItems::rightClick(target, QPointF(20, target->height() / 2));
            QVERIFY(!QuickItems::moreMenuOf(first)->property("visible").toBool());
            QVERIFY(!menu->property("visible").toBool());
        }
        QCOMPARE(library()->selectedIDs(), QSet<QString>{idOf(QStringLiteral("first"))});
        QVERIFY(!library()->detailOpen());
        QCOMPARE(f->backend->requests().size(), requests);
    }

    void batchDeletion()
    {
        L10nScope chinese(AppLanguage::simplifiedChinese);
        QVERIFY(seed({QStringLiteral("a1"), QStringLiteral("b2"), QStringLiteral("c3"), QStringLiteral("d4")}));
        QVERIFY(showPage(4));
        for (const QString &text : {QStringLiteral("a1"), QStringLiteral("b2"), QStringLiteral("c3")})
            library()->toggleSelection(idOf(text));
        QQuickItem *deleteButton = item(QStringLiteral("deleteSelectedButton"));
        QVERIFY(deleteButton->isEnabled());
        QMetaObject::invokeMethod(deleteButton, "clicked");
        QObject *confirmation = popup(QStringLiteral("batchDeletionConfirmation"));
        QVERIFY(QTest::qWaitFor([&] { return confirmation->property("opened").toBool(); }, kSettleTimeoutMs));
        QCOMPARE(confirmation->property("title").toString(), QStringLiteral("删除选中的 3 条剪贴板记录？"));
        QMetaObject::invokeMethod(item(QStringLiteral("confirmDeletion")), "clicked");
        // Four records less three, checked before the server is waited for: the rows go at once,
        // and selection mode and the confirmation end in the same step.
        QCOMPARE(library()->filteredItems().size(), 1);
        QVERIFY(!library()->selecting());
        QVERIFY(!library()->showingBatchDeletion());
        QVERIFY(f->settled());
        int removals = 0;
        // A batch goes out as one "remove" change per record, so three are expected. Requests
        // without a JSON body, or without an "op", count as zero.
        for (const FakeBackend::Request &request : f->clipboardRequests())
            removals += request.json && request.json->value("op", "") == "remove" ? 1 : 0;
        QCOMPARE(removals, 3);
        QCOMPARE(f->itemTexts(), QStringList{QStringLiteral("d4")});
    }

    void syncDropsSelectedRecords()
    {
        QVERIFY(seed({QStringLiteral("x1"), QStringLiteral("y2"), QStringLiteral("z3")}));
        QVERIFY(showPage(3));
        library()->toggleSelection(idOf(QStringLiteral("x1")));
        library()->toggleSelection(idOf(QStringLiteral("y2")));
        serverDrops({QStringLiteral("x1")});
        f->cloud->requestSync();
        QVERIFY(QTest::qWaitFor([&] { return library()->filteredItems().size() == 2; }, 30'000));
        QCOMPARE(library()->selectedIDs(), QSet<QString>{idOf(QStringLiteral("y2"))});
        // The selection emptied by a sync closes the confirmation.
        library()->requestBatchDeletion();
        // The confirmation has to be showing before the sync, or its absence afterwards would say
        // nothing.
        QVERIFY(library()->showingBatchDeletion());
        serverDrops({QStringLiteral("y2")});
        f->cloud->requestSync();
        QVERIFY(QTest::qWaitFor([&] { return library()->selectedCount() == 0; }, 30'000));
        QVERIFY(!library()->showingBatchDeletion());
        QVERIFY(library()->selecting()); // the mode itself stays until the user ends it
    }

    // Until the library page hosts it, the view can stand as a destination's page of its own.
    void registrableAsAPage()
    {
        const QUrl source(QStringLiteral("qrc:/Velor/sync/qml/ClipboardLibraryView.qml"));
        PageRegistry::registerPage(SidebarItem::context, source);
        QVERIFY(seed({QStringLiteral("on the account")}));
        // The result is kept instead of checked on the spot, because a failing QVERIFY would leave
        // the test before the page is unregistered, and the registry is shared with the tests that
        // follow.
        const bool shown = show(R"(
import QtQuick
import Velor
Window {
    width: 720; height: 640; visible: true
    DestinationPage { anchors.fill: parent; item: "context" }
}
)");
        PageRegistry::registerPage(SidebarItem::context, QUrl());
        QVERIFY(shown);
        QVERIFY(QTest::qWaitFor([&] { return item(QStringLiteral("row_") + idOf(QStringLiteral("on the account"))) != nullptr; }, 30'000));
    }

    // --- the row

    void rowControls_data()
    {
        // The last two columns follow from the first four. The "…" button shows on hover, focus or
        // a running screen reader, but not while selecting; the mark shows in those cases and also
        // while selecting.
        QTest::addColumn<bool>("hover");
        QTest::addColumn<bool>("focus");
        QTest::addColumn<bool>("screenReader");
        QTest::addColumn<bool>("selecting");
        QTest::addColumn<bool>("moreShown");
        QTest::addColumn<bool>("markShown");
        QTest::newRow("nothing") << false << false << false << false << false << false;
        QTest::newRow("hover") << true << false << false << false << true << true;
        QTest::newRow("keyboard focus") << false << true << false << false << true << true;
        QTest::newRow("screen reader") << false << false << true << false << true << true;
        QTest::newRow("selecting") << false << false << false << true << false << true;
        QTest::newRow("selecting, hover") << true << false << false << true << false << true;
    }
    void rowControls()
    {
        QFETCH(bool, hover);
        QFETCH(bool, focus);
        QFETCH(bool, screenReader);
        QFETCH(bool, selecting);
        QFETCH(bool, moreShown);
        QFETCH(bool, markShown);
        QVERIFY(show(kRowWindow));
        QQuickItem *rowItem = item(QStringLiteral("row"));
        rowItem->setProperty("isSelecting", selecting);
        rowItem->setProperty("screenReaderRunning", screenReader);
        QQuickItem *more = item(QStringLiteral("moreButton"));
        QQuickItem *mark = item(QStringLiteral("selectionMark"));
        // The pointer is placed in both cases, since it may still be where an earlier test left
        // it. The resting spot is at x = 2, while the row begins at x = 20.
        QTest::mouseMove(window(), hover ? centreOf(rowItem) : QPoint(2, int(window()->height()) - 2));
        if (focus)
            more->forceActiveFocus(Qt::TabFocusReason);
        // showsControls leaves selection mode out: in the "selecting" case it stays false although
        // the mark is visible. Waiting for it lets hover and focus arrive before the opacities are
        // read.
        QVERIFY(QTest::qWaitFor([&] { return rowItem->property("showsControls").toBool() == (hover || focus || screenReader); }, 10'000));
        QCOMPARE(more->opacity() > 0, moreShown);
        QCOMPARE(mark->opacity() > 0, markShown);
        // A hidden control takes no click of its own: its guard over it is on.
        QCOMPARE(item(QStringLiteral("moreGuard"))->property("enabled").toBool(), !moreShown);
        // Hidden controls are merely transparent and would still lie under the pointer, which is
        // why opacity and guard are checked together. The guard must be on exactly when its
        // control is hidden.
        QCOMPARE(item(QStringLiteral("markGuard"))->property("enabled").toBool(), !markShown);
    }

    void rowMainAction()
    {
        QVERIFY(show(kRowWindow));
        QQuickItem *rowItem = item(QStringLiteral("row"));
        // The card's empty space (its trailing padding) and the text both run the main action.
        const QPoint padding = rowItem->mapToScene(QPointF(rowItem->width() - 6, rowItem->height() / 2)).toPoint();
        // Six pixels in from the right edge, x = 414 of the row's 420. Together with the click on
        // the text this must give a count of exactly 2, so a click handled by two areas would show
        // as 3.
        QTest::mouseClick(window(), Qt::LeftButton, {}, padding);
        QTest::mouseClick(window(), Qt::LeftButton, {}, centreOf(item(QStringLiteral("scrollingText"))));
        QVERIFY(QTest::qWaitFor([&] { return window()->property("opened").toInt() == 2; }, 10'000));
        rowItem->setProperty("isSelecting", true);
        QTest::mouseClick(window(), Qt::LeftButton, {}, centreOf(item(QStringLiteral("scrollingText"))));
        QTest::mouseClick(window(), Qt::LeftButton, {}, centreOf(item(QStringLiteral("selectionMark"))));
        QVERIFY(QTest::qWaitFor([&] { return window()->property("selects").toInt() == 2; }, 10'000));
        // In selection mode the same click on the text selects, and the count of opened sheets
        // stays at 2 from before.
        QCOMPARE(window()->property("opened").toInt(), 2);
    }

    void scrollingLine()
    {
        QVERIFY(show(kRowWindow));
        QQuickItem *line = item(QStringLiteral("line300"));
        // Line breaks flatten to one space each; the accessible name keeps them.
        line->setProperty("text", QStringLiteral("a\r\nb\nc\rd"));
        // "\r\n" has to be treated as one break; replacing the two characters separately would
        // give "a  b c d" with two spaces.
        QCOMPARE(line->property("displayText").toString(), QStringLiteral("a b c d"));
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(line);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("a\r\nb\nc\rd"));
        QCOMPARE(accessible->role(), QAccessible::Button);
        // A text that fits shows no fade.
        QVERIFY(!line->property("fadesLeading").toBool());
        QVERIFY(!line->property("fadesTrailing").toBool());
        // A long one fades at the end with more text: trailing at the start, both in the middle,
        // leading at the end; 12 px at a width of 300, a quarter of 40.
        line->setProperty("text", QStringLiteral("lorem ipsum dolor sit amet ").repeated(20));
        // The width is a quarter of the line's but at most 12: a quarter of 300 would be 75, so
        // the limit applies, while 40 / 4 = 10 stays below it.
        QCOMPARE(line->property("fadeWidth").toReal(), 12.0);
        QCOMPARE(item(QStringLiteral("line40"))->property("fadeWidth").toReal(), 10.0);
        const qreal contentWidth = line->property("contentWidth").toReal();
        // The last position asks for the whole content width, which lies beyond the furthest
        // possible offset, so it also checks that scrolling stops at the end. The text has 27 × 20
        // = 540 characters, long enough for half its width to be a true middle.
        const QList<std::tuple<qreal, bool, bool>> positions{{0, false, true}, {contentWidth / 2, true, true}, {contentWidth, true, false}};
        for (const auto &[x, leading, trailing] : positions) {
            QMetaObject::invokeMethod(line, "scrollTo", Q_ARG(QVariant, x));
            QCOMPARE(line->property("fadesLeading").toBool(), leading);
            QCOMPARE(line->property("fadesTrailing").toBool(), trailing);
            QCOMPARE(isShown(findItem(line, QStringLiteral("leadingFade"))), leading);
            QCOMPARE(isShown(findItem(line, QStringLiteral("trailingFade"))), trailing);
        }
    }

    void aHundredThousandCharactersDraw()
    {
        QVERIFY(show(kRowWindow));
        // Capturing starts after the window is up, so the check for warnings covers setting the
        // long text and drawing it.
        LogCapture log;
        QQuickItem *rowItem = item(QStringLiteral("row"));
        // Four characters, the line break among them, and 99,996 more make 100,000. The drawn text
        // is cut to 5000 while the accessible name keeps its full length.
        QString text = QStringLiteral("第一行\n") + QString(99'996, u'x');
        rowItem->setProperty("text", text);
        QQuickItem *line = item(QStringLiteral("scrollingText"));
        QCOMPARE(line->property("displayText").toString().size(), 5000);
        QVERIFY(line->property("fadesTrailing").toBool());
        const QImage picture = window()->grabWindow();
        QVERIFY(!picture.isNull());
        for (const LogCapture::Line &entry : log.lines())
            QVERIFY2(entry.type != QtWarningMsg && entry.type != QtCriticalMsg, qPrintable(entry.message));
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(line);
        QCOMPARE(accessible->text(QAccessible::Name).size(), text.size());
    }

    // --- screenshots

    void screenshots()
    {
        QVERIFY(seed({QStringLiteral("会议纪要：第一项，预算。\n第二项，排期。\n第三项，人手。"),
                      QStringLiteral("https://example.com/a/very/long/path/that/keeps/going/and/going/until/it/no/longer/fits/on/the/line?query=1"),
                      QStringLiteral("明天上午十点在三楼会议室见，记得带上打印好的方案和上周的数据表，另外提醒一下小王把样品也带过来。"),
                      QStringLiteral("Short note")}));
        const QList<std::pair<QString, AppLanguage>> languages{{QStringLiteral("zh-Hans"), AppLanguage::simplifiedChinese},
                                                               {QStringLiteral("en"), AppLanguage::english}};
        for (const auto &[code, language] : languages) {
            // The language holds for both appearances of one pass. showPage then builds a new
            // window for each combination from the same records, so every step below must leave
            // the records as they were.
            L10nScope scope(language);
            for (const VelorAppearance appearance : {VelorAppearance::light, VelorAppearance::dark}) {
                AppAppearance::shared().setOverride(appearance);
                const QString prefix = code + (appearance == VelorAppearance::dark ? QStringLiteral("-dark-") : QStringLiteral("-light-"));
                QVERIFY(showPage(4));
                QTest::mouseMove(window(), centreOf(row(QStringLiteral("Short note"))));
                QVERIFY(QTest::qWaitFor([&] { return row(QStringLiteral("Short note"))->property("showsControls").toBool(); }, 10'000));
                runMenuEntry(QStringLiteral("Short note"), QStringLiteral("copy"));
                QVERIFY(QTest::qWaitFor([&] { return window()->isExposed(); }, 10'000));
                save(prefix + QStringLiteral("list"));
                {
                    // The "…" button's tooltip goes as its menu opens: nothing peeks out behind it.
                    QQuickItem *more = findItem(row(QStringLiteral("Short note")), QStringLiteral("moreButton"));
                    QQuickItem *bubble = findItem(more, QStringLiteral("tooltipBubble"));
                    QVERIFY(more && bubble);
                    const QPoint centre = centreOf(more);
                    QTest::mouseMove(window(), centre);
                    // The tooltip must first be fully visible; otherwise the later wait for 0
                    // would pass for one that had not appeared yet.
                    QCOMPARE(waitForValue([&] { return bubble->opacity(); }, 1.0), 1.0);
                    QTest::mouseClick(window(), Qt::LeftButton, {}, centre);
                    QObject *menu = more->property("menu").value<QObject *>();
                    QVERIFY(QuickItems::waitOpened(menu));
                    QCOMPARE(waitForValue([&] { return bubble->opacity(); }, 0.0), 0.0);
                    save(prefix + QStringLiteral("more-menu-open"));
                    QMetaObject::invokeMethod(menu, "close");
                    QCOMPARE(waitForValue([&] { return menu->property("visible").toBool(); }, false), false);
                }
                // Moves the pointer off the row, so the next picture shows the controls of
                // selection mode without those of hover.
                QTest::mouseMove(window(), QPoint(2, 2));
                library()->toggleSelection(idOf(QStringLiteral("Short note")));
                library()->toggleSelection(idOf(QStringLiteral("明天上午十点在三楼会议室见，记得带上打印好的方案和上周的数据表，另外提醒一下小王把样品也带过来。")));
                save(prefix + QStringLiteral("selecting"));
                library()->requestBatchDeletion();
                QObject *confirmation = popup(QStringLiteral("batchDeletionConfirmation"));
                QVERIFY(QTest::qWaitFor([&] { return confirmation->property("opened").toBool(); }, kSettleTimeoutMs));
                save(prefix + QStringLiteral("confirmation"));
                // Closes the confirmation through the model without confirming, so all four
                // records are still there for the next combination.
                library()->setShowingBatchDeletion(false);
                QVERIFY(QTest::qWaitFor([&] { return !confirmation->property("visible").toBool(); }, kSettleTimeoutMs));
                library()->endSelection();
                window()->setProperty("query", QStringLiteral("zzz"));
                save(prefix + QStringLiteral("no-match"));
                // Cleared before a record is opened, since "zzz" matches none of them and would
                // leave the list empty behind the sheet.
                window()->setProperty("query", QString());
                library()->open(idOf(QStringLiteral("会议纪要：第一项，预算。\n第二项，排期。\n第三项，人手。")));
                QObject *sheet = popup(QStringLiteral("detailSheet"));
                QVERIFY(QTest::qWaitFor([&] { return sheet->property("opened").toBool(); }, kSettleTimeoutMs));
                save(prefix + QStringLiteral("detail"));
                library()->closeDetail();
            }
        }
        // The empty page once per language and appearance is the same drawing: one of each.
        f->cloud->reset();
        for (const auto &[code, language] : languages) {
            L10nScope scope(language);
            AppAppearance::shared().setOverride(code == QLatin1String("en") ? VelorAppearance::dark : VelorAppearance::light);
            // The reset empties the client alone; with this answer a sync started by the new page
            // cannot bring the seeded records back. These two pictures join six for each of the
            // four combinations, 26 in total.
            f->backend->respond(QStringLiteral("GET"), QStringLiteral("/me/clipboard"), {{"json", {{"items", Json::Value::array()}}}});
            QVERIFY(show(kPageWindow));
            QVERIFY(QTest::qWaitFor([&] { return isShown(item(QStringLiteral("emptyState"))); }, 30'000));
            save(code + (code == QLatin1String("en") ? QStringLiteral("-dark-empty") : QStringLiteral("-light-empty")));
        }
    }
};

// Registers the class with the test program. The include after it is needed because a class with
// Q_OBJECT is defined in this source file and not in a header.
VELOR_TEST(ClipboardLibraryViewTest)
#include "ClipboardLibraryViewTest.moc"
