// The library page drawn offscreen over a real context store and the loopback fake backend: what
// each state shows (signed out, loading, the notice and the error line, the lists, the empty
// views), the rows' hidden controls (hover, screen reader, selection mode, no layout shift when
// selected), the editors and the detail view opening and closing through the page, and texts from
// outside drawn as plain text (an <img> in a title fetches nothing from a counting local server).
// Screenshots of every mode, selection mode, each editor and the detail view, light and dark, in
// English and simplified Chinese, go to build-test/screenshots/context-library/.

#include "LibraryPageFixture.h"

#include "app/AppAppearance.h"
#include "app/L10n.h"
#include "context/KnowledgeFile.h"
#include "sync/ClipboardCloud.h"

#include "support/L10nScope.h"
#include "support/QuickItems.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QtTest>

#include <QDir>
#include <functional>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QtTest>

using namespace TestHelpers;
using QuickItems::centreOf;
using QuickItems::isShown;

namespace {

// The page model is a required property, so the window cannot be created without being given one,
// and visible is true because show() waits for the window to be exposed.
const QByteArray kPageWindow = R"(
import QtQuick
import Velor
Window {
    id: window
    required property ContextPageModel page
    width: 1000; height: 760; visible: true
    color: VelorPalette.pageBackground
    ContextView { objectName: "view"; anchors.fill: parent; page: window.page }
}
)";

// The rows' object names end in this form of the id, as in phrase_ or knowledge_ followed by the
// key, and the sections take the same string in toggleSelection() and run(). Words are the
// exception: their rows are named by the word itself.
QString key(const QUuid &id) { return id.toString(QUuid::WithoutBraces); }

// Counts the connections made to it.
class CountingServer final : public QTcpServer {
public:
    // Grows only while the event loop runs, so a test has to let events through before it compares
    // the count with zero.
    int connections = 0;

protected:
    // QTcpServer calls this once for each new connection. Handing the handle on to the base class
    // keeps the connection in the normal accept path, so a client sees a server that answers the
    // connect.
    void incomingConnection(qintptr handle) override
    {
        ++connections;
        QTcpServer::incomingConnection(handle);
    }
};

} // namespace

