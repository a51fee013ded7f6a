// A question asked over a host that keeps its fields off the accessibility bus: a GTK window of the
// messenger's window class, started without the bridge, on a private X server. The real text
// delivery copies the host's selection through the X11 clipboard (a synthetic Ctrl+C) while the
// user speaks, and the selection goes with the question.

#include "SessionFixture.h"

#include "support/GtkTextHost.h"
#include "support/TestRegistry.h"
#include "support/X11TextDesktop.h"

#include <QtTest>

using Phase = VoiceSessionState::Phase;

class AskSelectionProbeOnX11Test : public QObject {
    Q_OBJECT

private:
    X11TextDesktop m_desktop;
    GtkTextHost m_host;

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString reason = m_desktop.start(); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        QVERIFY(m_desktop.clipboard->isAvailable());
        QProcessEnvironment hidden = m_desktop.bus->environment();
        hidden.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        hidden.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
        if (!m_host.start(hidden, {QStringLiteral("wechat")}))
            QSKIP("the GTK host did not start (python3-gi and gir1.2-gtk-3.0 missing?)");
        QCOMPARE(TestHelpers::waitForValue([&] { return m_desktop.workspace->frontmostProcessIdentifier(); },
                                           std::optional<qint32>(m_host.pid)),
                 std::optional<qint32>(m_host.pid));
    }

    void cleanupTestCase() { m_desktop.accessibility.reset(); }

    void selectionGoesWithTheQuestion_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("selected"); // empty: nothing selected, none sent
        QTest::newRow("a selection") << 4 << 12 << QStringLiteral("selected");
        QTest::newRow("only the caret") << 4 << 4 << QString();
    }
    void selectionGoesWithTheQuestion()
    {
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QString, selected);
        X11Clipboard &clipboard = *m_desktop.clipboard;

        SessionFixture f(true);
        // The answer goes to a card: the host's field is left alone.
        f.backend->respond(QStringLiteral("POST"), QStringLiteral("/ask"),
                           {{"events", Json::Value::array({Json::Value{{"event", "transcription"},
                                                                       {"data", {{"text", "这是什么"}, {"presentInHud", true}}}},
                                                           Json::Value{{"event", "answer"}, {"data", {{"text", "一个词"}}}}})}});
        const qint64 before = clipboard.changeCount();
        QVERIFY(m_host.own({{QStringLiteral("UTF8_STRING"), QByteArray("the user's copy")}}));
        const qint64 owned = TestHelpers::waitForAnswer([&] { return clipboard.changeCount(); },
                                                        [&](qint64 count) { return count > before; });
        QVERIFY(owned > before);
        QVERIFY(m_host.prepare(QStringLiteral("entry"), QStringLiteral("abc selected def"), start, end));
        f.realText = std::make_shared<TextOutputController>(m_desktop.deliveryEnvironment());
        f.make();

        f.startDictation(ShortcutAction::ask);
        QVERIFY(f.controller->state().isRecording(ShortcutAction::ask));
        if (!selected.isEmpty()) {
            // The host answers the copy in real time; the probe looks again after its next pause.
            QVERIFY(f.waitFor([&] { return clipboard.changeCount() > owned; }, TestHelpers::kSettleTimeoutMs));
        }
        const QString outcome = selected.isEmpty() ? QStringLiteral("MAC-TEXT opaque selection probe: no selection")
                                                   : QStringLiteral("MAC-TEXT opaque selection probe: selection");
        QVERIFY2(f.waitFor([&] { return f.logs.contains(outcome); }, 15000, true), qPrintable(f.logs.messages().join('\n')));

        f.finishRound();
        QVERIFY(f.waitFor([&] { return f.controller->state().phase == Phase::idle && !f.controller->hasProcessingTask(); }, 30000,
                          true));
        const QList<FakeBackend::Request> asks = f.requestsTo(QStringLiteral("/ask"));
        QCOMPARE(asks.size(), 1);
        const std::optional<Json::Value> context = Json::parse(asks.first().part(QStringLiteral("context"))->content);
        QVERIFY(context);
        QCOMPARE(Json::optional<QString>(*context, "selectedText"),
                 selected.isEmpty() ? std::optional<QString>() : std::optional<QString>(selected));
    }
};

VELOR_TEST(AskSelectionProbeOnX11Test)
#include "AskSelectionProbeOnX11Test.moc"
