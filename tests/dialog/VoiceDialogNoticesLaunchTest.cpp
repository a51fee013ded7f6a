// What a screen reader hears of the voice dialog while the user works in another window: the real
// `velor` program (tests/dialog LaunchedDialog) with the GTK window in front, the fake backend
// playing the voice server, and a listener of the accessibility bus as a screen reader has it
// (no screen reader needed). Each notice is its own short text, however long the transcript grows;
// what the assistant shows takes no focus there, and waits with its control for the user to come
// to the dialog; hanging up tells nothing more.

#include "core/Json.h"
#include "dialog/LaunchedDialog.h"
#include "support/AccessibilityEvents.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QtTest>

#include <algorithm>
#include <string>

namespace {

constexpr quint32 kNotification = LaunchedVelor::kNotification;
const QString kDialogName = LaunchedDialog::kDialogName;

} // namespace

class VoiceDialogNoticesLaunchTest : public QObject {
    Q_OBJECT

    LaunchedDialog m_dialog;

private Q_SLOTS:
    void initTestCase()
    {
        VELOR_START_LAUNCHED_DIALOG(m_dialog);
    }

    void cleanupTestCase() { m_dialog.stop(); }
    // A test that failed halfway leaves no dialog open for the next one.
    void cleanup() { QVERIFY(m_dialog.closeLeftOpen()); }

