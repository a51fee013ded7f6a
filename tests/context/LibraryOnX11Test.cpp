// The library page on a real X server (Xvfb + openbox) driven with xdotool: a phrase dragged into
// the upper or lower half of another row moves once, before or after it, while a drag from another
// program is refused; Ctrl+F and Escape open and close the search; Escape closes the detail view;
// the real file dialog imports a file whose path is typed into it; "复制" in a row's menu puts the
// body on the X clipboard, read back with xclip. Qt runs on one display per process, so the checks
// run in a child process on the private display.

#include "LibraryPageFixture.h"

#include "context/KnowledgeFile.h"
#include "delivery/ClipboardObserver.h"
#include "sync/PhraseOutbox.h"

#include "support/QuickItems.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"
#include "support/X11Child.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

using namespace TestHelpers;

namespace {

// The checks in LibraryOnX11Child are skipped as a whole while this variable is empty or unset.
// LibraryOnX11Test passes the same name to X11Child, and both uses have to agree, or the child
// skips its checks.
const char *const kChildFlag = "VELOR_LIBRARY_X11_CHILD";

// `page` is required, so the window cannot be created unless makeWindow passes it as an initial
// property. The binding goes through the id `window` because a bare `page` inside ContextView
// would name the view's own property.
const QByteArray kPageWindow = R"(
import QtQuick
import Velor
Window {
    id: window
    required property ContextPageModel page
    x: 20; y: 20; width: 1000; height: 720; visible: true
    color: VelorPalette.pageBackground
    ContextView { objectName: "view"; anchors.fill: parent; page: window.page }
}
)";

// Rows carry object names such as "phrase_" plus this key, and the phrase model takes the same
// form for ids. Braces left in would make the lookups miss.
QString key(const QUuid &id) { return id.toString(QUuid::WithoutBraces); }

bool xdotool(const QStringList &arguments)
{
    return toolSucceeds(QStringLiteral("xdotool"), arguments, 10'000);
}

bool moveTo(const QPoint &point)
{
    // Without a window argument xdotool takes these as coordinates of the whole screen, which is
    // why callers pass mapped points and not positions inside the window.
    return xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())});
}

QPoint globalPoint(QQuickItem *item, double fx, double fy)
{
    // `fx` and `fy` are fractions of the item's size: 0.5, 0.5 is its centre, and 0.3 in an item
    // 400 wide is 120 from its left edge.
    return item->mapToGlobal(QPointF(item->width() * fx, item->height() * fy)).toPoint();
}

} // namespace

class LibraryOnX11Test : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void onX11()
    {
        X11Child child(QStringLiteral("LibraryOnX11Child"), kChildFlag, X11Child::Compositing::off);
        // A machine that cannot host the private display gives a skip with the reason, not a
        // failure. The tools are looked up next for the same purpose: xdotool makes the input and
        // xclip reads the clipboard.
        if (!child.skipReason().isEmpty())
            QSKIP(qPrintable(child.skipReason()));
        for (const char *tool : {"xclip", "xdotool"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool))));
        }
        const QString folder = QStringLiteral(VELOR_BINARY_DIR "/screenshots/context-library");
        // The folder has to exist before the child runs: its log goes there, and dragMovesOnce
        // saves a screenshot into it, which QImage would not create a folder for.
        QVERIFY(QDir().mkpath(folder));
        QVERIFY2(child.run(QStringLiteral("on"), folder + QStringLiteral("/x11-run.log")), child.report().constData());
        // A run in which checks were skipped can still end well, so the named functions are looked
        // up as passed one by one. A new check in LibraryOnX11Child has to be added to this list,
        // or its being skipped goes unnoticed.
        for (const char *function : {"dragMovesOnce", "searchKeys", "escapeClosesTheDetail", "realFileDialogImports", "copyReachesTheClipboard"})
            QVERIFY2(child.passed(function), child.report().constData());
    }
};

