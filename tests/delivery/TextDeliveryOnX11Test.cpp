/*
 * Runs snapshots, pastes and selection probes against live programs and checks the outcome from
 * outside, asking the GTK host for its text and xclip for the clipboard. initTestCase brings up
 * the desktop, the host, the observer and the controller in that order, since each needs what came
 * before. The slots share all of them, so a slot that changes the host's behaviour or the front
 * window sets it back before it ends. Answers come from other processes at their own pace, which
 * is why many checks wait with a time limit.
 */
#include "delivery/ClipboardObserver.h"
#include "delivery/TextOutputController.h"

#include "fakes/FakeClipboardCloud.h"
#include "support/GtkTextHost.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"
#include "support/X11TextDesktop.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <memory>

using namespace TestHelpers;

using Host = GtkTextHost;

namespace {

// The varied pixels keep the PNG from shrinking to almost nothing, as one colour would, so that
// 600 x 600 gives a large transfer. qRgba keeps the low eight bits of each channel: at x = 40, x *
// 7 = 280 becomes 24.
QByteArray pngOf(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba(x * 7, y * 13, (x * y) & 0xFF, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// Delivery against the real thing: a private X server with a window manager and an accessibility
// bus, GTK hosts that own the clipboard and take pastes, xclip reading what Velor serves back.
class TextDeliveryOnX11Test : public QObject {
    Q_OBJECT

private:
    // Members are destroyed in reverse order, so the controller goes before the observer it points
    // to, and the observer before the cloud and the desktop it was built on.
    X11TextDesktop m_desktop;
    FakeClipboardCloud m_cloud;
    std::unique_ptr<ClipboardObserver> m_observer;
    std::unique_ptr<TextOutputController> m_controller;
    Host m_host;

    // Reads one target as a separate program would, through the X server, so it shows what is
    // really served and not what Velor believes it wrote.
    QByteArray xclip(const QString &target)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points xclip at the private server; the inherited DISPLAY could lead to the clipboard of
        // whoever runs the tests.
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_desktop.x->display()));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o"),
                                                QStringLiteral("-t"), target});
        // This blocks without running the thread's event loop, so contents owned by Velor have to
        // be served meanwhile. After 10 s whatever has arrived is returned, possibly nothing.
        process.waitForFinished(10'000);
        return process.readAllStandardOutput();
    }
    QStringList xclipTargets()
    {
        QStringList targets = QString::fromUtf8(xclip(QStringLiteral("TARGETS"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The meta targets describe the selection itself and are not saved contents, so they would
        // only disturb the comparison.
        for (const QString &meta : RecentCopy::metaTypes())
            targets.removeAll(meta);
        // The order of the owner's targets is lost here, so expected lists must be sorted as well,
        // with capitals before small letters.
        targets.sort();
        return targets;
    }
    // Waits (bounded) until a reading of the focused field shows `before` before the caret.
    bool readingShows(const QString &before)
    {
        const QDeadlineTimer deadline(TestHelpers::kSettleTimeoutMs);
        while (!deadline.hasExpired()) {
            // Each round takes a fresh capture, because the host's text reaches the accessibility
            // bus some time after the host has changed it. A delivery started earlier would work
            // from the old text.
            if (m_controller->captureContext().contextBefore == before)
                return true;
            QTest::qWait(20);
        }
        return false;
    }
    void userCopies(const QString &text)
    {
        // Read before the host takes the clipboard; read afterwards, it might already include the
        // change and the wait would never end well.
        const qint64 before = m_desktop.clipboard->changeCount();
        QVERIFY(m_host.own({{QStringLiteral("UTF8_STRING"), text.toUtf8()}, {QStringLiteral("text/plain"), text.toUtf8()}}));
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop.clipboard->changeCount() > before, TestHelpers::kSettleTimeoutMs);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase skips every slot of the class, so a machine without these tools
        // reports no failures.
        if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
            QSKIP("xclip is not installed");
        // start returns the reason it could not run, and an empty string on success.
        if (const QString reason = m_desktop.start(); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        QVERIFY(m_desktop.clipboard->isAvailable());

        // The host gets the environment of the private bus, so that its fields show up there for
        // the readings.
        if (!m_host.start(m_desktop.bus->environment()))
            QSKIP("the GTK host did not start (python3-gi and gir1.2-gtk-3.0 missing?)");
        // The window manager needs a moment to activate the window; the observer should start with
        // the host already in front.
        QCOMPARE(TestHelpers::waitForValue([&] { return m_desktop.workspace->frontmostProcessIdentifier(); }, std::optional<qint32>(m_host.pid)),
                 std::optional<qint32>(m_host.pid));
        m_cloud.active = true;
        m_observer = std::make_unique<ClipboardObserver>(*m_desktop.clipboard, *m_desktop.workspace, m_cloud);
        m_observer->start();

        TextOutputEnvironment env = m_desktop.deliveryEnvironment();
        // A plain pointer: the observer has to outlive the controller.
        env.clipboardObserver = m_observer.get();
        m_controller = std::make_unique<TextOutputController>(std::move(env));
    }

    void cleanupTestCase()
    {
        // The controller goes first because it holds a pointer to the observer.
        m_controller.reset();
        m_observer.reset();
        // Objects given to deleteLater are destroyed here, while the desktop they may use still
        // stands. Only then is the accessibility side taken down.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_desktop.accessibility.reset();
    }

    void snapshotAndRestore_data()
    {
        QTest::addColumn<ClipboardPairs>("owned");
        QTest::addColumn<QStringList>("restored");

        const QByteArray html = "<b>bold</b> text";
        QTest::newRow("text and html") << ClipboardPairs{{"UTF8_STRING", "bold text"}, {"text/html", html}}
                                       << QStringList{"UTF8_STRING", "text/html"};
        // Beside plain text an image is not saved; beside html alone it is (and INCR carries it).
        QTest::newRow("text, html and png") << ClipboardPairs{{"UTF8_STRING", "bold text"}, {"text/html", html}, {"image/png", pngOf(64, 64)}}
                                            << QStringList{"UTF8_STRING", "text/html"};
        // restored starts with the image because xclipTargets sorts the names.
        QTest::newRow("html and a large png") << ClipboardPairs{{"text/html", html}, {"image/png", pngOf(600, 600)}}
                                              << QStringList{"image/png", "text/html"};
    }
    void snapshotAndRestore()
    {
        QFETCH(ClipboardPairs, owned);
        QFETCH(QStringList, restored);
        const qint64 before = m_desktop.clipboard->changeCount();
        QVERIFY(m_host.own(owned));
        // One copy raises the count by exactly one. Without this wait the snapshot could take the
        // contents of the previous row.
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop.clipboard->changeCount(), before + 1, TestHelpers::kSettleTimeoutMs);

        const std::optional<PasteboardSnapshot> snapshot = PasteboardSnapshot::take(*m_desktop.clipboard, 5.0);
        QVERIFY(snapshot);
        const qint64 own = m_desktop.clipboard->write(RecentCopy::textPairs(QStringLiteral("Velor's text"), true));
        // The host's copy made it before + 1 and Velor's own write makes it + 2.
        QCOMPARE(own, before + 2); // known when the write returns
        // Proves that the host's contents are really gone, so the matches below can only come from
        // the restore.
        QCOMPARE(xclip(QStringLiteral("UTF8_STRING")), QByteArray("Velor's text"));
        TextOutputController::restorePasteboard(*m_desktop.clipboard, *snapshot, m_observer.get());

        QCOMPARE(xclipTargets(), restored);
        for (const auto &[type, data] : owned) {
            // Types left out of the snapshot have nothing to compare; for the others the bytes
            // must match, not just the names.
            if (restored.contains(type))
                QCOMPARE(xclip(type), data);
        }
    }

    void slowOwnerIsCutOff()
    {
        QVERIFY(m_host.own({{QStringLiteral("UTF8_STRING"), "quick"}, {QStringLiteral("text/html"), "<i>slow</i>"}}));
        // Tells the host to hold back its html for 6 s; the text still comes at once.
        QCOMPARE(m_host.command(QStringLiteral("slow text/html 6")), QStringLiteral("ok"));
        // Only the list of types is asked for here, which the delay does not touch. The snapshot
        // must not start before the new contents are visible.
        QVERIFY(TestHelpers::waitForAnswer([&] { return m_desktop.clipboard->types(1.0).value_or(QStringList()); },
                                           [](const QStringList &types) { return types.contains(QStringLiteral("text/html")); })
                    .contains(QStringLiteral("text/html")));
        LogCapture log;
        // The owner answers the html after 6 s: a limit of 3 s ends the snapshot there, with the text.
        const std::optional<PasteboardSnapshot> snapshot = PasteboardSnapshot::take(*m_desktop.clipboard, 3.0);
        QVERIFY(snapshot);
        // The item is partial but valid: the text read before the deadline stays and the html is
        // missing.
        QCOMPARE(snapshot->items.constFirst().dataByType, (ClipboardPairs{{"UTF8_STRING", "quick"}}));
        QVERIFY(log.contains(QStringLiteral("MAC-TEXT pasteboard snapshot over time on last item")));
        // The host is shared, so later slots would inherit the delay.
        QCOMPARE(m_host.command(QStringLiteral("slow text/html 0")), QStringLiteral("ok"));
    }

    void secretCopyIsNeverARecentCopy()
    {
        // Takes in changes left by earlier slots before the list is emptied, so that the captures
        // below belong to this copy.
        m_observer->poll();
        m_cloud.captures.clear();
        QVERIFY(m_host.own({{QStringLiteral("UTF8_STRING"), "hunter2"}, {QStringLiteral("x-kde-passwordManagerHint"), "secret"}}));
        QTRY_VERIFY_WITH_TIMEOUT(m_observer->change() && !m_observer->change()->byVelor, TestHelpers::kSettleTimeoutMs);
        QCOMPARE(m_observer->recentCopyText(ResultDestinations::Caret::unknown, m_host.pid), std::nullopt);
        QVERIFY(!m_cloud.captured().contains(QStringLiteral("hunter2")));
        // The library hears of the marked copy, without its text.
        QVERIFY(!m_cloud.captures.isEmpty());
        QVERIFY(m_cloud.captures.constLast().markedSecret);
        QVERIFY(m_cloud.captures.constLast().text.isEmpty());
        // An ordinary copy of the same host is one.
        userCopies(QStringLiteral("copied words"));
        // The same call now gives a text, which shows that the marker, not the host or the caret,
        // kept the first copy back.
        QCOMPARE(m_observer->recentCopyText(ResultDestinations::Caret::unknown, m_host.pid), std::optional<QString>("copied words"));
    }

    void deliveryLandsAtTheCaret()
    {
        userCopies(QStringLiteral("the user's copy"));
        // The 6 and 6 put the caret behind the six characters of "Hello " with nothing selected.
        QVERIFY(m_host.prepare(QStringLiteral("entry"), QStringLiteral("Hello "), 6, 6));
        // The capture passed to deliver must already show this text, or the paste would be judged
        // against an outdated field.
        QVERIFY(readingShows(QStringLiteral("Hello ")));
        LogCapture log;
        int missed = 0;
        DeliveryOptions options;
        options.respectsCaret = true;
        options.onInsertionMissed = [&missed] { ++missed; };
        QCOMPARE(m_controller->deliver(QStringLiteral("wörld 🎉"), m_controller->captureContext(), options), TextDeliveryResult::inserted);
        QCOMPARE(TestHelpers::waitForValue([&] { return m_host.text(QStringLiteral("entry")); }, QStringLiteral("Hello wörld 🎉")),
                 QStringLiteral("Hello wörld 🎉"));
        // The paste borrows the clipboard, and the user's copy comes back only after a delay,
        // hence the wait.
        QCOMPARE(TestHelpers::waitForValue([&] { return xclip(QStringLiteral("UTF8_STRING")); }, QByteArray("the user's copy")),
                 QByteArray("the user's copy"));
        // The check of the insertion ends later than deliver. Looking at missed before the verdict
        // would pass too early.
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("verdict=found")), TestHelpers::kSettleTimeoutMs);
        QCOMPARE(missed, 0);
    }

    void ignoredPasteIsMissed()
    {
        userCopies(QStringLiteral("the user's copy"));
        QVERIFY(m_host.prepare(QStringLiteral("entry"), QStringLiteral("Nothing "), 8, 8));
        QVERIFY(readingShows(QStringLiteral("Nothing ")));
        // The host receives the paste but does nothing with it, so the field never changes.
        QCOMPARE(m_host.command(QStringLiteral("ignore-paste 1")), QStringLiteral("ok"));
        LogCapture log;
        int missed = 0;
        DeliveryOptions options;
        options.respectsCaret = true;
        options.onInsertionMissed = [&missed] { ++missed; };
        // The result is not compared, since whether the text arrived is settled only by the later
        // checks, which report through the callback.
        m_controller->deliver(QStringLiteral("lost words"), m_controller->captureContext(), options);
        QTRY_COMPARE_WITH_TIMEOUT(missed, 1, TestHelpers::kSettleTimeoutMs);
        // The field is looked at three times before the paste is given up as missed.
        QCOMPARE(log.tagged(QStringLiteral("MAC-TEXT insertion check #")).size(), 3);
        QCOMPARE(m_host.command(QStringLiteral("ignore-paste 0")), QStringLiteral("ok"));
        // Past the restore delay the text is still there for the user to paste by hand.
        QTest::qWait(1500);
        QCOMPARE(xclip(QStringLiteral("UTF8_STRING")), QByteArray("lost words"));
        // Still one after the wait: the callback must not fire a second time.
        QCOMPARE(missed, 1);
        QCOMPARE(m_host.text(QStringLiteral("entry")), QStringLiteral("Nothing "));
    }

    void wholeFieldReplace()
    {
        QVERIFY(m_host.prepare(QStringLiteral("entry"), QStringLiteral("draft text"), 10, 10));
        QVERIFY(readingShows(QStringLiteral("draft text")));
        const TextContext context = m_controller->snapshot();
        // The second argument is the text the field is expected to hold. It matches here, so the
        // whole field is replaced.
        QCOMPARE(m_controller->replaceWholeField(QStringLiteral("Final text."), QStringLiteral("draft text"), context, {}, {}),
                 WholeFieldReplaceOutcome::inserted);
        QCOMPARE(TestHelpers::waitForValue([&] { return m_host.text(QStringLiteral("entry")); }, QStringLiteral("Final text.")),
                 QStringLiteral("Final text."));

        // Waits until the new text can be read, so that the second snapshot does not hold the
        // draft.
        QVERIFY(readingShows(QStringLiteral("Final text.")));
        const TextContext later = m_controller->snapshot();
        // A real key press after the snapshot, as if the user had gone on typing.
        QVERIFY(m_desktop.x->xdotool({QStringLiteral("type"), QStringLiteral("!")}));
        QCOMPARE(TestHelpers::waitForValue([&] { return m_host.text(QStringLiteral("entry")); }, QStringLiteral("Final text.!")),
                 QStringLiteral("Final text.!"));
        // The field now reads "Final text.!" and no longer the expected "Final text.", so the
        // replacement is refused and the user's typing is not overwritten.
        QCOMPARE(m_controller->replaceWholeField(QStringLiteral("Other."), QStringLiteral("Final text."), later, {}, {}),
                 WholeFieldReplaceOutcome::originalChanged);
    }

    // A host that hides its fields from the accessibility bus: its selection comes through a copy.
    void probeOfAHostWithoutAccessibility()
    {
        // Put on the clipboard first so that the end of the slot can show that the probe gave it
        // back.
        userCopies(QStringLiteral("the user's copy"));
        QProcessEnvironment environment = m_desktop.bus->environment();
        // This variable keeps GTK from connecting to the accessibility bus, and without the
        // address below the host is not pointed at the private one either.
        environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
        Host hidden;
        QVERIFY(hidden.start(environment, {QStringLiteral("velor-hidden-host")}));
        // Registers the name the host was started with; isOpaqueSelectionHost has to recognise it
        // further down.
        TextOutputController::addOpaqueSelectionHost(QStringLiteral("velor-hidden-host"));
        // Positions 4 to 12 of "abc selected def" cover the word "selected".
        QVERIFY(hidden.prepare(QStringLiteral("entry"), QStringLiteral("abc selected def"), 4, 12));
        QCOMPARE(TestHelpers::waitForValue([&] { return m_desktop.workspace->frontmostProcessIdentifier(); }, std::optional<qint32>(hidden.pid)),
                 std::optional<qint32>(hidden.pid));
        // The event is sent by hand so that the observer takes note of the new front process now.
        Q_EMIT m_desktop.events.didActivateApplication();
        QCOMPARE(m_observer->frontmostPID(), std::optional<qint32>(hidden.pid));

        const TextContext context = m_controller->captureContext();
        QCOMPARE(context.caret, ResultDestinations::Caret::unknown);
        QVERIFY(!context.focusedElement);
        // The host is not hanging, it simply offers no element, and the two cases must stay apart.
        QVERIFY(!context.focusUnresponsive);
        const std::optional<RunningApplication> app = m_desktop.workspace->runningApplication(hidden.pid);
        QVERIFY(app);
        QVERIFY2(TextOutputController::isOpaqueSelectionHost(*app), qPrintable(app->identifier()));
        std::optional<QCoro::Task<std::optional<QString>>> probe = m_controller->followUpHostFocus(context);
        // No task would mean that this context is not one to probe.
        QVERIFY(probe);
        // The task sends a copy to the host and reads the result, so it has to run to its end
        // before the clipboard is checked.
        QCOMPARE(runTask(std::move(*probe)), std::optional<QString>("selected"));
        QCOMPARE(xclip(QStringLiteral("UTF8_STRING")), QByteArray("the user's copy"));
        // The synthetic copy was ours: not the user's recent copy, not for the clipboard library.
        QVERIFY(!m_cloud.captured().contains(QStringLiteral("selected")));
        QCOMPARE(m_observer->recentCopyText(ResultDestinations::Caret::unknown, hidden.pid), std::nullopt);
        // Brings the shared host back to the front, and the event further down tells the observer,
        // so that a later slot does not find the hidden host there.
        QCOMPARE(m_host.command(QStringLiteral("focus entry")), QStringLiteral("ok"));
        QCOMPARE(TestHelpers::waitForValue([&] { return m_desktop.workspace->frontmostProcessIdentifier(); }, std::optional<qint32>(m_host.pid)),
                 std::optional<qint32>(m_host.pid));
        Q_EMIT m_desktop.events.didActivateApplication();
    }
};

VELOR_TEST(TextDeliveryOnX11Test)
#include "TextDeliveryOnX11Test.moc"
