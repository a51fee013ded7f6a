// A question asked over a host that keeps its fields off the accessibility bus: a GTK window of the
// messenger's window class, started without the bridge, on a private X server. The real text
// delivery copies the host's selection through the X11 clipboard (a synthetic Ctrl+C) while the
// user speaks, and the selection goes with the question.

#include "SessionFixture.h"

#include "delivery/MacTextOutputController.h"
#include "platform/accessibility/linux/AtspiAccessibility.h"
#include "platform/clipboard/linux/X11Clipboard.h"
#include "platform/keyboard/linux/X11KeySender.h"
#include "platform/windows/linux/X11Workspace.h"
#include "shortcuts/MacSharedInputState.h"

#include "support/GtkTextHost.h"
#include "support/PrivateAtspiBus.h"
#include "support/PrivateXServer.h"
#include "support/TestRegistry.h"

#include <QtTest>

#include <memory>

using Phase = MacVoiceSessionState::Phase;

class AskSelectionProbeOnX11Test : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PrivateXServer> m_x;
    std::unique_ptr<PrivateAtspiBus> m_bus;
    FakeSessionEvents m_events;
    std::unique_ptr<X11Workspace> m_workspace;
    std::unique_ptr<AtspiAccessibility> m_ax;
    std::unique_ptr<X11Clipboard> m_clipboard;
    std::unique_ptr<X11KeySender> m_keys;
    MacSharedInputState m_input;
    GtkTextHost m_host;

    [[nodiscard]] std::shared_ptr<MacTextOutputController> textOutput()
    {
        MacTextOutputEnvironment env;
        env.accessibility = m_ax.get();
        env.workspace = m_workspace.get();
        env.inputState = &m_input;
        env.keySender = m_keys.get();
        env.mouseDownCount = [] { return quint64(0); };
        env.recognitionKey = [] { return std::optional<QString>(); };
        env.cursorContext = [] { return std::optional<RemoteCursorContextConfig>(); };
        env.clipboard = m_clipboard.get();
        env.modifiersHeld = [keys = m_keys.get()] { return keys->modifiersHeld(); };
        // A host on a loaded machine may take its time to hand over the user's clipboard.
        env.snapshotTimeLimit = 5.0;
        return std::make_shared<MacTextOutputController>(std::move(env));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_x = std::make_unique<PrivateXServer>(true);
        if (!m_x->isRunning())
            QSKIP("no Xvfb: the copy probe needs a display");
        m_bus = std::make_unique<PrivateAtspiBus>(m_x->display());
        if (!m_bus->isRunning())
            QSKIP("no at-spi-bus-launcher: the copy probe needs an accessibility bus to find nothing on");
        qputenv("AT_SPI_BUS_ADDRESS", m_bus->address().toUtf8());
        m_workspace = std::make_unique<X11Workspace>(m_events, m_x->display());
        X11Workspace *workspace = m_workspace.get();
        m_ax = std::make_unique<AtspiAccessibility>([workspace] { return workspace->frontmostProcessIdentifier(); });
        m_clipboard = std::make_unique<X11Clipboard>(m_x->display());
        QVERIFY(m_clipboard->isAvailable());
        m_keys = std::make_unique<X11KeySender>(m_x->display());

        QProcessEnvironment hidden = m_bus->environment();
        hidden.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        hidden.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
        if (!m_host.start(hidden, {QStringLiteral("wechat")}))
            QSKIP("the GTK host did not start (python3-gi and gir1.2-gtk-3.0 missing?)");
        QCOMPARE(TestHelpers::waitForValue([&] { return m_workspace->frontmostProcessIdentifier(); }, std::optional<qint32>(m_host.pid)),
                 std::optional<qint32>(m_host.pid));
    }

    void cleanupTestCase() { m_ax.reset(); }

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

        SessionFixture f(true);
        // The answer goes to a card: the host's field is left alone.
        f.backend->respond(QStringLiteral("POST"), QStringLiteral("/ask"),
                           {{"events", Json::Value::array({Json::Value{{"event", "transcription"},
                                                                       {"data", {{"text", "这是什么"}, {"presentInHud", true}}}},
                                                           Json::Value{{"event", "answer"}, {"data", {{"text", "一个词"}}}}})}});
        const qint64 before = m_clipboard->changeCount();
        QVERIFY(m_host.own({{QStringLiteral("UTF8_STRING"), QByteArray("the user's copy")}}));
        const qint64 owned = TestHelpers::waitForAnswer([&] { return m_clipboard->changeCount(); },
                                                        [&](qint64 count) { return count > before; });
        QVERIFY(owned > before);
        QVERIFY(m_host.prepare(QStringLiteral("entry"), QStringLiteral("abc selected def"), start, end));
        f.realText = textOutput();
        f.make();

        f.startDictation(MacShortcutAction::ask);
        QVERIFY(f.controller->state().isRecording(MacShortcutAction::ask));
        if (!selected.isEmpty()) {
            // The host answers the copy in real time; the probe looks again after its next pause.
            QVERIFY(f.waitFor([&] { return m_clipboard->changeCount() > owned; }, TestHelpers::kSettleTimeoutMs));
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