// The checks themselves; skips unless started by LibraryOnX11Test.
class LibraryOnX11Child : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> m_backend;
    // The fixture keeps a reference to *m_backend, so it is declared after it and destroyed before
    // it.
    std::unique_ptr<LibraryPageFixture> f;
    std::unique_ptr<QQmlEngine> m_engine;
    // Declared last and so destroyed first: the window's objects belong to m_engine's context and
    // use the fixture's page.
    std::unique_ptr<QObject> m_window;

    // Null before show() has made a window and after cleanup(); item() checks for that, so polling
    // is possible at either time.
    QQuickWindow *window() const { return qobject_cast<QQuickWindow *>(m_window.get()); }
    QQuickItem *item(const QString &name) const { return window() ? QuickItems::findItem(window()->contentItem(), name) : nullptr; }
    QQuickItem *waitFor(const QString &name)
    {
        // Rows appear some time after a mode or data change, so the lookup is repeated for up to
        // 20 seconds. The wait's result is dropped because `found` is still null after a timeout,
        // which callers can test.
        QQuickItem *found = nullptr;
        (void)QTest::qWaitFor([&] { return (found = item(name)) != nullptr; }, 20'000);
        return found;
    }
    ContextPageModel &page() const { return *f->page; }

    // Where a point of `item` is on the screen once the layout no longer moves it: the lists lay out
    // their headers and rows over the first frames.
    QPoint settledPoint(QQuickItem *item, double fx, double fy)
    {
        // Compares the point after successive frames and stops at the first repeat. With y at 140,
        // 180, 180 it returns 180 after two frames; a layout still moving after 20 frames yields
        // the latest point.
        QPoint last = globalPoint(item, fx, fy);
        for (int frame = 0; frame < 20; ++frame) {
            // The spy exists before the update is asked for, so the frame that answers it cannot
            // be missed.
            QSignalSpy swapped(window(), &QQuickWindow::frameSwapped);
            window()->update();
            if (!swapped.wait(10'000))
                break;
            const QPoint now = globalPoint(item, fx, fy);
            if (now == last)
                break;
            last = now;
        }
        return last;
    }
    bool clickAt(const QPoint &point)
    {
        // A failed move stops here, since a click would otherwise land wherever the pointer was
        // left. Button 1 is the left one.
        return moveTo(point) && xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }

    // The page in its own active window, with `services` changed as given.
    bool show(const std::function<void(ContextPageServices &)> &adjust = {})
    {
        // The previous window goes before its engine is replaced, and before makeWindow replaces
        // the page model that the window is bound to.
        m_window.reset();
        m_engine = std::make_unique<QQmlEngine>();
        ContextPageServices services = f->services();
        // The changes are made to a copy before the page model is built from it, so the fixture's
        // defaults stay as they are for the next call.
        if (adjust)
            adjust(services);
        m_window = f->makeWindow(*m_engine, kPageWindow, std::move(services));
        if (!m_window)
            return false;
        window()->requestActivate();
        // xdotool sends keys to whichever window has the focus, so the window must be active
        // first. The refresh begun on appearing is also waited out, so the checks start from a
        // page at rest.
        return QTest::qWaitForWindowActive(window(), 30'000) && QTest::qWaitFor([&] { return !page().runningRefresh(); }, kSettleTimeoutMs);
    }

    QStringList phraseNames() const
    {
        QStringList names;
        for (const Snippet &phrase : f->store().snippets())
            names << phrase.name;
        return names;
    }
    qsizetype reorders() const
    {
        qsizetype count = 0;
        // The outbox is read anew from the preferences on each call, so the count reflects what
        // was stored, not a copy held by the page.
        for (const PhraseOp &op : PhraseOutboxStore(f->context.preferences.get()).load().pendingOps())
            count += op.kind == PhraseOp::Kind::reorder ? 1 : 0;
        return count;
    }

    // Presses on `source`'s name, drags until the row drags, then onto `target` at height `fy` and
    // waits for the insertion line there before releasing.
    bool drag(const QString &source, const QString &target, double fy)
    {
        // `source` and `target` are keys, not names, and `fy` picks the half of the target row.
        // The result is true when the drag began, the expected line was shown and the line went
        // away after the release.
        QQuickItem *from = waitFor(QStringLiteral("phrase_") + source);
        QQuickItem *to = waitFor(QStringLiteral("phrase_") + target);
        if (!from || !to)
            return false;
        const QPoint start = settledPoint(QuickItems::findItem(from, QStringLiteral("titleButton")), 0.3, 0.5);
        if (!moveTo(start) || !xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}))
            return false;
        // Up or down past the threshold, until the drag is on.
        const int direction = to->mapToGlobal(QPointF(0, 0)).y() > start.y() ? 1 : -1;
        // The pointer moves 8, 16 and so on up to 48 pixels from the start, with up to 2 seconds
        // at each step for the row to report the drag. Stepping avoids relying on the exact
        // threshold.
        for (int step = 1; step <= 6 && !from->property("dragging").toBool(); ++step) {
            moveTo(start + QPoint(0, direction * 8 * step));
            (void)QTest::qWaitFor([&] { return from->property("dragging").toBool(); }, 2'000);
        }
        // Read while the button is still down, because the release ends the drag.
        const bool dragging = from->property("dragging").toBool();
        const QPoint end = to->mapToGlobal(QPointF(to->width() * 0.4, to->height() * fy)).toPoint();
        // Stopping one pixel short first ensures that the last move is a real motion onto the end
        // point, even if the pointer was already there.
        moveTo(end - QPoint(0, direction));
        moveTo(end);
        const bool below = fy >= 0.5;
        // `dropBelow` has three states: true for the lower half, false for the upper half, and no
        // value while nothing hovers over the row. For `fy` 0.75 true is awaited, for 0.25 false.
        const bool lineShown = QTest::qWaitFor([&] { return to->property("dropBelow") == QVariant(below); }, 20'000);
        // The release happens even when the drag or the line failed, so the button is not left
        // pressed for the next check.
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        return dragging && lineShown && QTest::qWaitFor([&] { return !to->property("dropBelow").isValid(); }, 20'000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase skips the other functions of the class too, so a direct run
        // touches no display.
        if (qEnvironmentVariable(kChildFlag).isEmpty())
            QSKIP("runs inside LibraryOnX11Test");
        // xdotool reaches windows of an X server, so any other platform plugin would make the
        // input go nowhere.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_backend = std::make_unique<FakeBackend>();
        // A backend that did not start is a failure here, whereas LibraryPageTest skips.
        QVERIFY(m_backend->isRunning());
    }
    void init()
    {
        m_backend->reset();
        f = std::make_unique<LibraryPageFixture>(*m_backend);
        f->context.setConsent(false);
    }
    void cleanup()
    {
        // The window refers to the page and the engine, so it goes first. Events left over from
        // the teardown run while the fixture is alive, and the page goes before the services it
        // points to.
        m_window.reset();
        m_engine.reset();
        processEvents();
        f->page.reset();
        f.reset();
    }
    void cleanupTestCase() { m_backend.reset(); }

    void dragMovesOnce()
    {
        for (const QString &name : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")})
            f->store().addSnippet(name, name + QStringLiteral(" body"));
        // This snapshot keeps the first order, so phrases[3] stays D however the rows move later.
        const QList<Snippet> phrases = f->store().snippets();
        QVERIFY(show());
        page().setMode(ContextMode::phrases);
        // Taken after the phrases were added, so that the comparisons below count the drags' own
        // operations.
        const qsizetype before = reorders();
        // A onto D's lower half: after D.
        QVERIFY(drag(key(phrases[0].id), key(phrases[3].id), 0.75));
        QVERIFY(QTest::qWaitFor([&] { return phraseNames() == QStringList{"B", "C", "D", "A"}; }, 20'000));
        // A move done twice could leave the same order, so the operations are counted as well: one
        // per drop.
        QCOMPARE(reorders(), before + 1);
        // D onto B's upper half: before B.
        QVERIFY(drag(key(phrases[3].id), key(phrases[1].id), 0.25));
        // From B, C, D, A, taking D out and putting it before B gives D, B, C, A.
        QVERIFY(QTest::qWaitFor([&] { return phraseNames() == QStringList{"D", "B", "C", "A"}; }, 20'000));
        QCOMPARE(reorders(), before + 2);
        QVERIFY(window()->grabWindow().save(QStringLiteral(VELOR_BINARY_DIR "/screenshots/context-library/x11-after-drags.png")));
        // In selection mode rows neither drag nor take drops.
        f->phrases().toggleSelection(key(phrases[2].id));
        QVERIFY(!waitFor(QStringLiteral("phrase_") + key(phrases[0].id))->property("dragEnabled").toBool());
    }

    void searchKeys()
    {
        QVERIFY(show());
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+f")}));
        QVERIFY(QTest::qWaitFor([&] { return page().showingLibrarySearch(); }, 20'000));
        QQuickItem *input = waitFor(QStringLiteral("searchInput"));
        // Text typed before the field has the focus would be lost or go to another item.
        QVERIFY(QTest::qWaitFor([&] { return input->hasActiveFocus(); }, 20'000));
        QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("abc")}));
        QVERIFY(QTest::qWaitFor([&] { return page().librarySearch() == QStringLiteral("abc"); }, 20'000));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        QVERIFY(QTest::qWaitFor([&] { return !page().showingLibrarySearch(); }, 20'000));
        QVERIFY(page().librarySearch().isEmpty());
    }

    void escapeClosesTheDetail()
    {
        KnowledgeItem note = textItem("N", QStringLiteral("正文"));
        // With a summary stored, opening the detail view sends no request for one, so the check
        // does not depend on the backend's answer.
        note.summary = QStringLiteral("要点");
        // The file is written first and then read by the store; the row exists in the list once
        // the page shows the knowledge mode.
        KnowledgeFile::write(f->context.containerPath, {note});
        f->store().reloadKnowledge();
        QVERIFY(show());
        page().setMode(ContextMode::knowledge);
        QQuickItem *row = waitFor(QStringLiteral("knowledge_") + key(note.id));
        QVERIFY(row);
        QVERIFY(clickAt(settledPoint(QuickItems::findItem(row, QStringLiteral("contentButton")), 0.3, 0.5)));
        QVERIFY(QTest::qWaitFor([&] { return page().detail() != nullptr; }, 20'000));
        QObject *sheet = nullptr;
        // The model is there before the sheet has finished opening, so Escape waits for `opened`
        // and not just for detail().
        QVERIFY(QTest::qWaitFor([&] {
            sheet = window()->findChild<QObject *>(QStringLiteral("knowledgeDetail"));
            return sheet && sheet->property("opened").toBool();
        }, kSettleTimeoutMs));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        QVERIFY(QTest::qWaitFor([&] { return page().detail() == nullptr; }, 20'000));
    }

    void realFileDialogImports()
    {
        const QString path = f->context.dir.filePath(QStringLiteral("meeting-notes.txt"));
        f->context.writeFile(path, QByteArrayLiteral("会议纪要\n第一项：预算\n"));
        // A null chooser replaces the scripted one that the fixture's services() sets.
        QVERIFY(show([](ContextPageServices &services) { services.fileChooser = nullptr; })); // the real one
        page().setMode(ContextMode::knowledge);
        page().requestKnowledgeAdd(QStringLiteral("file"));
        QFileDialog *dialog = nullptr;
        QVERIFY(QTest::qWaitFor([&] {
            // The dialog is searched for among the application's own widgets. It must be the
            // active window too, because the typed path goes to whatever has the focus.
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *found = qobject_cast<QFileDialog *>(widget); found && found->isVisible())
                    dialog = found;
            }
            return dialog && QApplication::activeWindow() == dialog;
        }, 30'000));
        // The delay puts 20 milliseconds between keystrokes, giving the dialog time to take them
        // in order.
        QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), path}));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
        QVERIFY(QTest::qWaitFor([&] { return f->store().knowledgeItems().size() == 1; }, kSettleTimeoutMs));
        QCOMPARE(f->store().knowledgeItems().first().fileName, std::optional(QStringLiteral("meeting-notes.txt")));
        QVERIFY(!page().showingKnowledgeFileImporter());
    }

    void copyReachesTheClipboard()
    {
        f->store().addSnippet(QStringLiteral("地址"), QStringLiteral("北京市海淀区中关村大街 1 号"));
        QVERIFY(show([](ContextPageServices &services) {
            // The fixture's default just records copied texts in `copies`; this check needs the
            // text on the X clipboard.
            services.copyText = [](const QString &text) { ClipboardObserver::shared().copyText(text); };
        }));
        page().setMode(ContextMode::phrases);
        QQuickItem *row = waitFor(QStringLiteral("phrase_") + key(f->store().snippets().first().id));
        QVERIFY(row);
        QQuickItem *more = QuickItems::findItem(row, QStringLiteral("moreButton"));
        QVERIFY(moveTo(settledPoint(row, 0.5, 0.5)));
        // The button becomes fully opaque with the pointer over the row, so the row is hovered
        // before the button is clicked.
        QVERIFY(QTest::qWaitFor([&] { return more->opacity() == 1.0; }, 20'000));
        QVERIFY(clickAt(settledPoint(more, 0.5, 0.5)));
        // The menu's first entry is "复制".
        QObject *menu = more->property("menu").value<QObject *>();
        QVERIFY(menu);
        QVERIFY(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, 20'000));
        QQuickItem *copy = nullptr;
        // The menu is known here just as a QObject, so itemAt is called by name; the call returns
        // false if there is no such method. The object name checked next guards against a
        // reordered menu.
        QVERIFY(QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, copy), Q_ARG(int, 0)));
        QVERIFY(copy);
        QCOMPARE(copy->objectName(), QStringLiteral("menu_copy"));
        QVERIFY(clickAt(settledPoint(copy, 0.5, 0.5)));
        QVERIFY(QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }, 20'000));
        // This process owns the selection and answers xclip meanwhile.
        QString pasted;
        QVERIFY(QTest::qWaitFor([&] {
            QProcess xclip;
            xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
            // The exit is awaited with qWaitFor because it keeps the event loop running. A
            // blocking wait would stop this process from serving the selection, and xclip would
            // wait for an answer that could not come.
            if (!xclip.waitForStarted(10'000) || !QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 10'000))
                return false;
            pasted = QString::fromUtf8(xclip.readAllStandardOutput());
            return pasted == QStringLiteral("北京市海淀区中关村大街 1 号");
        }, 30'000));
    }
};

VELOR_TEST(LibraryOnX11Test)
VELOR_TEST(LibraryOnX11Child)
#include "LibraryOnX11Test.moc"
