/*
 * Turns a parsed voice message into one short line of text, so a table row can state its expected
 * result as a string. The overload for messages handles an absent one and passes an agent action
 * on to the other overload, putting "action:" in front.
 */
#pragma once

#include "dialog/VoiceWire.h"

#include <QStringList>

// One line per message, for tables: "stt(hi)", "quota(3,10,false,false)", "action:unknown(insert)".
inline QString describe(const VoiceWire::AgentAction &action)
{
    using Kind = VoiceWire::AgentAction::Kind;
    switch (action.kind) {
    case Kind::snippet: return QStringLiteral("snippet(%1)").arg(action.name);
    case Kind::calendar: {
        QStringList titles;
        // Only titles are shown; an event's other members can't be checked through this text.
        for (const CalendarCreateEvent &event : action.events)
            titles.append(event.title);
        return QStringLiteral("calendar(%1)").arg(titles.join(QLatin1Char('|')));
    }
    case Kind::copyBlock: return QStringLiteral("copyBlock(%1)").arg(action.text);
    case Kind::insert: return QStringLiteral("insert(%1)").arg(action.text);
    case Kind::options: return QStringLiteral("options(%1)").arg(action.items.join(QLatin1Char('|')));
    case Kind::optionsPending: return QStringLiteral("optionsPending");
    case Kind::text: return QStringLiteral("text(%1)").arg(action.text);
    // Both values go in with one arg() call, so a "%2" inside the first is not replaced by the
    // second.
    case Kind::clearInput: return QStringLiteral("clearInput(%1,%2)").arg(action.before, action.after);
    case Kind::send: return QStringLiteral("send");
    case Kind::unknown: return QStringLiteral("unknown(%1)").arg(action.unknownKind);
    }
    // Reached only for a value outside the enumerators. Without a default label, compilers can
    // warn when a new kind isn't handled.
    return {};
}

inline QString describe(const std::optional<VoiceWire::ServerMessage> &message)
{
    using Kind = VoiceWire::ServerMessage::Kind;
    // An absent message reads "nothing", unlike a message of an unknown type.
    if (!message)
        return QStringLiteral("nothing");
    switch (message->kind) {
    case Kind::hello: return QStringLiteral("hello(%1)").arg(message->sessionId);
    case Kind::stt: return QStringLiteral("stt(%1)").arg(message->text);
    case Kind::ttsStart: return QStringLiteral("ttsStart");
    case Kind::ttsSentence: return QStringLiteral("ttsSentence(%1)").arg(message->text);
    case Kind::ttsStop: return QStringLiteral("ttsStop");
    case Kind::emotion: return QStringLiteral("emotion(%1,%2)").arg(message->emotion, message->text);
    case Kind::voiceTurnQuota:
        return QStringLiteral("quota(%1,%2,%3,%4)")
            .arg(message->used)
            .arg(message->limit)
            .arg(QLatin1String(message->exceeded ? "true" : "false"), QLatin1String(message->closed ? "true" : "false"));
    case Kind::action: return QStringLiteral("action:") + describe(message->action);
    case Kind::unknown: return QStringLiteral("unknown(%1)").arg(message->type);
    }
    return {};
}
