// The clipboard library's copies on a real X clipboard (a private X server; xclip as the other
// application): copies made with xclip are recorded, while a record copied from the library page
// is what xclip reads back and adds no change to the queue.

#include "ClipboardFixture.h"
#include "ClipboardXclip.h"

#include "delivery/ClipboardObserver.h"
#include "sync/ClipboardLibraryModel.h"

#include "platform/clipboard/linux/X11Clipboard.h"

#include "fakes/FakeWorkspace.h"
#include "support/PrivateXServer.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QStandardPaths>

using namespace std::chrono_literals;
using namespace TestHelpers;

class ClipboardOnX11Test : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateXServer> m_x;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_x->display()));
        return env;
    }
    QString xclipOut() const { return ClipboardXclip::pastes(environment()); }
    // xclip takes the clipboard with `text`; true once the clipboard says so (xclip may take it
    // after the process started here ended).
    bool xclipIn(X11Clipboard &clipboard, const QString &text) const
    {
        const qint64 before = clipboard.changeCount();
        return ClipboardXclip::copies(environment(), text)
            && QTest::qWaitFor([&] { return clipboard.changeCount() > before; }, 30'000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
            QSKIP("CLIPBOARD X11 TEST SKIPPED: xclip is not installed");
        m_x = std::make_unique<PrivateXServer>();
        if (!m_x->isRunning())
            QSKIP("CLIPBOARD X11 TEST SKIPPED: no Xvfb");
        FakeBackend probe;
        if (!probe.isRunning())
            QSKIP("CLIPBOARD X11 TEST SKIPPED: the fake backend did not start (python3 with aiohttp)");
    }
    void cleanupTestCase() { m_x.reset(); }

    void aLibraryCopyIsVelorsOwn()
    {
        ClipboardFixture f(true);
        X11Clipboard clipboard(m_x->display());
        QVERIFY(clipboard.isAvailable());
        FakeWorkspace workspace;
        ClipboardObserver observer(clipboard, workspace, *f.cloud);
        f.countSource = [&observer] { return observer.changeCount(); };
        ClipboardObserver::setShared(&observer);
        ClipboardCloud::setShared(f.cloud.get());
        observer.start();
        // The observer counts on above the count recorded with the grant.
        QVERIFY(observer.changeCount() > f.cloud->recordedChangeCount());

        // A record on the account.
        // Once xclip owns the clipboard, the clipboard tells the observer, which reads the copy (no
        // timer: the fake clock stands still).
        QVERIFY(xclipIn(clipboard, QStringLiteral("a record from earlier")));
        QVERIFY(QTest::qWaitFor([&] { return !f.clipboardRequests().isEmpty(); }, 30'000));
        QVERIFY(f.settled());
        {
            ClipboardLibraryModel library;
            library.appeared();
            QVERIFY(QTest::qWaitFor([&] { return library.itemCount() == 1 && !f.cloud->isSyncing(); }, 30'000));
            const qsizetype requests = f.clipboardRequests().size();
            // Someone else owns the clipboard now.
            QVERIFY(xclipIn(clipboard, QStringLiteral("something else")));
            QVERIFY(QTest::qWaitFor([&] { return f.clipboardRequests().size() > requests; }, 30'000));
            QVERIFY(f.settled());
            QCOMPARE(library.itemCount(), 2);

            library.copy(ClipboardCloud::sha256Hex(QStringLiteral("a record from earlier")));
            QCOMPARE(xclipOut(), QStringLiteral("a record from earlier"));
            const qsizetype afterCopy = f.clipboardRequests().size();
            // The notice of our own write came before the write returned: the observer's look runs.
            QCoreApplication::sendPostedEvents(&observer, QEvent::MetaCall);
            QVERIFY(f.cloud->loadPending(f.owner()).isEmpty());
            QCOMPARE(f.clipboardRequests().size(), afterCopy);
        }
        ClipboardCloud::setShared(nullptr);
        ClipboardObserver::setShared(nullptr);
    }
};

VELOR_TEST(ClipboardOnX11Test)
#include "ClipboardOnX11Test.moc"
