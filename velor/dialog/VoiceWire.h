#pragma once

#include "core/Json.h"
#include "network/CalendarCreateEvent.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The live voice dialog's messages. Every text frame is one JSON object with a string "type";
// binary frames are bare Opus packets and pass through untouched. Client messages are built as
// object trees by hand and server frames are picked apart by hand, because the protocol's rules of
// presence ("snippet_names" always, "send_mechanism" only when set, a null "kb" beside a cursor…)
// and its exact member types are not what a field-by-field coder would produce or accept.
namespace VoiceWire {

// What the client can do, sent once in hello.
struct Features {
    bool cursor = false;
    bool clearInput = false;
    bool calendar = false;
    bool card = false;
    bool tts = false;
    QStringList snippetNames;
    std::optional<QString> sendMechanism;

    [[nodiscard]] Json::Ordered jsonObject() const;
    friend bool operator==(const Features &, const Features &) = default;
};

struct EnvEvent {
    QString title;
    QString start;
    QString end;
    std::optional<QString> location;
    friend bool operator==(const EnvEvent &, const EnvEvent &) = default;
};

struct EnvHoliday {
    QString title;
    QString date;
    friend bool operator==(const EnvHoliday &, const EnvHoliday &) = default;
};

// What surrounds the caret of the focused text field.
struct EnvCursor {
    std::optional<QString> before;
    std::optional<QString> after;
    std::optional<QString> clipboard;
    QStringList images;
    std::optional<QString> selected;
    friend bool operator==(const EnvCursor &, const EnvCursor &) = default;
};

struct KbDoc {
    QString title;
    QString text;
    friend bool operator==(const KbDoc &, const KbDoc &) = default;
};

// The user's surroundings: optional in hello, sent again when they change.
struct Env {
    std::optional<QString> locale;
    QList<EnvEvent> events;
    std::optional<EnvCursor> cursor;
    std::optional<QString> appBundleId;
    std::optional<KbDoc> kb;
    std::optional<bool> kbRetrieval;
    QList<EnvHoliday> holidays;

    // None when no member would be written.
    [[nodiscard]] std::optional<Json::Ordered> jsonObject() const;
    friend bool operator==(const Env &, const Env &) = default;
};

// What the assistant asks the client to do. Only the fields of the kind are filled.
struct AgentAction {
    enum class Kind { snippet, calendar, copyBlock, insert, options, optionsPending, text, clearInput, send, unknown };
    Kind kind = Kind::unknown;
    QString name;                       // snippet
    QList<CalendarCreateEvent> events;  // calendar, never empty
    QString text;                       // copyBlock, insert, text: never empty
    QStringList items;                  // options, may be empty
    QString before;                     // clearInput
    QString after;                      // clearInput
    QString unknownKind;                // unknown: the "kind" received

    [[nodiscard]] static AgentAction snippet(QString name) { AgentAction a{Kind::snippet}; a.name = std::move(name); return a; }
    [[nodiscard]] static AgentAction calendar(QList<CalendarCreateEvent> events) { AgentAction a{Kind::calendar}; a.events = std::move(events); return a; }
    [[nodiscard]] static AgentAction copyBlock(QString text) { AgentAction a{Kind::copyBlock}; a.text = std::move(text); return a; }
    [[nodiscard]] static AgentAction insert(QString text) { AgentAction a{Kind::insert}; a.text = std::move(text); return a; }
    [[nodiscard]] static AgentAction options(QStringList items) { AgentAction a{Kind::options}; a.items = std::move(items); return a; }
    [[nodiscard]] static AgentAction optionsPending() { return AgentAction{Kind::optionsPending}; }
    [[nodiscard]] static AgentAction plainText(QString text) { AgentAction a{Kind::text}; a.text = std::move(text); return a; }
    [[nodiscard]] static AgentAction clearInput(QString before, QString after) { AgentAction a{Kind::clearInput}; a.before = std::move(before); a.after = std::move(after); return a; }
    [[nodiscard]] static AgentAction send() { return AgentAction{Kind::send}; }
    [[nodiscard]] static AgentAction unknown(QString kind) { AgentAction a{Kind::unknown}; a.unknownKind = std::move(kind); return a; }

    friend bool operator==(const AgentAction &, const AgentAction &) = default;
};

// One server text frame. Only the fields of the kind are filled.
struct ServerMessage {
    enum class Kind { hello, stt, ttsStart, ttsSentence, ttsStop, emotion, voiceTurnQuota, action, unknown };
    Kind kind = Kind::unknown;
    QString sessionId;   // hello
    QString text;        // stt, ttsSentence, emotion
    QString emotion;     // emotion
    qint64 used = 0;     // voiceTurnQuota
    qint64 limit = 0;
    bool exceeded = false;
    bool closed = false;
    AgentAction action;  // action
    QString type;        // unknown: the "type" received

    [[nodiscard]] static ServerMessage hello(QString sessionId) { ServerMessage m{Kind::hello}; m.sessionId = std::move(sessionId); return m; }
    [[nodiscard]] static ServerMessage stt(QString text) { ServerMessage m{Kind::stt}; m.text = std::move(text); return m; }
    [[nodiscard]] static ServerMessage ttsStart() { return ServerMessage{Kind::ttsStart}; }
    [[nodiscard]] static ServerMessage ttsSentence(QString text) { ServerMessage m{Kind::ttsSentence}; m.text = std::move(text); return m; }
    [[nodiscard]] static ServerMessage ttsStop() { return ServerMessage{Kind::ttsStop}; }
    [[nodiscard]] static ServerMessage emotionOf(QString emotion, QString text) { ServerMessage m{Kind::emotion}; m.emotion = std::move(emotion); m.text = std::move(text); return m; }
    [[nodiscard]] static ServerMessage voiceTurnQuota(qint64 used, qint64 limit, bool exceeded, bool closed)
    {
        ServerMessage m{Kind::voiceTurnQuota};
        m.used = used; m.limit = limit; m.exceeded = exceeded; m.closed = closed;
        return m;
    }
    [[nodiscard]] static ServerMessage actionOf(AgentAction action) { ServerMessage m{Kind::action}; m.action = std::move(action); return m; }
    [[nodiscard]] static ServerMessage unknown(QString type) { ServerMessage m{Kind::unknown}; m.type = std::move(type); return m; }

    friend bool operator==(const ServerMessage &, const ServerMessage &) = default;
};

// Compact JSON of an object tree; "{}" when it cannot be serialised.
[[nodiscard]] QString jsonText(const Json::Ordered &object);

// Client messages, as JSON text ready for a text frame.
[[nodiscard]] QString hello(const Features &features, const std::optional<Env> &env);
[[nodiscard]] QString env(const Env &env);
[[nodiscard]] QString listenStart(const QString &mode);
[[nodiscard]] QString listenStop();

// One server text frame; none when it is not a JSON object with a string "type". Never fails:
// a known type whose members are unusable falls back to empty values or `unknown`.
[[nodiscard]] std::optional<ServerMessage> parse(const QString &text);
[[nodiscard]] std::optional<ServerMessage> parse(const QByteArray &utf8);

} // namespace VoiceWire