// Each test gets a fresh fixture and clipboard library from init(), sets its state, and calls
// show() to build the window; cleanup() takes it all down again. Only the fake backend lives
// through the whole run. State is mostly changed through the page, the store or the sections, and
// the result is then read back from QML items by object name, polling because they appear on later
// frames.
class LibraryViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<LibraryPageFixture> f;
    std::unique_ptr<Preferences> m_clipboardDefaults;
    std::unique_ptr<ClipboardCloud> m_clipboard;
    // Declared before the window, so that the window is destroyed first: members go in reverse
    // order, and QML objects must not outlive their engine.
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_window;

    // Null until show() has made a window, since qobject_cast passes a null pointer through.
    // item() and popup() rely on this.
    QQuickWindow *window() const { return qobject_cast<QQuickWindow *>(m_window.get()); }
    // Walks the visual tree from the content item, which also reaches what is inside an open
    // popup, such as an editor's field. The popup object itself is not an item; popup() finds
    // that.
    QQuickItem *item(const QString &name) const { return window() ? QuickItems::findItem(window()->contentItem(), name) : nullptr; }
    // The item once it is there (list delegates and popups appear on later frames).
    QQuickItem *waitFor(const QString &name)
    {
        // Stays null when the ten seconds run out. The wait's own result is dropped because the
        // pointer already tells it, so the caller has to check the pointer before using it.
        QQuickItem *found = nullptr;
        (void)QTest::qWaitFor([&] { return (found = item(name)) != nullptr; }, 10'000);
        return found;
    }
    // A Qt Quick Controls popup is a QObject and not a QQuickItem, so it is looked up in the
    // object tree and not in the visual tree.
    QObject *popup(const QString &name) const { return window() ? window()->findChild<QObject *>(name) : nullptr; }
    QObject *openedPopup(const QString &name)
    {
        // The popup is looked up anew in each poll, as it may be created only after the page's
        // state changes.
        QObject *found = nullptr;
        (void)QTest::qWaitFor([&] {
            found = popup(name);
            return found && found->property("opened").toBool();
        }, kSettleTimeoutMs);
        // A popup that exists but never finished opening gives null too. The property "opened" is
        // true only once the enter transition has ended, so a caller can click or take a
        // screenshot at once.
        return found && found->property("opened").toBool() ? found : nullptr;
    }
    // Waits for the end of the exit transition: "visible" stays true while it runs, whereas
    // "opened" is already false. A popup that no longer exists counts as closed.
    bool closed(const QString &name)
    {
        return QTest::qWaitFor([&] {
            QObject *found = popup(name);
            return !found || !found->property("visible").toBool();
        }, kSettleTimeoutMs);
    }

    ContextPageModel &page() const { return *f->page; }

    // Builds a new engine and window each time it is called, so one test can show the page again
    // under another language or appearance. It gives null when the window cannot be made, is not
    // exposed in time, or the first refresh does not end; callers wrap it in QVERIFY.
    QQuickWindow *show()
    {
        // The old window goes before the engine is replaced in the next line, because its objects
        // belong to that engine.
        m_window.reset();
        m_engine = std::make_unique<QQmlEngine>();
        m_window = f->makeWindow(*m_engine, kPageWindow);
        if (!m_window || !QTest::qWaitForWindowExposed(window(), 10'000))
            return nullptr;
        // The page's own refresh against the fake backend ends first.
        if (!QTest::qWaitFor([&] { return !page().runningRefresh(); }, kSettleTimeoutMs))
            return nullptr;
        return window();
    }

    // Lets pending events run before the grab, so that changes made just before the call are in
    // the picture. A failed QVERIFY here returns from this helper only: the test is marked as
    // failed, but the calling function goes on with its next line.
    void save(const QString &name)
    {
        const QString folder = QStringLiteral(VELOR_BINARY_DIR "/screenshots/context-library");
        QDir().mkpath(folder);
        processEvents();
        QVERIFY(window()->grabWindow().save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
    }

    void loadKnowledge(const QList<KnowledgeItem> &items)
    {
        // The items are written to the file in the container and then read back by the store, so
        // the rows come from the same file format the store loads. Without the reload the store
        // would not know of them.
        KnowledgeFile::write(f->context.containerPath, items);
        f->store().reloadKnowledge();
    }

    // A library to look at: learned and added words, three phrases, knowledge of every kind.
    void seed()
    {
        // Two of the six words below are marked "auto"; the other four have no entry here.
        f->context.preferences->setValue(ContextStore::kDictionarySourcesKey, QByteArray(R"({"Velor":"auto","李明":"auto"})"));
        // The order matters to the editor tests, which name a word together with its zero-based
        // position: 李明 is at 1 and 张伟 at 5. Inserting a word in front of them means changing those
        // targets as well.
        f->storeWords({QStringLiteral("Velor"), QStringLiteral("李明"), QStringLiteral("OpenAPI"), QStringLiteral("数据中台"),
                       QStringLiteral("Kubernetes"), QStringLiteral("张伟")});
        // The tests take phrases from the store with first() and at(1) and compare with what they
        // find there, so they do not depend on which of these three comes first.
        f->store().addSnippet(QStringLiteral("开票信息"), QStringLiteral("公司：北京示例科技有限公司\n税号：91110108MA00000000"));
        f->store().addSnippet(QStringLiteral("家庭地址"), QStringLiteral("北京市海淀区中关村大街 1 号"));
        f->store().addSnippet(QStringLiteral("Email signature"), QStringLiteral("Best regards, Li Ming — Product team"));
        // textItem() gives the same id for the same letter. That is how later tests rebuild a
        // row's key from textItem("N").id without holding on to the item made here.
        KnowledgeItem note = textItem("N", QStringLiteral("周会纪要：进度、风险、下一步。"));
        note.title = QStringLiteral("周会纪要");
        note.source = QStringLiteral("手动添加");
        // The sizes are set by hand and do not follow from the short sample texts: 2048 is 2 ×
        // 1024, and the file's 1536000 is 1500 × 1024.
        note.extractedByteCount = 2048;
        note.summary = QStringLiteral("三点：进度按计划，风险在排期，下一步是评审。");
        KnowledgeItem web = textItem("W", QString());
        web.kind = KnowledgeItem::Kind::url;
        // The text is made absent, not just empty. The image item below gets the same treatment,
        // so two of the four items have text and two have none.
        web.extractedText.reset();
        web.title = QStringLiteral("Product guide");
        web.url = QStringLiteral("https://docs.example.com/guide");
        KnowledgeItem file = textItem("F", QStringLiteral("Quarterly budget overview.\nRevenue, costs, headcount."));
        file.kind = KnowledgeItem::Kind::file;
        file.title = QStringLiteral("2026 预算");
        file.fileName = QStringLiteral("budget-2026.pdf");
        file.extractedByteCount = 1536000;
        file.pageCount = 12;
        KnowledgeItem image = textItem("I", QString());
        image.kind = KnowledgeItem::Kind::fileImage;
        image.extractedText.reset();
        image.title = QStringLiteral("Whiteboard photo");
        image.fileName = QStringLiteral("whiteboard.pptx");
        image.pageCount = 3;
        loadKnowledge({note, web, file, image});
        // One item for each index state: the note is ready, the link failed, the file is pending.
        // The image gets no entry, which covers a row whose status is not known. The keys are
        // lower case ids.
        KnowledgeItemStatus::saveAll({{key(note.id).toLower(), {true, KnowledgeItemStatus::IndexStatus::ready, 1280}},
                                      {key(web.id).toLower(), {true, KnowledgeItemStatus::IndexStatus::failed, std::nullopt}},
                                      {key(file.id).toLower(), {false, KnowledgeItemStatus::IndexStatus::pending, std::nullopt}}},
                                     f->context.preferences.get(), ContextStore::kServerStateKey);
        // loadKnowledge() already reloaded once, but before the statuses were saved to the
        // preferences. This second reload makes the store look at them.
        f->store().reloadKnowledge();
        Entitlements record;
        // Far above the four seeded items, so the library is not at its limit in the tests that
        // add something.
        record.knowledgeMaxItems = 50;
        f->stats.publish(record);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_backend = std::make_unique<FakeBackend>();
        // QSKIP inside initTestCase() skips every test of the class, so a machine without the
        // backend's Python packages reports a skip and not a row of failures.
        if (!m_backend->isRunning())
            QSKIP("LIBRARY VIEW TEST SKIPPED: the fake backend did not start (python3 with aiohttp)");
    }
    void cleanupTestCase() { m_backend.reset(); }
    void init()
    {
        // One backend process serves all tests, so it is reset first and only then given this
        // test's answer. That answer is an empty 500, so a summary asked for by the detail view
        // ends quickly and without a text.
        m_backend->reset();
        // Summaries asked for on screen come back at once.
        m_backend->respond(QStringLiteral("POST"), QStringLiteral("/me/knowledge/summarize"), FakeBackend::answer(500, QByteArray()));
        f = std::make_unique<LibraryPageFixture>(*m_backend);
        // The shared pointer refers to an object inside the fixture and is set before any window
        // exists. cleanup() has to clear it before the fixture goes, or it would be left dangling.
        ScreenReaderStatus::setShared(&f->reader);
        // The clipboard mode's library, with no session: it shows its empty state.
        m_clipboardDefaults = Preferences::inMemory();
        ClipboardCloudServices services;
        services.defaults = m_clipboardDefaults.get();
        // Names under .invalid are reserved and never resolve, so this address leads to no server.
        services.baseURL = [] { return QUrl(QStringLiteral("ftp://nowhere.invalid/")); };
        m_clipboard = std::make_unique<ClipboardCloud>(std::move(services));
        ClipboardCloud::setShared(m_clipboard.get());
    }
    // The order is the point here. The window and engine go first, as their bindings read the page
    // and the shared objects. Events still queued then run while the page is alive. Each shared
    // pointer is cleared before its owner is destroyed, and the fixture comes last. QtTest calls
    // this after a failed test too.
    void cleanup()
    {
        m_window.reset();
        m_engine.reset();
        processEvents();
        f->page.reset();
        ClipboardCloud::setShared(nullptr);
        m_clipboard.reset();
        ScreenReaderStatus::setShared(nullptr);
        f.reset();
        // The override lives in a process-wide object. Without this line a screenshot test that
        // stops half way would leave its dark or light setting to the tests after it.
        AppAppearance::shared().setOverride(std::nullopt);
    }

    void signedOutShowsTheTabsAndThePrompt()
    {
        // Set before show(), so the page's texts are made in the language that the subtitle is
        // compared with. The scope lasts to the end of the test.
        L10nScope chinese(AppLanguage::simplifiedChinese);
        f->auth.set(AuthState::loggedOut());
        QVERIFY(show());
        QVERIFY(isShown(item(QStringLiteral("signedOutView"))));
        QVERIFY(isShown(item(QStringLiteral("modeTabs"))));
        // Signed out, the tabs stay but the tools for working on a list do not: no search, no add
        // button, and below, no action button in the prompt.
        QVERIFY(!isShown(item(QStringLiteral("searchButton"))));
        QVERIFY(!isShown(item(QStringLiteral("addButton"))));
        QCOMPARE(item(QStringLiteral("signedOutView"))->property("subtitle").toString(),
                 QStringLiteral("Velor 会同步你的词典、常用语和知识库。"));
        QVERIFY(!isShown(item(QStringLiteral("emptyAction"))));
    }

    void noticeAndErrorStandAboveTheList()
    {
        f->storeWords({QStringLiteral("甲")});
        // The flag alone changes nothing on screen; the store looks at the container again in the
        // reload after show().
        f->context.hasContainer = false;
        QVERIFY(show());
        f->store().reloadKnowledge(); // the container is looked at again
        // The message holds markup on purpose. The last check wants the tags still in the text
        // property, neither stripped nor escaped.
        f->store().setErrorMessage(QStringLiteral("<b>失败</b>"));
        QQuickItem *notice = waitFor(QStringLiteral("containerNotice"));
        QQuickItem *error = waitFor(QStringLiteral("storeError"));
        QQuickItem *row = waitFor(QStringLiteral("word_甲"));
        // Once laid out: the notice, then the error, then the list.
        QVERIFY(QTest::qWaitFor([&] {
            // The three items have different parents, so their tops are compared in scene
            // coordinates. The check is polled because positions can be wrong until the column has
            // been laid out.
            return isShown(notice) && isShown(error) && notice->mapToScene({0, 0}).y() < error->mapToScene({0, 0}).y()
                   && error->mapToScene({0, 0}).y() < row->mapToScene({0, 0}).y();
        }, 10'000));
        QCOMPARE(item(QStringLiteral("inlineMessageText"))->property("text").toString(), QStringLiteral("<b>失败</b>"));
    }

    // Nothing is seeded, so the page opens on an empty dictionary and the action there has to lead
    // to the editor for adding words.
    void emptyViewsCarryTheirAction()
    {
        QVERIFY(show());
        QQuickItem *empty = waitFor(QStringLiteral("emptyView"));
        QVERIFY(isShown(empty));
        // Searched for inside the empty view and not in the whole window, which ties the button to
        // this view and not to another one with the same object name.
        QQuickItem *action = QuickItems::findItem(empty, QStringLiteral("emptyAction"));
        QVERIFY(isShown(action));
        QTest::mouseClick(window(), Qt::LeftButton, {}, centreOf(action));
        // Two steps are checked: the click sets the page's state, and the popup then follows that
        // state.
        QVERIFY(QTest::qWaitFor([&] { return page().showingDictionaryEditor(); }, 10'000));
        QVERIFY(openedPopup(QStringLiteral("dictionaryEditor")));
    }

    // Controls at rest are hidden and take no clicks; hover and a screen reader reveal them; in
    // selection mode the mark shows and the menu never; a selected row keeps its size.
    void rowControls()
    {
        seed();
        QVERIFY(show());
        page().setMode(ContextMode::phrases);
        const QString phraseKey = key(f->store().snippets().first().id);
        QQuickItem *row = waitFor(QStringLiteral("phrase_") + phraseKey);
        QVERIFY(row);
        QQuickItem *more = QuickItems::findItem(row, QStringLiteral("moreButton"));
        QQuickItem *mark = QuickItems::findItem(row, QStringLiteral("selectionMark"));
        // The button exists at rest and is merely transparent, so showing it on hover needs no new
        // space in the row.
        QCOMPARE(more->opacity(), 0.0);
        // In Qt Quick an item with zero opacity still receives mouse events, so hiding the button
        // does not stop clicks on it. The guard has to be enabled for as long as the button is
        // hidden.
        QVERIFY(QuickItems::findItem(row, QStringLiteral("moreGuard"))->isEnabled());
        QTest::mouseMove(window(), centreOf(QuickItems::findItem(row, QStringLiteral("titleButton"))));
        QVERIFY(QTest::qWaitFor([&] { return more->opacity() == 1.0 && mark->opacity() == 1.0; }, 10'000));
        // The revealed menu opens and copies the body.
        QTest::mouseClick(window(), Qt::LeftButton, {}, centreOf(more));
        QObject *menu = more->property("menu").value<QObject *>();
        QVERIFY(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, kSettleTimeoutMs));
        QQuickItem *copy = nullptr;
        // Entry 0 has to be the copy action. Putting another entry in front of it in the menu
        // would make this test click the wrong one.
        QVERIFY(QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, copy), Q_ARG(int, 0)));
        QTest::mouseClick(window(), Qt::LeftButton, {}, centreOf(copy));
        // Compares the whole list of copies, so a second copy from the same click would fail as
        // well as a wrong text.
        QVERIFY(QTest::qWaitFor([&] { return f->copies == QStringList{f->store().snippets().first().body}; }, 10'000));
        // Takes the pointer off the row and waits for the button to fade, so that what shows next
        // can only come from the screen reader and not from hover.
        QTest::mouseMove(window(), QPoint(2, 2));
        QVERIFY(QTest::qWaitFor([&] { return more->opacity() == 0.0; }, 10'000));
        f->reader.set(true);
        QVERIFY(QTest::qWaitFor([&] { return more->opacity() == 1.0 && mark->opacity() == 1.0; }, 10'000));
        // Measured before the selection, so the comparison below catches a row that grows or
        // shrinks when it is selected.
        const qreal height = row->height();
        // Selecting the first row also starts selection mode. The reader is still on at this
        // point, so the menu button disappearing shows that selection mode wins over the screen
        // reader.
        f->phrases().toggleSelection(phraseKey);
        QVERIFY(QTest::qWaitFor([&] { return more->opacity() == 0.0 && mark->opacity() == 1.0; }, 10'000));
        QCOMPARE(row->height(), height);
        QVERIFY(isShown(item(QStringLiteral("selectionBar"))));
        QVERIFY(!isShown(QuickItems::findItem(row, QStringLiteral("dragHandle"))));
        f->reader.set(false);
    }

    // A right click on a word, a phrase or a knowledge item opens the row's menu under the pointer
    // and nothing else: no editor, no detail, no selection, no request. In selection mode it opens
    // no menu and toggles nothing.
    void aRightClickOpensTheRowMenuOnly_data()
    {
        // Each row gives the mode's name, the start of its rows' object names, and the object name
        // of the button inside a row that receives the right click.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("target");
        QTest::newRow("dictionary") << QStringLiteral("dictionary") << QStringLiteral("word_") << QStringLiteral("termButton");
        QTest::newRow("phrases") << QStringLiteral("phrases") << QStringLiteral("phrase_") << QStringLiteral("titleButton");
        QTest::newRow("knowledge") << QStringLiteral("knowledge") << QStringLiteral("knowledge_") << QStringLiteral("contentButton");
    }
    void aRightClickOpensTheRowMenuOnly()
    {
        QFETCH(QString, mode);
        QFETCH(QString, prefix);
        QFETCH(QString, target);
        seed();
        QVERIFY(show());
        page().setModeName(mode);
        // The mode's own refresh against the fake backend ends first.
        QVERIFY(QTest::qWaitFor([&] { return !page().runningRefresh(); }, kSettleTimeoutMs));
        QList<QQuickItem *> rows;
        QVERIFY(QTest::qWaitFor([&] {
            // Every poll walks the tree from the top, so the list is emptied first. Otherwise rows
            // would be counted twice, and pointers from an earlier poll could refer to delegates
            // that are gone.
            rows.clear();
            std::function<void(QQuickItem *)> walk = [&](QQuickItem *at) {
                // The name alone could also match something that is not a row, so the item must
                // have a row menu too. Two rows are needed: one is right-clicked, the other is
                // selected later.
                if (at->objectName().startsWith(prefix) && QuickItems::moreMenuOf(at))
                    rows << at;
                for (QQuickItem *child : at->childItems())
                    walk(child);
            };
            walk(window()->contentItem());
            return rows.size() >= 2;
        }, 10'000));
        // The three sections have different types, and the casts to their common base give the
        // conditional expression one type.
        LibrarySection *section = mode == QLatin1String("dictionary") ? static_cast<LibrarySection *>(&f->dictionary())
                                  : mode == QLatin1String("phrases")  ? static_cast<LibrarySection *>(&f->phrases())
                                                                      : static_cast<LibrarySection *>(&f->knowledge());
        // The spies are made only after the mode change and its refresh have ended, so whatever
        // they count comes from the right clicks.
        QSignalSpy presentation(&page(), &ContextPageModel::presentationChanged);
        QSignalSpy selection(section, &LibrarySection::selectionChanged);
        // Marks where the log stands now. The check at the end reads from this index on: with 7
        // requests here and 7 at the end, mid(7) is empty and the test passes.
        const qsizetype requests = m_backend->requests().size();
        QQuickItem *row = rows.at(1);
        QObject *menu = QuickItems::moreMenuOf(row);
        QQuickItem *button = QuickItems::findItem(row, target);
        QVERIFY(button);
        QuickItems::rightClick(button, QPointF(button->width() / 2, button->height() / 2));
        QVERIFY(QuickItems::waitOpened(menu));
        // A popup is placed relative to its parent, so the parent shows that the menu was opened
        // from the row's right-click area and not from its "…" button.
        QCOMPARE(menu->property("parent").value<QQuickItem *>(), QuickItems::findItem(row, QStringLiteral("rowContextMenu")));
        QVERIFY(QuickItems::menuTitles(menu).contains(L10n::format(QStringLiteral("删除"))));
        // An editor or the detail view opening would be a change of the page's presentation, so
        // zero signals means that only the menu came up.
        QCOMPARE(presentation.count(), 0);
        QCOMPARE(selection.count(), 0);
        QMetaObject::invokeMethod(menu, "close");
        // The menu must be fully gone before the second right click, since the check after that
        // click wants it invisible and does not wait.
        QCOMPARE(waitForValue([&] { return menu->property("visible").toBool(); }, false), false);

        // Selection mode, the other row selected.
        const QString selected = rows.at(0)->property(mode == QLatin1String("dictionary") ? "title" : "key").toString();
        section->toggleSelection(selected);
        QVERIFY(section->selecting());
        // The toggle above is itself a change of selection. Clearing the spy leaves only what the
        // next click causes.
        selection.clear();
        QuickItems::rightClick(button, QPointF(button->width() / 2, button->height() / 2));
        QVERIFY(!menu->property("visible").toBool());
        QCOMPARE(selection.count(), 0);
        // The click lands on row 1 while row 0 is selected. Had it toggled its row, the count
        // would be 2 and not 1.
        QCOMPARE(section->selectedCount(), 1);
        QCOMPARE(presentation.count(), 0);
        QStringList sent;
        // Covers both right clicks. On failure the message lists the method and path of each
        // request that should not have been sent.
        for (const FakeBackend::Request &request : m_backend->requests().mid(requests))
            sent << request.method + QLatin1Char(' ') + request.path;
        QVERIFY2(sent.isEmpty(), qPrintable(sent.join(QLatin1Char(','))));
    }

    // Titles, words, names and messages are drawn as plain text: markup in them fetches nothing.
    void outsideTextsArePlainText()
    {
        CountingServer server;
        // Port 0 lets the system pick a free port, so the markup can be put together only after
        // listen() has succeeded.
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const QString markup = QStringLiteral("<img src=http://127.0.0.1:%1/x>").arg(server.serverPort());
        KnowledgeItem item = textItem("M", markup);
        item.title = markup;
        item.fileName = markup;
        // The item's text, title and file name all hold the markup, and the phrase and the word
        // below hold it too, so each kind of row draws it in some place.
        loadKnowledge({item});
        f->store().addSnippet(markup, markup);
        f->storeWords({markup}); // as synced from another device: a pasted batch would split it
        QVERIFY(show());
        f->store().setErrorMessage(markup);
        QQuickItem *word = waitFor(QStringLiteral("word_") + markup);
        QVERIFY(word);
        // The word's tooltip too, opened directly: the pointer of a shared display is not the
        // test's to place.
        QQuickItem *termButton = QuickItems::findItem(word, QStringLiteral("termButton"));
        // The tooltip is a popup, not an item, so it is found as a child object of the button.
        QObject *tip = termButton->findChild<QObject *>(QStringLiteral("termToolTip"));
        QVERIFY(tip);
        QCOMPARE(tip->property("text").toString(), markup);
        QVERIFY(QMetaObject::invokeMethod(tip, "open"));
        QVERIFY(QTest::qWaitFor([&] { return tip->property("opened").toBool(); }, kSettleTimeoutMs));
        auto *tipText = tip->property("contentItem").value<QQuickItem *>();
        QVERIFY(tipText);
        // A Qt Quick Text detects rich text by itself unless told otherwise, and then an img tag
        // would be loaded. Plain text has to be set explicitly, which is what this checks.
        QCOMPARE(tipText->property("textFormat").toInt(), int(Qt::PlainText));
        save(QStringLiteral("markup-dictionary"));
        page().setMode(ContextMode::phrases);
        // Waiting for the row matters although its result is not used: a list makes its delegates
        // on later frames, and a row that was never made could not have fetched anything. The
        // knowledge row below is waited for in the same way.
        waitFor(QStringLiteral("phrase_") + key(f->store().snippets().first().id));
        page().setMode(ContextMode::knowledge);
        waitFor(QStringLiteral("knowledge_") + key(item.id));
        f->knowledge().run(key(item.id), QStringLiteral("open"));
        QVERIFY(openedPopup(QStringLiteral("knowledgeDetail")));
        // Written with this-> because the local knowledge item has the same name as the lookup
        // method.
        QCOMPARE(this->item(QStringLiteral("detailTitle"))->property("text").toString(), markup);
        // Give any fetch every chance to happen.
        QTest::qWait(200);
        processEvents();
        QCOMPARE(server.connections, 0);
    }

    void editorsOpenAndCloseThroughThePage()
    {
        seed();
        QVERIFY(show());
        // The add editor counts and adds; the page closes it.
        page().requestAdd();
        QObject *adder = openedPopup(QStringLiteral("dictionaryEditor"));
        QVERIFY(adder);
        QQuickItem *words = waitFor(QStringLiteral("wordsArea"));
        words->setProperty("text", QStringLiteral("新词一, 新词二"));
        QObject *editor = adder->property("editor").value<QObject *>();
        // The comma separates the two words, so the text above counts as 2 and not as one long
        // entry.
        QCOMPARE(editor->property("count").toInt(), 2);
        // Saving goes through the page: the popup's save clears the page's flag, and the popup
        // closes because the flag changed. That is why the test waits for the flag first and for
        // the popup second.
        QMetaObject::invokeMethod(adder, "save");
        QVERIFY(QTest::qWaitFor([&] { return !page().showingDictionaryEditor(); }, 10'000));
        QVERIFY(closed(QStringLiteral("dictionaryEditor")));
        QVERIFY(f->store().dictionaryEntries().contains(QStringLiteral("新词二")));

        // The word editor: a duplicate keeps it open with the message; a new spelling closes it.
        page().setEditingDictionaryEntry(DictionaryEntryEdit::Target{QStringLiteral("张伟"), 5});
        QObject *edit = openedPopup(QStringLiteral("dictionaryEdit"));
        QVERIFY(edit);
        QObject *editModel = edit->property("editor").value<QObject *>();
        // Velor is already in the seeded dictionary, so saving has to be refused: the editor stays
        // open and shows the message.
        editModel->setProperty("text", QStringLiteral("Velor"));
        QMetaObject::invokeMethod(edit, "save");
        QVERIFY(QTest::qWaitFor([&] { return isShown(item(QStringLiteral("duplicateMessage"))); }, 10'000));
        editModel->setProperty("text", QStringLiteral("张伟伟"));
        // Checked without waiting: the message has to go as soon as the text changes, before
        // another save is tried.
        QVERIFY(!isShown(item(QStringLiteral("duplicateMessage"))));
        QMetaObject::invokeMethod(edit, "save");
        QVERIFY(QTest::qWaitFor([&] { return !page().editingDictionaryEntry(); }, 10'000));
        QVERIFY(f->store().dictionaryEntries().contains(QStringLiteral("张伟伟")));

        // The phrase editor on an existing phrase opens with no field focused.
        page().setMode(ContextMode::phrases);
        page().setEditingSnippet(f->store().snippets().first());
        QVERIFY(openedPopup(QStringLiteral("snippetEditor")));
        QQuickItem *nameField = waitFor(QStringLiteral("nameField"));
        // Focus rests on an item made for it, so the editor receives keys while no text field is
        // active. The item is looked up in each poll because it may not be there at first.
        QVERIFY(QTest::qWaitFor([&] { return item(QStringLiteral("focusSink")) && item(QStringLiteral("focusSink"))->hasActiveFocus(); }, 10'000));
        QVERIFY(!nameField->hasActiveFocus());
        // The first Tab must lead from there into the name field, so the keyboard can still reach
        // the form.
        QTest::keyClick(window(), Qt::Key_Tab);
        QVERIFY(QTest::qWaitFor([&] { return nameField->hasActiveFocus(); }, 10'000));
        QTest::keyClick(window(), Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return !page().editingSnippet(); }, 10'000));
    }

    // Each editor sheet has its first field focused as it opens: what the user types at once
    // lands there. (An existing phrase's editor opens with no field focused, tested above.)
    void editorsTakeTheTypingAtOnce_data()
    {
        // The mode to switch to before the editor is opened.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("opener"); // "add", an entry of the knowledge add menu, "word" or "rename"
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("before"); // the field's text as it opens
        QTest::newRow("dictionary") << "dictionary" << "add" << "dictionaryEditor" << "wordsArea" << "";
        QTest::newRow("phrase") << "phrases" << "add" << "snippetEditor" << "nameField" << "";
        QTest::newRow("knowledge text") << "knowledge" << "addText" << "knowledgeTextEditor" << "titleField" << "";
        QTest::newRow("knowledge link") << "knowledge" << "addURL" << "knowledgeURLEditor" << "urlField" << "";
        // This row and the next open on existing text. The typed letters have to come after it, so
        // the word field must end as 张伟abc.
        QTest::newRow("a word") << "dictionary" << "word" << "dictionaryEdit" << "wordField" << "张伟";
        QTest::newRow("a knowledge title") << "knowledge" << "rename" << "knowledgeTitleEditor" << "titleField" << "周会纪要";
    }
    void editorsTakeTheTypingAtOnce()
    {
        QFETCH(QString, mode);
        QFETCH(QString, opener);
        QFETCH(QString, sheet);
        QFETCH(QString, field);
        QFETCH(QString, before);
        seed();
        QVERIFY(show());
        // Dereferenced without a check, so a mode named in the data table must be a valid raw
        // value.
        page().setMode(*ContextModes::fromRawValue(mode));
        if (opener == QLatin1String("word")) {
            page().setEditingDictionaryEntry(DictionaryEntryEdit::Target{QStringLiteral("张伟"), 5});
        } else if (opener == QLatin1String("rename")) {
            // The row is waited for before its action is run, so the knowledge list is already on
            // screen when the title editor opens over it.
            QVERIFY(waitFor(QStringLiteral("knowledge_") + key(textItem("N").id)));
            f->knowledge().run(key(textItem("N").id), QStringLiteral("edit"));
        } else {
            QQuickItem *add = waitFor(QStringLiteral("addButton"));
            QVERIFY(add && isShown(add));
            QTest::mouseClick(window(), Qt::LeftButton, {}, centreOf(add));
            // In the knowledge mode the add button opens a menu and not an editor. The opener is
            // then the object name of the menu entry to click.
            if (opener != QLatin1String("add")) {
                QVERIFY(openedPopup(QStringLiteral("knowledgeAddMenu")));
                QQuickItem *entry = waitFor(opener);
                QVERIFY(entry);
                QTest::mouseClick(window(), Qt::LeftButton, {}, centreOf(entry));
                // The menu has to be gone before the sheet is examined, so that the focus checked
                // below is no longer affected by the menu closing.
                QVERIFY(closed(QStringLiteral("knowledgeAddMenu")));
            }
        }
        QVERIFY(openedPopup(sheet));
        QQuickItem *first = waitFor(field);
        QVERIFY(first);
        QVERIFY(TestHelpers::waitForValue([&] { return first->hasActiveFocus(); }, true));
        // The keys go to the window and not to the field, so they land wherever the focus really
        // is. Setting the field's text would prove nothing here.
        for (const char key : {'a', 'b', 'c'})
            QTest::keyClick(window(), key);
        QCOMPARE(first->property("text").toString(), before + QStringLiteral("abc"));
    }

    void screenshots()
    {
        // Without data consent nothing comes from the server to change the seeded library.
        f->context.setConsent(false);
        // Seeded once for all four passes of two languages and two appearances. Every editor and
        // dialog below is therefore closed or cancelled without saving, so each pass starts from
        // the same library.
        seed();
        const QList<std::pair<QString, AppLanguage>> languages{{QStringLiteral("zh-Hans"), AppLanguage::simplifiedChinese},
                                                               {QStringLiteral("en"), AppLanguage::english}};
        for (const auto &[code, language] : languages) {
            L10nScope scope(language);
            for (const VelorAppearance appearance : {VelorAppearance::light, VelorAppearance::dark}) {
                AppAppearance::shared().setOverride(appearance);
                // The start of each file name, such as zh-Hans-dark- or en-light-.
                const QString prefix = code + (appearance == VelorAppearance::dark ? QStringLiteral("-dark-") : QStringLiteral("-light-"));
                // A new window for each combination, so texts and colours are made afresh under
                // the language and appearance just set.
                QVERIFY(show());

                // Dictionary: the list, a hovered row, then selection mode.
                QQuickItem *word = waitFor(QStringLiteral("word_OpenAPI"));
                QVERIFY(word);
                QTest::mouseMove(window(), centreOf(word));
                save(prefix + QStringLiteral("dictionary"));
                // Ends the hover, so the selection picture does not also show a hovered row.
                QTest::mouseMove(window(), QPoint(2, 2));
                f->dictionary().toggleSelection(QStringLiteral("OpenAPI"));
                f->dictionary().toggleSelection(QStringLiteral("张伟"));
                save(prefix + QStringLiteral("dictionary-selecting"));
                // Only asks for confirmation. The cancel below keeps both words for the passes
                // that follow.
                f->dictionary().requestBatchDeletion();
                QVERIFY(openedPopup(QStringLiteral("dictionaryDeletion")));
                save(prefix + QStringLiteral("dictionary-deletion"));
                f->dictionary().cancelBatchDeletion();
                QVERIFY(closed(QStringLiteral("dictionaryDeletion")));
                f->dictionary().endSelection();
                page().openSearch();
                // Matches none of the seeded words, which brings up the view for a search without
                // results.
                page().setLibrarySearch(QStringLiteral("zzz"));
                save(prefix + QStringLiteral("dictionary-search-nothing"));
                page().closeSearch();

                page().requestAdd();
                QObject *adder = openedPopup(QStringLiteral("dictionaryEditor"));
                QVERIFY(adder);
                waitFor(QStringLiteral("wordsArea"))->setProperty("text", QStringLiteral("产品经理, 灰度发布\nSaaS"));
                save(prefix + QStringLiteral("editor-dictionary-add"));
                page().setShowingDictionaryEditor(false);
                QVERIFY(closed(QStringLiteral("dictionaryEditor")));

                // 李明 is the second seeded word, so its index is 1.
                page().setEditingDictionaryEntry(DictionaryEntryEdit::Target{QStringLiteral("李明"), 1});
                QObject *edit = openedPopup(QStringLiteral("dictionaryEdit"));
                QVERIFY(edit);
                edit->property("editor").value<QObject *>()->setProperty("text", QStringLiteral("Velor"));
                // The save is refused because Velor exists already. The picture is meant to show
                // that message, and the dictionary stays as it was.
                QMetaObject::invokeMethod(edit, "save");
                QVERIFY(QTest::qWaitFor([&] { return isShown(item(QStringLiteral("duplicateMessage"))); }, 10'000));
                save(prefix + QStringLiteral("editor-dictionary-word"));
                page().closeDictionaryEdit();
                QVERIFY(closed(QStringLiteral("dictionaryEdit")));

                // Clipboard.
                page().setMode(ContextMode::clipboard);
                QVERIFY(waitFor(QStringLiteral("clipboardLibrary")));
                save(prefix + QStringLiteral("clipboard"));

                // Phrases.
                page().setMode(ContextMode::phrases);
                QQuickItem *phrase = waitFor(QStringLiteral("phrase_") + key(f->store().snippets().at(1).id));
                QVERIFY(phrase);
                QTest::mouseMove(window(), centreOf(phrase));
                save(prefix + QStringLiteral("phrases"));
                QTest::mouseMove(window(), QPoint(2, 2));
                // The keyboard on the row's "…": its focus ring.
                QQuickItem *phraseMore = QuickItems::findItem(phrase, QStringLiteral("moreButton"));
                QVERIFY(phraseMore);
                // The reason for the focus matters: a control has visualFocus only when focus came
                // from the keyboard, so the default reason would draw no ring.
                phraseMore->forceActiveFocus(Qt::TabFocusReason);
                QVERIFY(phraseMore->property("visualFocus").toBool());
                save(prefix + QStringLiteral("phrases-focus-ring-more"));
                // Takes the focus off the button again, so its ring is not in the later pictures.
                window()->contentItem()->forceActiveFocus();
                f->phrases().toggleSelection(key(f->store().snippets().first().id));
                save(prefix + QStringLiteral("phrases-selecting"));
                f->phrases().endSelection();
                page().setShowingSnippetCreator(true);
                QVERIFY(openedPopup(QStringLiteral("snippetEditor")));
                save(prefix + QStringLiteral("editor-phrase-new"));
                page().setShowingSnippetCreator(false);
                QVERIFY(closed(QStringLiteral("snippetEditor")));
                Snippet tooLong = f->store().snippets().first();
                // Only this local copy gets the 40 extra characters. The editor is closed without
                // saving, so the stored phrase keeps its name.
                tooLong.name += QString(40, QLatin1Char('x'));
                page().setEditingSnippet(tooLong);
                QVERIFY(openedPopup(QStringLiteral("snippetEditor")));
                save(prefix + QStringLiteral("editor-phrase-edit"));
                page().closeSnippetEdit();
                QVERIFY(closed(QStringLiteral("snippetEditor")));

                // Knowledge.
                page().setMode(ContextMode::knowledge);
                QQuickItem *knowledgeRow = waitFor(QStringLiteral("knowledge_") + key(textItem("F").id));
                QVERIFY(knowledgeRow);
                QTest::mouseMove(window(), centreOf(knowledgeRow));
                save(prefix + QStringLiteral("knowledge"));
                QTest::mouseMove(window(), QPoint(2, 2));
                f->knowledge().toggleSelection(key(textItem("N").id));
                save(prefix + QStringLiteral("knowledge-selecting"));
                f->knowledge().endSelection();
                page().setShowingKnowledgeTextCreator(true);
                QVERIFY(openedPopup(QStringLiteral("knowledgeTextEditor")));
                save(prefix + QStringLiteral("editor-knowledge-text"));
                page().setShowingKnowledgeTextCreator(false);
                QVERIFY(closed(QStringLiteral("knowledgeTextEditor")));
                page().setShowingKnowledgeURLCreator(true);
                QObject *urlEditor = openedPopup(QStringLiteral("knowledgeURLEditor"));
                QVERIFY(urlEditor);
                // The address is set on the editor's model and not typed. The editor is closed
                // without saving, so no link is added.
                urlEditor->property("editor").value<QObject *>()->setProperty("urlString", QStringLiteral("https://example.com/article"));
                save(prefix + QStringLiteral("editor-knowledge-url"));
                page().setShowingKnowledgeURLCreator(false);
                QVERIFY(closed(QStringLiteral("knowledgeURLEditor")));
                // The "edit" action of a knowledge row opens the title editor, and "open" below
                // shows the detail view.
                f->knowledge().run(key(textItem("N").id), QStringLiteral("edit"));
                QVERIFY(openedPopup(QStringLiteral("knowledgeTitleEditor")));
                save(prefix + QStringLiteral("editor-knowledge-title"));
                page().closeKnowledgeTitleEdit();
                QVERIFY(closed(QStringLiteral("knowledgeTitleEditor")));
                // One of each seeded kind: the note, the file, the link and the image.
                for (const char *letter : {"N", "F", "W", "I"}) {
                    f->knowledge().run(key(textItem(QString::fromLatin1(letter)).id), QStringLiteral("open"));
                    QVERIFY(openedPopup(QStringLiteral("knowledgeDetail")));
                    // The detail may ask for a summary when it opens, so the picture waits until
                    // that has ended. The pointer is tested first because there is no detail until
                    // the page has set one.
                    QVERIFY(QTest::qWaitFor([&] { return page().detail() && !page().detail()->isGeneratingSummary(); }, kSettleTimeoutMs));
                    save(prefix + QStringLiteral("detail-") + QString::fromLatin1(letter));
                    QTest::keyClick(window(), Qt::Key_Escape); // closes it with nothing focused
                    QVERIFY(QTest::qWaitFor([&] { return !page().detail(); }, 10'000));
                    // The next item uses the same popup name, so this one has to be fully closed
                    // first. Otherwise the next wait could be met by the old popup.
                    QVERIFY(closed(QStringLiteral("knowledgeDetail")));
                }
            }
        }
        // The empty lists and the signed-out page, once per language.
        f->store().clearLocalData();
        for (const auto &[code, language] : languages) {
            L10nScope scope(language);
            AppAppearance::shared().setOverride(VelorAppearance::light);
            QVERIFY(show());
            for (const ContextMode mode : {ContextMode::dictionary, ContextMode::phrases, ContextMode::knowledge}) {
                page().setMode(mode);
                QVERIFY(waitFor(QStringLiteral("emptyView")));
                save(code + QStringLiteral("-light-empty-") + ContextModes::rawValue(mode));
            }
            // Signing out while the window is open has to switch the page by itself; no new show()
            // is made for this picture.
            f->auth.set(AuthState::loggedOut());
            save(code + QStringLiteral("-light-signed-out"));
            // Signed in again, because the next language starts with the empty lists, and these
            // are shown only with a session.
            f->auth.set(AuthState::loggedIn(QStringLiteral("test-token")));
        }
    }
};

// Registers the class with the test runner. The moc include after it is needed because a class
// with Q_OBJECT is defined in this source file and not in a header.
VELOR_TEST(LibraryViewTest)
#include "LibraryViewTest.moc"
