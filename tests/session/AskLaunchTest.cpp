// Questions and translations as a user makes them: the real `velor` program (tests/support
// LaunchedVelor) signed in, the test PulseAudio's velor_pipe as its microphone speaking, the keys
// held with xdotool over a GTK window's focused entry. Right Ctrl+Space asks and the answer lands at
// the caret; Right Ctrl+Shift translates what is said, or, over a selection, translates the
// selection in place without recording. The asks carry the saved context of the user's last launch
// (phrases, knowledge), an event of an Evolution Data Server calendar on the program's session bus
// and the place a scripted GeoClue on its system bus gives.

#include "context/AskEnvironment.h"
#include "context/ContextStore.h"
#include "platform/preferences/Preferences.h"
#include "settings/SettingsKeys.h"

#include "core/Json.h"
#include "support/EdsCalendarPeer.h"
#include "support/GtkTextHost.h"
#include "support/LaunchedVelor.h"
#include "support/PrivateDBus.h"
#include "support/PulseTestAudio.h"
#include "support/TestRegistry.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

using namespace PulseTestAudio;

namespace {

Json::Value events(std::initializer_list<std::pair<const char *, Json::Value>> list)
{
    Json::Value array = Json::Value::array();
    for (const auto &[name, data] : list)
        array.push_back({{"event", name}, {"data", data}});
    return array;
}

// Evolution Data Server's registry and calendar factory on `bus`, with folders of their own under
// `home`; true once both names are owned there.
bool startCalendarServer(const QString &bus, const QString &home, std::vector<std::unique_ptr<QProcess>> &daemons)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
    for (const auto &[variable, folder] : {std::pair{"XDG_RUNTIME_DIR", "runtime"}, std::pair{"XDG_DATA_HOME", "data"},
                                           std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_CACHE_HOME", "cache"}}) {
        const QString path = home + QLatin1Char('/') + QLatin1String(folder);
        QDir().mkpath(path);
        environment.insert(QLatin1String(variable), path);
    }
    QFile::setPermissions(home + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("GIO_USE_VFS"), QStringLiteral("local"));
    environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    // The factory opens the registry when it starts, and nothing activates it on this bus: the
    // registry owns its name before the factory is started.
    QDBusConnection connection = QDBusConnection::connectToBus(bus, QStringLiteral("ask-launch-calendar"));
    const auto cleanup = qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("ask-launch-calendar")); });
    const std::pair<const char *, QStringList> steps[] = {
        {"org.gnome.evolution.dataserver.Sources5", {QStringLiteral("/usr/libexec/evolution-source-registry")}},
        {"org.gnome.evolution.dataserver.Calendar8",
         {QStringLiteral("/usr/libexec/evolution-calendar-factory"), QStringLiteral("--keep-running")}},
    };
    for (const auto &step : steps) {
        const QString name = QLatin1String(step.first);
        const QStringList &command = step.second;
        const QString log = home + QLatin1Char('/') + QFileInfo(command.first()).fileName() + QStringLiteral(".log");
        auto daemon = std::make_unique<QProcess>();
        daemon->setProcessEnvironment(environment);
        daemon->setStandardOutputFile(log);
        daemon->setStandardErrorFile(log, QIODevice::Append);
        daemon->start(command.first(), command.mid(1));
        if (!daemon->waitForStarted(10'000))
            return false;
        QProcess &started = *daemon;
        daemons.push_back(std::move(daemon));
        const bool owned = QTest::qWaitFor(
            [&] {
                return connection.interface()->isServiceRegistered(name) || started.state() == QProcess::NotRunning;
            },
            60'000);
        if (!owned || started.state() == QProcess::NotRunning) {
            QFile text(log);
            const QByteArray said = text.open(QIODevice::ReadOnly) ? text.readAll() : QByteArray();
            qWarning().noquote() << name << (started.state() == QProcess::NotRunning ? "ended" : "not owned") << "after"
                                 << command.first() << "said:" << said;
            return false;
        }
    }
    return true;
}

} // namespace

class AskLaunchTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<LaunchedVelor> m_velor;
    std::unique_ptr<GtkTextHost> m_host;
    std::unique_ptr<PipeFeeder> m_feeder;
    QTemporaryDir m_work;
    QTemporaryDir m_temp;
    std::vector<std::int16_t> m_speech;
    // The program's system bus with a scripted GeoClue, and its calendar server.
    std::unique_ptr<PrivateDBus> m_systemBus;
    QProcess m_geoClue;
    std::vector<std::unique_ptr<QProcess>> m_calendarServer;
    QString m_eventTitle;

    QByteArray output() const { return m_velor->output(); }

    // By key code: 105 is Right Ctrl (the key name may reach the server as another Control key).
    bool keys(bool down, const QStringList &names)
    {
        QStringList arguments{down ? QStringLiteral("keydown") : QStringLiteral("keyup")};
        arguments << names;
        return m_velor->x().xdotool(arguments);
    }

    // Holds Right Ctrl and `second` while the pipe speaks, and waits for the round to be sent.
    void speakHolding(const QString &second, const QByteArray &sentLine)
    {
        const qsizetype before = output().size();
        QVERIFY(keys(true, {QStringLiteral("105")}));
        QVERIFY(keys(true, {second}));
        QVERIFY2(m_velor->waitForOutputAfter(before, "audioStarted="), output().right(4000).constData());
        m_feeder->speak(m_speech);
        QVERIFY(QTest::qWaitFor([&] { return m_feeder->done(); }, 30000));
        QVERIFY(keys(false, {second}));
        QVERIFY(keys(false, {QStringLiteral("105")}));
        QVERIFY2(m_velor->waitForOutputAfter(before, sentLine), output().right(4000).constData());
    }

    // The calendar's event, unless the program said its calendar query went past its bound (the
    // first connection to the calendar server may; the ask then goes without events, as it must).
    void checkEvents(const Json::Value &context, qsizetype from)
    {
        if (output().indexOf("MAC-CAL events unanswered", from) >= 0) {
            qInfo("the calendar did not answer within its bound: the ask went without events");
            QVERIFY(!context.contains("events"));
            return;
        }
        const Json::Value calendar = context.value("events", Json::Value::array());
        QVERIFY2(calendar.size() == 1 && calendar[0].value("title", std::string()) == m_eventTitle.toStdString(), context.dump().c_str());
    }

    bool entryBecomes(const QString &text)
    {
        return QTest::qWaitFor([&] { return m_host->text(QStringLiteral("entry")) == text; }, 60000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString reason = PulseTestAudio::unavailableReason({QStringLiteral("espeak-ng"), QStringLiteral("sox"), QStringLiteral("pactl"), QStringLiteral("parec")}); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        VELOR_VERIFY_SOUND_SERVER();
        std::signal(SIGPIPE, SIG_IGN);
        m_velor = std::make_unique<LaunchedVelor>();
        if (!m_velor->skipReason().isEmpty())
            QSKIP(qPrintable(QStringLiteral("ASK LAUNCH TEST SKIPPED: ") + m_velor->skipReason()));
        QVERIFY2(m_velor->failure().isEmpty(), qPrintable(m_velor->failure()));
        m_speech = spoken(m_work.path(), QStringLiteral("What is the weather like today?"));
        QVERIFY(m_speech.size() > 16000);
        m_feeder = std::make_unique<PipeFeeder>(qEnvironmentVariable("VELOR_TEST_PULSE_PIPE"));
        {
            auto preferences = m_velor->preferences();
            preferences->setValue(QStringLiteral("velor.ui.language"), QStringLiteral("zh-Hans"));
            preferences->setValue(QStringLiteral("velor.mac.dataConsentAccepted"), true);
            preferences->setValue(QStringLiteral("velor.mac.preferredMicrophoneID"), QStringLiteral("velor_pipe"));
            preferences->setValue(SettingsKeys::kInteractionSoundsKey, false);
            preferences->setValue(SettingsKeys::kMuteWhileDictatingKey, false);
            preferences->setValue(AskEnvironment::kCalendarEnabledKey, true);
            preferences->setValue(AskEnvironment::kLocationEnabledKey, true);
            preferences->setValue(SettingsKeys::kAskContextTranslationTargetKey, QStringLiteral("en"));
            preferences->flush();
        }
        m_velor->environment().insert(QStringLiteral("TMPDIR"), m_temp.path());
        // The calendar and place libraries read their GSettings schemas, which a desktop installs
        // with them; the harness's own XDG_DATA_DIRS holds none (GLib ends a process that asks for
        // a missing schema). Settings stay in memory.
        m_velor->environment().insert(QStringLiteral("GSETTINGS_SCHEMA_DIR"), QStringLiteral("/usr/share/glib-2.0/schemas"));
        m_velor->environment().insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));

        // A place from GeoClue on the program's system bus: Shanghai.
        m_systemBus = std::make_unique<PrivateDBus>();
        QVERIFY(!m_systemBus->address().isEmpty());
        QProcessEnvironment geoClue = QProcessEnvironment::systemEnvironment();
        geoClue.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_systemBus->address());
        m_geoClue.setProcessEnvironment(geoClue);
        m_geoClue.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_geoClue.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VELOR_SOURCE_DIR "/tests/integration/geoclue_peer.py"),
                                                             QStringLiteral("serve"), QStringLiteral("31.23"), QStringLiteral("121.47")});
        QVERIFY(QTest::qWaitFor([&] { return m_geoClue.canReadLine() || m_geoClue.state() == QProcess::NotRunning; }, 60'000));
        QCOMPARE(m_geoClue.readLine().trimmed(), QByteArray("ready"));
        m_velor->environment().insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_systemBus->address());

        // An event in an hour in the calendar of the program's session.
        const QString session = m_velor->environment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        QVERIFY(startCalendarServer(session, m_velor->folder(QStringLiteral("calendar-server")), m_calendarServer));
        {
            EdsCalendarPeer calendar;
            QVERIFY(calendar.start(session.toUtf8()));
            m_eventTitle = QStringLiteral("Standup");
            const qint64 start = QDateTime::currentSecsSinceEpoch() + 3600;
            const QJsonObject event{{"summary", m_eventTitle}, {"start", start}, {"end", start + 1800}};
            QVERIFY(calendar.command(QStringLiteral("create ") + QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)))
                        .startsWith(QLatin1String("ok ")));
        }

        QVERIFY2(m_velor->start(), output().constData());
        // Signed in with an e-mail code, as a user does.
        QVERIFY2(m_velor->signInWithEmailCode(), qPrintable(m_velor->lastScreen() + output().right(4000)));

        // Saved context of the user's next launch (a signed-out start clears the account's local
        // data; the session kept in the keyring keeps it): a phrase and a knowledge item.
        QVERIFY(m_velor->stop());
        const Snippet snippet{QUuid::createUuid(), QStringLiteral("周报"), QStringLiteral("本周完成了……")};
        {
            auto preferences = m_velor->preferences();
            ContextStore::saveSnippets({snippet}, *preferences);
        }
        // The account's phrases are the server's: the launch's phrase sync lays its list over the
        // local one.
        m_velor->backend().respond(QStringLiteral("GET"), QStringLiteral("/me/phrases"),
                                   Json::Value{{"json", {{"phrases", Json::Value::array({Json::Value{{"id", snippet.id.toString(QUuid::WithoutBraces).toUpper().toStdString()},
                                                                                          {"name", snippet.name.toStdString()},
                                                                                          {"body", snippet.body.toStdString()}}})},
                                                         {"rev", 1}}}});
        QVERIFY(QDir().mkpath(m_velor->folder(QStringLiteral("data/Velor"))));
        QFile knowledge(m_velor->folder(QStringLiteral("data/Velor")) + QStringLiteral("/kb.json"));
        QVERIFY(knowledge.open(QIODevice::WriteOnly));
        knowledge.write(R"([{"id":"11111111-2222-4333-8444-555555555555","kind":"text","title":"Notes","addedAt":1,"extractedText":"the notes"}])");
        knowledge.close();
        QVERIFY2(m_velor->start(), output().right(4000).constData());

        m_host = std::make_unique<GtkTextHost>();
        QVERIFY(m_host->start(m_velor->environment()));
    }

    void cleanupTestCase()
    {
        m_host.reset();
        m_velor.reset();
        m_feeder.reset();
        for (const auto &daemon : m_calendarServer) {
            daemon->terminate();
            daemon->waitForFinished(10'000);
        }
        m_calendarServer.clear();
        m_geoClue.closeWriteChannel();
        m_geoClue.terminate();
        m_geoClue.waitForFinished(10'000);
        m_systemBus.reset();
    }

    void askedQuestionLandsAtTheCaret()
    {
        m_velor->backend().respond(QStringLiteral("POST"), QStringLiteral("/ask"),
                                   {{"events", events({{"transcription", {{"text", "今天天气怎么样"}}},
                                                       {"answer", {{"text", "今天晴"}}}})}});
        QVERIFY(m_host->prepare(QStringLiteral("entry"), QString(), 0, 0));
        const qsizetype from = output().size();
        speakHolding(QStringLiteral("space"), "MAC-ASK transcription action=ask");
        QVERIFY2(entryBecomes(QStringLiteral("今天晴")),
                 qPrintable(m_host->text(QStringLiteral("entry")) + QLatin1Char('\n') + QString::fromUtf8(output().right(4000))));
        const QList<FakeBackend::Request> asks = m_velor->requestsTo(QStringLiteral("/ask"));
        QCOMPARE(asks.size(), 1);
        QVERIFY(asks.first().part(QStringLiteral("audio")));
        const Json::Value context = *Json::parse(asks.first().part(QStringLiteral("context"))->content);
        QVERIFY(!context.contains("quickIntent"));
        // The snapshot of saved context and the picture of the GTK host's window.
        QVERIFY(context.contains("time"));
        QCOMPARE(context.value("kbItems", Json::Value::array()).size(), size_t(1));
        QVERIFY2(context.value("snippetNames", Json::Value::array()) == Json::Value::array({"周报"}), context.dump().c_str());
        QCOMPARE(Json::require<QString>(context, "translationTargetLanguageCode"), QStringLiteral("en"));
        QCOMPARE(Json::require<bool>(context, "kbRetrieval"), false); // the knowledge switch left off
        QVERIFY(context.contains("translationTargetLanguage"));
        checkEvents(context, from);
        // The place is looked up by this ask and goes with the next ones.
        QVERIFY(!context.contains("locale"));
        QVERIFY2(m_velor->waitForOutput("MAC-PLACE cached"), output().right(4000).constData());
        const auto screen = asks.first().part(QStringLiteral("screenContextImage"));
        QVERIFY(screen);
        QCOMPARE(screen->filename, std::optional<QString>(QStringLiteral("screen.jpg")));
        QVERIFY(!QImage::fromData(screen->content, "JPEG").isNull());
        // The file went to the private temporary folder, and goes once the request is done.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return !QDirIterator(m_temp.path(), {QStringLiteral("velor-screen-*")}, QDir::Files, QDirIterator::Subdirectories)
                            .hasNext();
            },
            30000));
    }

    void spokenTranslationLandsAtTheCaret()
    {
        m_velor->backend().respond(QStringLiteral("POST"), QStringLiteral("/ask"),
                                   {{"events", events({{"transcription", {{"text", "今天天气怎么样"}}},
                                                       {"answer", {{"text", "How is the weather"}}}})}});
        QVERIFY(m_host->prepare(QStringLiteral("entry"), QString(), 0, 0));
        const qsizetype from = output().size();
        speakHolding(QStringLiteral("Shift_L"), "MAC-ASK transcription action=translate");
        QVERIFY2(entryBecomes(QStringLiteral("How is the weather")),
                 qPrintable(m_host->text(QStringLiteral("entry")) + QLatin1Char('\n') + QString::fromUtf8(output().right(4000))));
        const QList<FakeBackend::Request> asks = m_velor->requestsTo(QStringLiteral("/ask"));
        QCOMPARE(asks.size(), 2);
        const std::optional<Json::Value> context = Json::parse(asks.last().part(QStringLiteral("context"))->content);
        QCOMPARE(Json::require<QString>(*context, "quickIntent"), QStringLiteral("translate"));
        QVERIFY(!Json::require<QString>(*context, "locale").trimmed().isEmpty());
        checkEvents(*context, from);
        QCOMPARE(Json::require<bool>(*context, "kbRetrieval"), false);
    }

    // Over a selection the same keys translate it in place, without recording anything.
    void selectionIsTranslatedInPlace()
    {
        m_velor->backend().respond(QStringLiteral("POST"), QStringLiteral("/keyboard/action"),
                                   {{"events", events({{"answer_chunk", {{"delta", "Hello"}}}, {"answer", {{"text", "Hello"}}}})}});
        QVERIFY(m_host->prepare(QStringLiteral("entry"), QStringLiteral("你好，世界"), 0, 2));
        const qsizetype before = output().size();
        QVERIFY(keys(true, {QStringLiteral("105")}));
        QVERIFY(keys(true, {QStringLiteral("Shift_L")}));
        QVERIFY2(m_velor->waitForOutputAfter(before, "MAC-START action=translate route=selection from=writable"),
                 output().right(4000).constData());
        QVERIFY(keys(false, {QStringLiteral("Shift_L")}));
        QVERIFY(keys(false, {QStringLiteral("105")}));
        QVERIFY2(entryBecomes(QStringLiteral("Hello，世界")),
                 qPrintable(m_host->text(QStringLiteral("entry")) + QLatin1Char('\n') + QString::fromUtf8(output().right(4000))));
        QVERIFY2(m_velor->waitForOutputAfter(before, "window=no"), output().right(4000).constData());
        QVERIFY(!output().mid(before).contains("audioStarted="));
        QCOMPARE(m_velor->requestsTo(QStringLiteral("/keyboard/action")).size(), 1);
        QCOMPARE(m_velor->requestsTo(QStringLiteral("/ask")).size(), 2); // only the two spoken rounds
    }

    // While a question is recorded the capsule offers the saved knowledge (the launch's library
    // holds an item that is switched on); switched on there, the question asks the server to
    // search it.
    void knowledgeSwitchAsksForRetrieval()
    {
        m_velor->backend().respond(QStringLiteral("POST"), QStringLiteral("/ask"),
                                   {{"events", events({{"transcription", {{"text", "笔记里写了什么"}}},
                                                       {"answer", {{"text", "写了计划"}}}})}});
        QVERIFY(m_host->prepare(QStringLiteral("entry"), QString(), 0, 0));
        const qsizetype before = output().size();
        QVERIFY(keys(true, {QStringLiteral("105")}));
        QVERIFY(keys(true, {QStringLiteral("space")}));
        QVERIFY2(m_velor->waitForOutputAfter(before, "audioStarted="), output().right(4000).constData());
        // Speaking first: a heard voice keeps the no-sound warning from reshaping the capsule
        // under the pointer.
        m_feeder->speak(m_speech);
        const bool clicked = m_velor->click(QStringLiteral("知识库"), LaunchedVelor::kCheckBox);
        QVERIFY2(clicked, (m_velor->lastScreen() + output().right(4000)).constData());
        QVERIFY2(m_velor->waitForOutputAfter(before, "MAC-ASK knowledge switch on=1 retrieval=1"), output().right(4000).constData());
        QVERIFY(QTest::qWaitFor([&] { return m_feeder->done(); }, 30000));
        QVERIFY(keys(false, {QStringLiteral("space")}));
        QVERIFY(keys(false, {QStringLiteral("105")}));
        QVERIFY2(m_velor->waitForOutputAfter(before, "MAC-ASK transcription action=ask"), output().right(4000).constData());
        const QList<FakeBackend::Request> asks = m_velor->requestsTo(QStringLiteral("/ask"));
        QCOMPARE(asks.size(), 3);
        const Json::Value context = *Json::parse(asks.last().part(QStringLiteral("context"))->content);
        QCOMPARE(Json::require<bool>(context, "kbRetrieval"), true);
        QCOMPARE(context.value("kbItems", Json::Value::array()).size(), size_t(1));
    }
};

VELOR_TEST(AskLaunchTest)
#include "AskLaunchTest.moc"
