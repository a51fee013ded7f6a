/*
 * Checks the JSON texts that the client's message builders produce and the messages that parse()
 * makes of server frames. Both are table tests: a data function lists the rows and a short slot
 * compares each one. Built texts are compared as parsed trees, so the order of members doesn't
 * matter, with one separate test for the exact text. Parsed frames are compared through
 * describe(), and since that shows only part of a calendar event, a last test compares a whole
 * event.
 */
#include "dialog/VoiceWire.h"

#include "dialog/VoiceWireDescribe.h"
#include "support/TestRegistry.h"

#include <QtTest>

using namespace VoiceWire;

namespace {

// Members compared as sets (nested objects too).
Json::Value tree(const QString &text)
{
    const auto json = Json::parse(text.toUtf8());
    // A text that fails to parse becomes a JSON string, which can't equal an expected object and
    // shows the bad text in the failure message.
    return json ? *json : Json::Value("not json: " + text.toStdString());
}

// Has to match kAllFeatures member for member: the five flags, the snippet names, then the send
// mechanism.
Features allFeatures()
{
    Features features{true, true, true, true, true, {QStringLiteral("签名"), QStringLiteral("address")}, QStringLiteral("return_key")};
    return features;
}

const char *kAllFeatures = R"({"cursor":true,"clearInput":true,"calendar":true,"card":true,"tts":true,
    "snippet_names":["签名","address"],"send_mechanism":"return_key"})";

} // namespace

class VoiceWireTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each builder's presence rules, one row per edge.
    void builders_data()
    {
        QTest::addColumn<QString>("built");
        QTest::addColumn<QString>("expected");
        const auto row = [](const char *name, const QString &built, const QString &expected) {
            QTest::newRow(name) << built << expected;
        };
        // Has no braces, so that each row can wrap it and add its own members.
        const QString helloHead = QStringLiteral(R"("type":"hello","version":1,"transport":"websocket")");
        // Decoded as UTF-8 because the snippet names include non-ASCII characters.
        const QString features = QString::fromUtf8(kAllFeatures);

        row("hello without env", hello(allFeatures(), std::nullopt),
            QStringLiteral("{%1,\"features\":%2}").arg(helloHead, features));
        Env emptyEnv;
        emptyEnv.appBundleId = QString(); // empty id: no "app"
        // An env with nothing to say is left out of the hello entirely, so the text equals the one
        // built without an env.
        row("hello with an env of nothing", hello(allFeatures(), emptyEnv),
            QStringLiteral("{%1,\"features\":%2}").arg(helloHead, features));
        Env locale;
        // Set but empty, which is not the same as unset: the locale is still sent as "", while an
        // empty bundle id is dropped.
        locale.locale = QString();
        row("hello with an empty locale", hello(allFeatures(), locale),
            QStringLiteral(R"({%1,"features":%2,"env":{"locale":""}})").arg(helloHead, features));
        // The five flags and the snippet list are written even when false or empty; only
        // send_mechanism goes missing when it isn't set.
        row("features: empty snippets, no send mechanism", hello(Features{}, std::nullopt),
            QStringLiteral(R"({%1,"features":{"cursor":false,"clearInput":false,"calendar":false,"card":false,"tts":false,"snippet_names":[]}})")
                .arg(helloHead));

        // Here too an empty env leaves no "env" member, but the message itself is still built.
        row("env message of an empty env", env(Env{}), QStringLiteral(R"({"type":"env"})"));
        Env emptyCursor;
        emptyCursor.cursor = EnvCursor{};
        // A cursor brings the kb member with it: with no document set, kb is an explicit null. The
        // cursor's own unset members are left out.
        row("empty cursor gives {} and a null kb", env(emptyCursor),
            QStringLiteral(R"({"type":"env","env":{"cursor":{},"kb":null}})"));
        Env fullCursor;
        // The second value, after, is set but empty and so is written as "". The third is sent as
        // clipboard and the last as selected.
        fullCursor.cursor = EnvCursor{QStringLiteral("前"), QString(), QStringLiteral("sel"), {QStringLiteral("img1")}, QStringLiteral("s")};
        row("cursor members each when set", env(fullCursor),
            QStringLiteral(R"({"type":"env","env":{"cursor":{"before":"前","after":"","clipboard":"sel","images":["img1"],"selected":"s"},"kb":null}})"));
        Env kbAndCursor;
        kbAndCursor.cursor = EnvCursor{};
        kbAndCursor.kb = KbDoc{QStringLiteral("t"), QStringLiteral("x")};
        row("kb with a cursor", env(kbAndCursor),
            QStringLiteral(R"({"type":"env","env":{"cursor":{},"kb":{"title":"t","text":"x"}}})"));
        Env kbOnly;
        kbOnly.kb = KbDoc{QStringLiteral("t"), QStringLiteral("x")};
        // Without a cursor, kb appears only when there is a document.
        row("kb without a cursor", env(kbOnly), QStringLiteral(R"({"type":"env","env":{"kb":{"title":"t","text":"x"}}})"));
        Env noKb;
        // False is a set value and must be sent; only an unset kbRetrieval is left out.
        noKb.kbRetrieval = false;
        row("neither cursor nor kb: no kb member", env(noKb), QStringLiteral(R"({"type":"env","env":{"kbRetrieval":false}})"));
        Env app;
        app.appBundleId = QStringLiteral("org.example.Editor");
        row("app id", env(app), QStringLiteral(R"({"type":"env","env":{"app":{"bundleId":"org.example.Editor"}}})"));
        Env events;
        // The first event has no location and gets no such member, while the second has one. Start
        // and end pass through as given, even texts such as "s" and "e" that are no dates.
        events.events = {{QStringLiteral("会"), QStringLiteral("2026-01-01T09:00:00+08:00"), QStringLiteral("2026-01-01T10:00:00+08:00"), std::nullopt},
                         {QStringLiteral("b"), QStringLiteral("s"), QStringLiteral("e"), QStringLiteral("room")}};
        events.holidays = {{QStringLiteral("元旦"), QStringLiteral("2026-01-01")}};
        row("events and holidays", env(events),
            QStringLiteral(R"({"type":"env","env":{"events":[{"title":"会","start":"2026-01-01T09:00:00+08:00","end":"2026-01-01T10:00:00+08:00"},{"title":"b","start":"s","end":"e","location":"room"}],"holidays":[{"title":"元旦","date":"2026-01-01"}]}})"));

        row("listen start", listenStart(QStringLiteral("auto")), QStringLiteral(R"({"type":"listen","state":"start","mode":"auto"})"));
        row("listen stop", listenStop(), QStringLiteral(R"({"type":"listen","state":"stop"})"));
    }

    void builders()
    {
        QFETCH(QString, built);
        QFETCH(QString, expected);
        QCOMPARE(tree(built), tree(expected));
    }

    // The object is compact JSON text without escaped slashes.
    void textIsCompact()
    {
        Env app;
        app.appBundleId = QStringLiteral("a/b");
        // Compares the raw text, because tree() would hide extra spaces and escaped slashes.
        QCOMPARE(env(app), QStringLiteral(R"({"type":"env","env":{"app":{"bundleId":"a/b"}}})"));
    }

    void parse_data()
    {
        // The expected column uses the notation of describe(), where "nothing" means that parse()
        // returned no message.
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("expected");
        const auto row = [](const char *name, const char *frame, const char *expected) {
            QTest::newRow(name) << QString::fromUtf8(frame) << QString::fromUtf8(expected);
        };
        // Frames that are not messages.
        row("not json", "hello", "nothing");
        // A valid message inside an array isn't unpacked.
        row("top-level array", R"([{"type":"hello"}])", "nothing");
        row("no type", R"({"text":"x"})", "nothing");
        row("numeric type", R"({"type":5})", "nothing");
        row("type member in capitals", R"({"Type":"hello"})", "nothing");
        // Types.
        row("hello", R"({"type":"hello","session_id":"s1"})", "hello(s1)");
        // A missing session id doesn't spoil the hello; the id is just empty. The camel-case
        // spelling in the next row isn't recognised and gives the same result.
        row("hello without session_id", R"({"type":"hello"})", "hello()");
        row("hello with camel-case sessionId", R"({"type":"hello","sessionId":"s1"})", "hello()");
        // Type values are matched with their case, and an unknown type keeps its original
        // spelling.
        row("type differing in case", R"({"type":"Hello"})", "unknown(Hello)");
        row("stt", R"({"type":"stt","text":"你好"})", "stt(你好)");
        // A text of the wrong type reads as empty and the message stays valid.
        row("stt with a numeric text", R"({"type":"stt","text":5})", "stt()");
        row("tts start", R"({"type":"tts","state":"start"})", "ttsStart");
        row("tts sentence", R"({"type":"tts","state":"sentence_start","text":"好的"})", "ttsSentence(好的)");
        row("tts sentence without text", R"({"type":"tts","state":"sentence_start"})", "ttsSentence()");
        row("tts stop", R"({"type":"tts","state":"stop"})", "ttsStop");
        // Without a known state there is no kind to choose, so the message as a whole is unknown
        // and shows its type, tts.
        row("tts other state", R"({"type":"tts","state":"pause"})", "unknown(tts)");
        row("tts no state", R"({"type":"tts"})", "unknown(tts)");
        row("tts numeric state", R"({"type":"tts","state":1})", "unknown(tts)");
        row("llm", R"({"type":"llm","emotion":"happy","text":"t"})", "emotion(happy,t)");
        row("llm empty", R"({"type":"llm","emotion":true})", "emotion(,)");
        row("quota", R"({"type":"quota","voice_turns":{"used":3,"limit":10}})", "quota(3,10,false,false)");
        row("quota flags", R"({"type":"quota","voice_turns":{"used":10,"limit":10,"exceeded":true,"closed":true}})",
            "quota(10,10,true,true)");
        // Only real booleans count as flags: 1 and "yes" both read as false, and the quota is
        // still accepted.
        row("quota flags not booleans", R"({"type":"quota","voice_turns":{"used":1,"limit":2,"exceeded":1,"closed":"yes"}})",
            "quota(1,2,false,false)");
        // The counts are stricter than the flags: 3.0 is a floating-point number in JSON, not an
        // integer, and makes the message unknown.
        row("quota used as 3.0", R"({"type":"quota","voice_turns":{"used":3.0,"limit":10}})", "unknown(quota)");
        row("quota used a boolean", R"({"type":"quota","voice_turns":{"used":true,"limit":10}})", "unknown(quota)");
        row("quota without limit", R"({"type":"quota","voice_turns":{"used":3}})", "unknown(quota)");
        row("quota without voice_turns", R"({"type":"quota","used":3,"limit":10})", "unknown(quota)");
        row("quota voice_turns an array", R"({"type":"quota","voice_turns":[3,10]})", "unknown(quota)");
        row("other type", R"({"type":"ping"})", "unknown(ping)");
        // Actions.
        row("action not an object", R"({"type":"action","action":"send"})", "unknown(action)");
        // Without a kind in text form there is no action to name, so the message itself is
        // unknown. With a known kind but an unusable payload, as in the empty snippet below, it
        // stays an action and only the action is unknown.
        row("action without kind", R"({"type":"action","action":{"text":"x"}})", "unknown(action)");
        row("action numeric kind", R"({"type":"action","action":{"kind":3}})", "unknown(action)");
        row("snippet", R"({"type":"action","action":{"kind":"snippet","snippetName":"签名"}})", "action:snippet(签名)");
        row("snippet empty", R"({"type":"action","action":{"kind":"snippet","snippetName":""}})", "action:unknown(snippet)");
        row("snippet under name", R"({"type":"action","action":{"kind":"snippet","name":"x"}})", "action:unknown(snippet)");
        // The second event has only title, start and end, which shows that allDay, location and
        // notes may be missing.
        row("calendar", R"({"type":"action","action":{"kind":"calendar","events":[{"title":"会","start":"a","end":"b","allDay":false,"location":"l","notes":"n"},{"title":"二","start":"a","end":"b"}]}})",
            "action:calendar(会|二)");
        row("calendar events a string", R"({"type":"action","action":{"kind":"calendar","events":"x"}})", "action:unknown(calendar)");
        row("calendar events null", R"({"type":"action","action":{"kind":"calendar","events":null}})", "action:unknown(calendar)");
        row("calendar events a number", R"({"type":"action","action":{"kind":"calendar","events":4}})", "action:unknown(calendar)");
        row("calendar events an object", R"({"type":"action","action":{"kind":"calendar","events":{"title":"a"}}})", "action:unknown(calendar)");
        row("calendar events empty", R"({"type":"action","action":{"kind":"calendar","events":[]}})", "action:unknown(calendar)");
        row("calendar event without title", R"({"type":"action","action":{"kind":"calendar","events":[{"start":"a","end":"b"}]}})",
            "action:unknown(calendar)");
        row("calendar event not an object", R"({"type":"action","action":{"kind":"calendar","events":[[1,2],"x",null]}})",
            "action:unknown(calendar)");
        // An optional member may be absent, but with the wrong type it makes the action unknown.
        row("calendar allDay a string", R"({"type":"action","action":{"kind":"calendar","events":[{"title":"a","start":"a","end":"b","allDay":"yes"}]}})",
            "action:unknown(calendar)");
        row("calendar nested deeply", R"({"type":"action","action":{"kind":"calendar","events":[[[[[[{}]]]]]]}})",
            "action:unknown(calendar)");
        row("copyBlock", R"({"type":"action","action":{"kind":"copyBlock","text":"c"}})", "action:copyBlock(c)");
        row("copyBlock empty", R"({"type":"action","action":{"kind":"copyBlock","text":""}})", "action:unknown(copyBlock)");
        row("insert", R"({"type":"action","action":{"kind":"insert","text":"i"}})", "action:insert(i)");
        row("insert empty", R"({"type":"action","action":{"kind":"insert","text":""}})", "action:unknown(insert)");
        row("insert in capitals", R"({"type":"action","action":{"kind":"Insert","text":"i"}})", "action:unknown(Insert)");
        row("options", R"({"type":"action","action":{"kind":"options","options":["a","b"]}})", "action:options(a|b)");
        // An empty list is valid here, whereas an empty list of calendar events is not.
        row("options empty", R"({"type":"action","action":{"kind":"options","options":[]}})", "action:options()");
        // One item that isn't a string rejects the whole list; the good "a" isn't kept.
        row("options with a number", R"({"type":"action","action":{"kind":"options","options":["a",1]}})", "action:unknown(options)");
        row("options absent", R"({"type":"action","action":{"kind":"options"}})", "action:unknown(options)");
        // Members that the kind doesn't use are ignored.
        row("optionsPending", R"({"type":"action","action":{"kind":"optionsPending","x":1}})", "action:optionsPending");
        row("text", R"({"type":"action","action":{"kind":"text","text":"t"}})", "action:text(t)");
        row("text empty", R"({"type":"action","action":{"kind":"text","text":""}})", "action:unknown(text)");
        // Both texts may be empty but, as the next row shows, both must be present. The text,
        // insert and copyBlock kinds refuse an empty text instead.
        row("clearInput", R"({"type":"action","action":{"kind":"clearInput","before":"","after":""}})", "action:clearInput(,)");
        row("clearInput without after", R"({"type":"action","action":{"kind":"clearInput","before":"b"}})", "action:unknown(clearInput)");
        row("send", R"({"type":"action","action":{"kind":"send"}})", "action:send");
        row("other kind", R"({"type":"action","action":{"kind":"dance"}})", "action:unknown(dance)");
    }

    void parse()
    {
        QFETCH(QString, frame);
        QFETCH(QString, expected);
        // The namespace has to be written out: inside the class, plain parse would name this slot
        // and not the function under test.
        QCOMPARE(describe(VoiceWire::parse(frame)), expected);
    }

    // Decoded calendar events keep every member.
    void calendarEventsDecodeFully()
    {
        const auto message = VoiceWire::parse(QStringLiteral(
            R"({"type":"action","action":{"kind":"calendar","events":[{"title":"会","start":"a","end":"b","allDay":true,"location":"l","notes":"n"}]}})"));
        // Stops the test here when there is no message, before it is dereferenced below.
        QVERIFY(message);
        // Every member differs from its default, so one that was skipped in decoding would show up
        // in the comparison.
        const CalendarCreateEvent expected{QStringLiteral("会"), QStringLiteral("a"), QStringLiteral("b"), true,
                                           QStringLiteral("l"), QStringLiteral("n")};
        QCOMPARE(message->action.events, QList<CalendarCreateEvent>{expected});
    }
};

VELOR_TEST(VoiceWireTest)
#include "VoiceWireTest.moc"
