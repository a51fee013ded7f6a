/*
 * Maps the dialog phases to their raw strings, which are also their JSON form, and to localized
 * labels. Reading goes the other way by searching all() for the phase whose raw string matches, so
 * the strings are written down once.
 */
#include "dialog/VoiceAgentPhase.h"

#include "app/L10n.h"

namespace VoiceAgentPhases {

const QList<VoiceAgentPhase> &all()
{
    // fromRawValue() searches only this list, so a phase left out of it could be encoded but not
    // decoded.
    static const QList<VoiceAgentPhase> phases = {VoiceAgentPhase::connecting, VoiceAgentPhase::listening,
                                                  VoiceAgentPhase::thinking, VoiceAgentPhase::speaking,
                                                  VoiceAgentPhase::ended};
    return phases;
}

QString rawValue(VoiceAgentPhase phase)
{
    switch (phase) {
    case VoiceAgentPhase::connecting: return QStringLiteral("connecting");
    case VoiceAgentPhase::listening: return QStringLiteral("listening");
    case VoiceAgentPhase::thinking: return QStringLiteral("thinking");
    case VoiceAgentPhase::speaking: return QStringLiteral("speaking");
    case VoiceAgentPhase::ended: return QStringLiteral("ended");
    }
    // Only a value outside the enumerators gets here; it reads as connecting, while label() gives
    // an empty text for it.
    return QStringLiteral("connecting");
}

std::optional<VoiceAgentPhase> fromRawValue(const QString &raw)
{
    for (VoiceAgentPhase phase : all()) {
        if (rawValue(phase) == raw)
            return phase;
    }
    return std::nullopt;
}

QString label(VoiceAgentPhase phase)
{
    switch (phase) {
    case VoiceAgentPhase::connecting: return L10n::format(QStringLiteral("连接中…"));
    case VoiceAgentPhase::listening: return L10n::format(QStringLiteral("在听…"));
    case VoiceAgentPhase::thinking: return L10n::format(QStringLiteral("思考中…"));
    case VoiceAgentPhase::speaking: return L10n::format(QStringLiteral("回复中…"));
    case VoiceAgentPhase::ended: return L10n::format(QStringLiteral("已结束"));
    }
    return {};
}

Json::Value encode(VoiceAgentPhase phase)
{
    return rawValue(phase).toStdString();
}

VoiceAgentPhase decode(const Json::Value &json)
{
    const auto raw = Json::as<QString>(json);
    // The two failures stay distinguishable: the number 3 is a typeMismatch, the string
    // "Listening" is dataCorrupted because of its capital letter.
    if (!raw)
        throw Json::DecodingError(Json::DecodingError::Kind::typeMismatch, "phase");
    const auto phase = fromRawValue(*raw);
    if (!phase)
        throw Json::DecodingError(Json::DecodingError::Kind::dataCorrupted, "phase");
    return *phase;
}

} // namespace VoiceAgentPhases
