/*
 * Translates between the voice dialog's JSON text frames and typed values, in both directions.
 * Going out, hello() and env() build ordered object trees from Features and Env, and jsonText()
 * turns them into text. Coming in, parse() checks the outer shape of a frame, parseObject() picks
 * the message by "type", and parseAction() picks the action by "kind". The small member helpers
 * treat a wrongly typed member as a missing one, so it ends as a default, an omission or an
 * `unknown` value. No state is kept between calls.
 */
#include "dialog/VoiceWire.h"

#include <exception>
#include <limits>

namespace VoiceWire {

namespace {

std::string utf8(const QString &text) { return text.toStdString(); }

Json::Ordered stringArray(const QStringList &list)
{
    // Starting from array() makes an empty list come out as [] and not as null.
    Json::Ordered array = Json::Ordered::array();
    for (const QString &item : list)
        array.push_back(utf8(item));
    return array;
}

// Members are taken only when they have the expected JSON kind; anything else counts as absent.
const Json::Value *member(const Json::Value &object, const char *key)
{
    // The pointer returned leads into `object` and is valid only while that tree lives unchanged.
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<QString> stringMember(const Json::Value &object, const char *key)
{
    const Json::Value *value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    // The kind check above has to come first, since get_ref refuses a value of another kind. The
    // result is a copy, so it may outlive the tree.
    return QString::fromStdString(value->get_ref<const std::string &>());
}

// A JSON integer only: 3.0 is a number with a fraction part as far as the wire is concerned.
std::optional<qint64> integerMember(const Json::Value &object, const char *key)
{
    const Json::Value *value = member(object, key);
    if (!value)
        return std::nullopt;
    // Unsigned is tested first because is_number_integer() is also true for unsigned values, and a
    // large one would turn negative in the signed read below. So 9223372036854775807 is accepted,
    // 9223372036854775808 counts as absent, and -5 takes the second branch.
    if (value->is_number_unsigned()) {
        const auto wide = value->get<std::uint64_t>();
        if (wide > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(wide);
    }
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    return std::nullopt;
}

std::optional<bool> boolMember(const Json::Value &object, const char *key)
{
    const Json::Value *value = member(object, key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

// Folds missing, wrongly typed and empty into one "none", for actions that mean nothing without
// their text.
std::optional<QString> nonEmptyString(const Json::Value &object, const char *key)
{
    auto text = stringMember(object, key);
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

// A branch that can't build its action falls through to the last line, so a "snippet" without a
// name becomes unknown("snippet") and the received kind is kept.
AgentAction parseAction(const Json::Value &action, const QString &kind)
{
    if (kind == QLatin1String("snippet")) {
        if (auto name = nonEmptyString(action, "snippetName"))
            return AgentAction::snippet(*name);
    } else if (kind == QLatin1String("calendar")) {
        const Json::Value *events = member(action, "events");
        if (events && events->is_array() && !events->empty()) {
            QList<CalendarCreateEvent> decoded;
            try {
                for (const Json::Value &event : *events)
                    decoded.append(CalendarCreateEvent::decode(event));
                return AgentAction::calendar(std::move(decoded));
            } catch (const std::exception &) {
                // An element that does not decode makes the whole action unusable.
            }
        }
    } else if (kind == QLatin1String("copyBlock")) {
        if (auto text = nonEmptyString(action, "text"))
            return AgentAction::copyBlock(*text);
    } else if (kind == QLatin1String("insert")) {
        if (auto text = nonEmptyString(action, "text"))
            return AgentAction::insert(*text);
    } else if (kind == QLatin1String("options")) {
        // Unlike "calendar", there is no check for an empty list here; only a value that doesn't
        // convert to a string list ends as unknown.
        if (const Json::Value *options = member(action, "options")) {
            if (auto items = Json::as<QStringList>(*options))
                return AgentAction::options(*items);
        }
    } else if (kind == QLatin1String("optionsPending")) {
        return AgentAction::optionsPending();
    } else if (kind == QLatin1String("text")) {
        if (auto text = nonEmptyString(action, "text"))
            return AgentAction::plainText(*text);
    } else if (kind == QLatin1String("clearInput")) {
        // Both members must be present but may be empty, hence not nonEmptyString: "before" as
        // "ab" with "after" as "" gives clearInput("ab", "").
        auto before = stringMember(action, "before");
        auto after = stringMember(action, "after");
        if (before && after)
            return AgentAction::clearInput(*before, *after);
    } else if (kind == QLatin1String("send")) {
        return AgentAction::send();
    }
    return AgentAction::unknown(kind);
}

ServerMessage parseObject(const Json::Value &object)
{
    // Dereferenced without a check: parse() calls this only after it has found a string "type".
    const QString type = *stringMember(object, "type");
    if (type == QLatin1String("hello"))
        return ServerMessage::hello(stringMember(object, "session_id").value_or(QString()));
    if (type == QLatin1String("stt"))
        return ServerMessage::stt(stringMember(object, "text").value_or(QString()));
    if (type == QLatin1String("tts")) {
        const auto state = stringMember(object, "state");
        // `state` may be none; an empty optional equals no string, so a missing state reaches
        // unknown("tts") below.
        if (state == QLatin1String("start"))
            return ServerMessage::ttsStart();
        if (state == QLatin1String("sentence_start"))
            return ServerMessage::ttsSentence(stringMember(object, "text").value_or(QString()));
        if (state == QLatin1String("stop"))
            return ServerMessage::ttsStop();
        return ServerMessage::unknown(type);
    }
    if (type == QLatin1String("llm"))
        return ServerMessage::emotionOf(stringMember(object, "emotion").value_or(QString()),
                                        stringMember(object, "text").value_or(QString()));
    if (type == QLatin1String("quota")) {
        const Json::Value *turns = member(object, "voice_turns");
        if (!turns || !turns->is_object())
            return ServerMessage::unknown(type);
        // The two counts are required, the two flags default to false. With used 3 and limit 10
        // alone the message is (3, 10, false, false); with used as the string "3" it is
        // unknown("quota").
        const auto used = integerMember(*turns, "used");
        const auto limit = integerMember(*turns, "limit");
        if (!used || !limit)
            return ServerMessage::unknown(type);
        return ServerMessage::voiceTurnQuota(*used, *limit, boolMember(*turns, "exceeded").value_or(false),
                                             boolMember(*turns, "closed").value_or(false));
    }
    if (type == QLatin1String("action")) {
        const Json::Value *action = member(object, "action");
        if (!action || !action->is_object())
            return ServerMessage::unknown(type);
        const auto kind = stringMember(*action, "kind");
        if (!kind)
            return ServerMessage::unknown(type);
        // An unusable action still arrives as an action message that holds an unknown action; the
        // message itself is unknown only when the action object or its "kind" is missing or
        // wrongly typed.
        return ServerMessage::actionOf(parseAction(*action, *kind));
    }
    return ServerMessage::unknown(type);
}

} // namespace

// The flags and the snippet names are written even when false or empty; only the send mechanism
// can be left out.
Json::Ordered Features::jsonObject() const
{
    Json::Ordered object = Json::Ordered::object();
    object["cursor"] = cursor;
    object["clearInput"] = clearInput;
    object["calendar"] = calendar;
    object["card"] = card;
    object["tts"] = tts;
    object["snippet_names"] = stringArray(snippetNames);
    if (sendMechanism)
        object["send_mechanism"] = utf8(*sendMechanism);
    return object;
}

// Unset or empty members are skipped. An Env holding just an empty appBundleId therefore yields
// none, while one holding just an empty cursor yields {"cursor":{},"kb":null}.
std::optional<Json::Ordered> Env::jsonObject() const
{
    Json::Ordered object = Json::Ordered::object();
    if (locale)
        object["locale"] = utf8(*locale);
    if (!events.isEmpty()) {
        Json::Ordered array = Json::Ordered::array();
        for (const EnvEvent &event : events) {
            Json::Ordered entry = {{"title", utf8(event.title)}, {"start", utf8(event.start)}, {"end", utf8(event.end)}};
            if (event.location)
                entry["location"] = utf8(*event.location);
            array.push_back(std::move(entry));
        }
        object["events"] = std::move(array);
    }
    if (!holidays.isEmpty()) {
        Json::Ordered array = Json::Ordered::array();
        for (const EnvHoliday &holiday : holidays)
            array.push_back({{"title", utf8(holiday.title)}, {"date", utf8(holiday.date)}});
        object["holidays"] = std::move(array);
    }
    if (cursor) {
        Json::Ordered entry = Json::Ordered::object();
        if (cursor->before)
            entry["before"] = utf8(*cursor->before);
        if (cursor->after)
            entry["after"] = utf8(*cursor->after);
        if (cursor->clipboard)
            entry["clipboard"] = utf8(*cursor->clipboard);
        if (cursor->selected)
            entry["selected"] = utf8(*cursor->selected);
        if (!cursor->images.isEmpty())
            entry["images"] = stringArray(cursor->images);
        object["cursor"] = std::move(entry); // written even when empty
    }
    if (appBundleId && !appBundleId->isEmpty())
        object["app"] = {{"bundleId", utf8(*appBundleId)}};
    // Three outcomes: the document when there is one, an explicit null when there is only a
    // cursor, and no "kb" at all when there is neither.
    if (kb)
        object["kb"] = {{"title", utf8(kb->title)}, {"text", utf8(kb->text)}};
    else if (cursor)
        object["kb"] = nullptr;
    // Tests whether the value is set, not whether it is true, so a set false is written too.
    if (kbRetrieval)
        object["kbRetrieval"] = *kbRetrieval;
    if (object.empty())
        return std::nullopt;
    return object;
}

QString jsonText(const Json::Ordered &object)
{
    try {
        // Unsorted keys keep the order in which the builders inserted them, so "type" stays first;
        // slashes stay plain.
        return QString::fromUtf8(Json::encode(object, {.sortedKeys = false, .escapeSlashes = false}));
    } catch (const std::exception &) {
        return QStringLiteral("{}");
    }
}

QString hello(const Features &features, const std::optional<Env> &env)
{
    Json::Ordered object = {{"type", "hello"}, {"version", 1}, {"transport", "websocket"}};
    object["features"] = features.jsonObject();
    if (env) {
        // An Env that would write nothing leaves "env" out of the frame, just as passing none
        // does.
        if (auto envObject = env->jsonObject())
            object["env"] = std::move(*envObject);
    }
    return jsonText(object);
}

QString env(const Env &env)
{
    // The frame is produced even for an Env with nothing to write, and is then just
    // {"type":"env"}.
    Json::Ordered object = {{"type", "env"}};
    if (auto envObject = env.jsonObject())
        object["env"] = std::move(*envObject);
    return jsonText(object);
}

QString listenStart(const QString &mode)
{
    // The mode is passed on unchecked: "x" gives {"type":"listen","state":"start","mode":"x"}.
    return jsonText({{"type", "listen"}, {"state", "start"}, {"mode", utf8(mode)}});
}

QString listenStop()
{
    return jsonText({{"type", "listen"}, {"state", "stop"}});
}

std::optional<ServerMessage> parse(const QByteArray &utf8)
{
    const auto json = Json::parse(utf8);
    if (!json || !json->is_object())
        return std::nullopt;
    // Guards the dereference in parseObject(). {"type":5} and [1] give none, while {"type":"foo"}
    // passes and becomes unknown("foo").
    if (!stringMember(*json, "type"))
        return std::nullopt;
    return parseObject(*json);
}

std::optional<ServerMessage> parse(const QString &text)
{
    return parse(text.toUtf8());
}

} // namespace VoiceWire