    // Three turns while the user works in the GTK window. Every notice a reader hears is its own
    // short text: neither the notification nor anything around it up to the window holds a line
    // of the transcript but its own, and a turn's notices are no longer than its new lines and the
    // phases it went through, however long the transcript grows. The same toast again while it
    // shows is told once, and no notice stays behind in the window once spoken. The program
    // reports no focus all along, and the GTK window stays the active one.
    void noticesAreHeardAsTheirOwnShortText()
    {
        AccessibilityEvents events(m_dialog.velor->accessibilityBusAddress());
        QVERIFY(events.listen());
        QCOMPARE(m_dialog.host->command(QStringLiteral("set view \"\"")), QStringLiteral("ok"));
        QCOMPARE(m_dialog.host->command(QStringLiteral("focus view")), QStringLiteral("ok"));
        QVERIFY(m_dialog.hostActive());

        const QList<QStringList> turns = {{QStringLiteral("现在几点了"), QStringLiteral("下午三点。")},
                                          {QStringLiteral("明天天气怎么样"), QStringLiteral("明天晴，适合出门。")},
                                          {QStringLiteral("帮我发出去"), QStringLiteral("好的，这就发送。")}};
        const QString toast = QStringLiteral("已请求发送，请确认目标应用");
        const QString last = QStringLiteral("发好了");
        Json::Value steps = Json::Value::array();
        steps.push_back({{"afterClientText", 1}, {"json", {{"type", "hello"}, {"session_id", "s5"}}}});
        steps.push_back({{"afterClientText", 2}});
        for (qsizetype i = 0; i < turns.size(); ++i) {
            const std::string gate = "turn-" + std::to_string(i);
            steps.push_back({{"hold", gate}, {"json", {{"type", "stt"}, {"text", turns[i][0].toStdString()}}}});
            steps.push_back({{"json", {{"type", "tts"}, {"state", "start"}}}});
            steps.push_back({{"json", {{"type", "tts"}, {"state", "sentence_start"}, {"text", turns[i][1].toStdString()}}}});
            steps.push_back({{"json", {{"type", "tts"}, {"state", "stop"}}}});
        }
        // The last turn sends twice (the same toast while it shows), then says one more line.
        for (int i = 0; i < 2; ++i)
            steps.push_back({{"json", {{"type", "action"}, {"action", {{"kind", "send"}}}}}});
        steps.push_back({{"json", {{"type", "action"}, {"action", {{"kind", "text"}, {"text", last.toStdString()}}}}}});
        QVERIFY2(m_dialog.openOverTheHost(steps), m_dialog.output().constData());
        const std::optional<LaunchedVelor::Shown> window = m_dialog.dialogWindow();
        QVERIFY2(window, qPrintable(m_dialog.velor->lastScreen()));
        const QString velor = window->service;

        // The dialog listens (told before the first turn).
        QVERIFY2(events.notification(0, velor, QStringLiteral("在听…")), qPrintable(events.describe()));
        const qsizetype start = events.count();
        const QStringList phases = {QStringLiteral("思考中…"), QStringLiteral("回复中…"), QStringLiteral("在听…")};
        const qsizetype phasePhrase = phases.join(QString()).size();
        QStringList transcript;
        for (qsizetype i = 0; i < turns.size(); ++i) {
            const bool sends = i == turns.size() - 1;
            const qsizetype mark = events.count();
            m_dialog.velor->backend().release(QStringLiteral("turn-%1").arg(i));
            QVERIFY2(events.notification(mark, velor, QStringLiteral("在听…")), qPrintable(events.describe()));
            if (sends)
                QVERIFY2(events.notification(mark, velor, last), qPrintable(events.describe()));
            QStringList lines = turns[i];
            if (sends)
                lines << toast << last;
            transcript << turns[i];
            qsizetype heard = 0;
            int toasts = 0;
            QStringList notices;
            for (const AccessibilityEvents::Event &event : events.since(mark)) {
                if (event.sender != velor || event.role != kNotification || event.state != QLatin1String("showing") || event.detail != 1)
                    continue;
                const QString text = event.heard();
                for (const QString &line : transcript)
                    QVERIFY2(line == event.name || !text.contains(line), qPrintable(QStringLiteral("\"%1\" in \"%2\"").arg(line, text)));
                heard += text.size();
                notices << text;
                toasts += event.name == toast ? 1 : 0;
            }
            const qsizetype told = lines.join(QString()).size();
            QVERIFY2(heard <= told + phasePhrase,
                     qPrintable(QStringLiteral("turn %1: %2 heard, %3 said: ").arg(i).arg(heard).arg(told) + notices.join(QStringLiteral(" | "))));
            QCOMPARE(toasts, sends ? 1 : 0);
        }
        QVERIFY2(QTest::qWaitFor([this] { return m_dialog.host->command(QStringLiteral("text view")) == QLatin1String("ok \"\\n\\n\""); }, LaunchedVelor::kTimeoutMs),
                 qPrintable(m_dialog.host->command(QStringLiteral("text view"))));
        // Spoken notices leave the window.
        using Shown = LaunchedVelor::Shown;
        QVERIFY2(m_dialog.velor->waitForScreen([&](const QList<Shown> &elements) {
                     return std::none_of(elements.begin(), elements.end(), [&](const Shown &element) {
                         return element.service == velor && element.role == kNotification;
                     });
                 }),
                 qPrintable(m_dialog.velor->lastScreen()));
        QVERIFY2(LaunchedDialog::noFocusFrom(events, start, velor), qPrintable(events.describe()));
        QCOMPARE(m_dialog.activePid(), qint64(m_dialog.host->pid));

        const qsizetype beforeClose = m_dialog.velor->output().size();
        QVERIFY(m_dialog.velor->pressVoiceDialogShortcut());
        QVERIFY2(m_dialog.velor->waitForOutputAfter(beforeClose, "window: closed"), m_dialog.output().constData());
        QVERIFY(QTest::qWaitFor([this] { return m_dialog.lastConnection()["ended"] == true; }, 30'000));
    }

    // A card, "preparing phrasings" and the phrasings arriving while the user works in the GTK
    // window are told, each as its own text alone, and take nothing from it: the program reports
    // no focus and the GTK window stays active. Coming to the dialog with Alt+Tab, the reader is
    // told the window (named for the dialog, the only container named so) and the control the
    // overlay chose. Hanging up with Escape, muted, tells nothing more: no notification, empty or
    // not, no change of a check box, no focus without a name.
    void overlaysArrivingWhileAwayWaitForTheUser()
    {
        AccessibilityEvents events(m_dialog.velor->accessibilityBusAddress());
        QVERIFY(events.listen());
        QCOMPARE(m_dialog.host->command(QStringLiteral("focus view")), QStringLiteral("ok"));
        QVERIFY(m_dialog.hostActive());

        // Each arrival is followed by a line of the assistant's: whatever the arrival made the
        // program send has reached the bus before that line's notice.
        const auto arrival = [](const char *gate, Json::Value action, const char *after) {
            Json::Value both = Json::Value::array();
            both.push_back({{"hold", gate}, {"json", {{"type", "action"}, {"action", std::move(action)}}}});
            both.push_back({{"json", {{"type", "action"}, {"action", {{"kind", "text"}, {"text", after}}}}}});
            return both;
        };
        Json::Value steps = Json::Value::array();
        steps.push_back({{"afterClientText", 1}, {"json", {{"type", "hello"}, {"session_id", "s6"}}}});
        steps.push_back({{"afterClientText", 2}});
        const Json::Value options = {"正式\t感谢各位本周的付出。", "轻松\t这周辛苦啦，谢谢大家！"};
        for (const Json::Value &both : {arrival("card", {{"kind", "copyBlock"}, {"text", "会议号：8812 3345"}}, "卡片来了"),
                                        arrival("pending", {{"kind", "optionsPending"}}, "我想想"),
                                        arrival("phrasings", {{"kind", "options"}, {"options", options}}, "选一个吧")}) {
            for (const Json::Value &step : both)
                steps.push_back(step);
        }
        QVERIFY2(m_dialog.openOverTheHost(steps), m_dialog.output().constData());
        const std::optional<LaunchedVelor::Shown> window = m_dialog.dialogWindow();
        QVERIFY2(window, qPrintable(m_dialog.velor->lastScreen()));
        const QString velor = window->service;

        // Released while the GTK window is active: told alone, and nothing is focused. What went
        // wrong, empty when nothing did.
        const auto arrivesAway = [&](const char *gate, const QString &told, const char *after) {
            const qsizetype mark = events.count();
            m_dialog.velor->backend().release(QString::fromLatin1(gate));
            const std::optional<AccessibilityEvents::Event> notice = events.notification(mark, velor, told);
            QString wrong;
            if (!notice)
                wrong = QStringLiteral("not told");
            else if (notice->heard() != told)
                wrong = QStringLiteral("told with ") + notice->heard();
            else if (!events.notification(mark, velor, QString::fromUtf8(after)))
                wrong = QStringLiteral("the line after it not told");
            else if (!LaunchedDialog::noFocusFrom(events, mark, velor))
                wrong = QStringLiteral("a focus reported");
            else if (m_dialog.activePid() != qint64(m_dialog.host->pid))
                wrong = QStringLiteral("the GTK window no longer active");
            return wrong.isEmpty() ? wrong : wrong + QLatin1Char('\n') + events.describe(mark);
        };
        // Alt+Tab: the window, named for the dialog, is active, and the control is focused inside
        // no other container of that name.
        const auto comeTo = [&](const QString &control) {
            const qsizetype mark = events.count();
            if (!m_dialog.key("alt+Tab"))
                return QStringLiteral("no key");
            const std::optional<AccessibilityEvents::Event> focus = events.waitFor(mark, [&](const AccessibilityEvents::Event &e) {
                return e.sender == velor && e.state == QLatin1String("focused") && e.detail == 1;
            });
            const bool named = focus && focus->name == control && focus->windowActive && focus->windowName == kDialogName
                               && std::none_of(focus->around.begin(), focus->around.end(), [](const AccessibilityEvents::Around &element) {
                                      return element.name == kDialogName || element.role == LaunchedVelor::kDialog;
                                  });
            return named ? QString() : events.describe(mark);
        };
        // Back to the GTK window, once the dialog has let go of the focus (Qt waits a moment for
        // a focus coming back before it tells the window it is no longer active).
        const auto backToTheHost = [&] {
            const qsizetype mark = events.count();
            return m_dialog.key("alt+Tab") && m_dialog.hostActive() && events.waitFor(mark, [&](const AccessibilityEvents::Event &e) {
                return e.sender == velor && e.state == QLatin1String("active") && e.detail == 0 && e.name == kDialogName;
            });
        };

        QString wrong = arrivesAway("card", QStringLiteral("卡片：会议号：8812 3345。在 Lumaro 窗口中按 Tab 到卡片的按钮，按 Esc 关闭。"), "卡片来了");
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        wrong = comeTo(QStringLiteral("复制"));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        qsizetype mark = events.count();
        QVERIFY(m_dialog.key("Escape"));
        QVERIFY2(events.nextFocus(mark, velor) == QStringLiteral("静音"), qPrintable(events.describe()));
        QVERIFY(backToTheHost());

        wrong = arrivesAway("pending", QStringLiteral("正在准备几个说法…"), "我想想");
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        const QString phrasings = QStringLiteral("可选的说法：感谢各位本周的付出。\n这周辛苦啦，谢谢大家！。在 Lumaro 窗口中按 Tab 逐个选择，按 Esc 收起。");
        wrong = arrivesAway("phrasings", phrasings, "选一个吧");
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        wrong = comeTo(QStringLiteral("感谢各位本周的付出。"));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        mark = events.count();
        QVERIFY(m_dialog.key("Escape"));
        QVERIFY2(events.nextFocus(mark, velor) == QStringLiteral("静音"), qPrintable(events.describe()));

        // Muted, then hung up with Escape.
        mark = events.count();
        QVERIFY(m_dialog.key("space"));
        QVERIFY2(events.waitFor(mark, [&](const AccessibilityEvents::Event &e) {
                     return e.sender == velor && e.state == QLatin1String("checked") && e.detail == 1 && e.name == QStringLiteral("静音");
                 }),
                 qPrintable(events.describe()));
        const qsizetype beforeHangUp = m_dialog.velor->output().size();
        mark = events.count();
        QVERIFY(m_dialog.key("Escape"));
        QVERIFY2(m_dialog.velor->waitForOutputAfter(beforeHangUp, "window: closed"), m_dialog.output().constData());
        QVERIFY(QTest::qWaitFor([this] { return m_dialog.lastConnection()["ended"] == true; }, 30'000));
        QCOMPARE(m_dialog.lastConnection()["closeCode"].get<int>(), 1000);
        // The GTK window has the focus back: whatever the hang-up told has arrived by then.
        QVERIFY(m_dialog.hostActive());
        QVERIFY2(events.waitFor(mark, [&](const AccessibilityEvents::Event &e) {
                     return e.sender != velor && e.state == QLatin1String("focused") && e.detail == 1;
                 }),
                 qPrintable(events.describe()));
        for (const AccessibilityEvents::Event &event : events.since(mark)) {
            if (event.sender != velor)
                continue;
            QVERIFY2(!(event.role == kNotification && event.state == QLatin1String("showing") && event.detail == 1), qPrintable(events.describe()));
            QVERIFY2(event.state != QLatin1String("checked"), qPrintable(events.describe()));
            QVERIFY2(!event.isFocus() || !event.name.isEmpty(), qPrintable(events.describe()));
        }
    }
};

VELOR_TEST(VoiceDialogNoticesLaunchTest)

#include "VoiceDialogNoticesLaunchTest.moc"
