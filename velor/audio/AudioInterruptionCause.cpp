/*
 * Translates between interruption causes and their outside forms: numeric reason codes, raw-value
 * text, JSON and the message shown to the user. rawValue() is the central table: fromRawValue()
 * searches it, encodeJSON() wraps its text, and decodeJSON() goes back through fromRawValue().
 * Reason codes that match no entry end as unknown, whereas text that matches nothing gives no
 * cause at all.
 */
#include "audio/AudioInterruptionCause.h"

#include "core/Json.h"

QString AudioInterruptionCause::rawValue() const
{
    switch (m_value) {
    case otherApp:
        return QStringLiteral("otherApp");
    case builtInMicMuted:
        return QStringLiteral("builtInMicMuted");
    case routeDisconnected:
        return QStringLiteral("routeDisconnected");
    case newDevice:
        return QStringLiteral("newDevice");
    case systemStateChange:
        return QStringLiteral("systemStateChange");
    case mediaServicesReset:
        return QStringLiteral("mediaServicesReset");
    case sceneBackgrounded:
        return QStringLiteral("sceneBackgrounded");
    case unknown:
        return QStringLiteral("unknown");
    }
    // Reached only if m_value holds none of the enumerators. The switch has no default, so a
    // compiler can warn when a new enumerator is left out.
    return QStringLiteral("unknown");
}

// Shown exactly as written, in every interface language.
QString AudioInterruptionCause::message() const
{
    switch (m_value) {
    case otherApp:
        return QStringLiteral("录音被其他应用打断了，请重新开始"); // l10n-ignore
    case builtInMicMuted:
        return QStringLiteral("麦克风被遮住了，打开保护盖后再试"); // l10n-ignore
    case routeDisconnected:
        return QStringLiteral("刚才用的麦克风断开了，换一个或重新连接后再试"); // l10n-ignore
    case newDevice:
        return QStringLiteral("检测到新的音频设备，已切换过去，请重新开始"); // l10n-ignore
    case systemStateChange:
        return QStringLiteral("系统音频设置变了，请重新开始"); // l10n-ignore
    case mediaServicesReset:
        return QStringLiteral("系统音频服务重启了，请重新开始"); // l10n-ignore
    case sceneBackgrounded:
        return QStringLiteral("录音在切到后台时被中断了，请重新开始"); // l10n-ignore
    case unknown:
        return QStringLiteral("录音被系统中断了，请重新开始"); // l10n-ignore
    }
    return QStringLiteral("录音被系统中断了，请重新开始"); // l10n-ignore
}

std::optional<AudioInterruptionCause> AudioInterruptionCause::fromRawValue(const QString &rawValue)
{
    // Compares against rawValue() instead of keeping a second table. A new cause must therefore
    // also enter allCases, or its text could be written but not read back.
    for (Value value : allCases) {
        if (AudioInterruptionCause(value).rawValue() == rawValue)
            return AudioInterruptionCause(value);
    }
    return std::nullopt;
}

AudioInterruptionCause AudioInterruptionCause::fromInterruptionReason(std::optional<std::uint32_t> reason)
{
    if (!reason)
        return unknown;
    switch (*reason) {
    case 0:
        return otherApp;
    case 1:
        return unknown;
    case 2:
        return builtInMicMuted;
    case 3:
        return sceneBackgrounded;
    case 4:
        return routeDisconnected;
    default:
        return unknown;
    }
}

// The two code tables are separate: 3 gives sceneBackgrounded as an interruption reason but
// systemStateChange here, so a code must go to the function of its own kind.
AudioInterruptionCause AudioInterruptionCause::fromRouteChangeReason(std::optional<std::uint32_t> reason)
{
    if (!reason)
        return unknown;
    switch (*reason) {
    case 1:
        return newDevice;
    case 2:
    case 7:
        return routeDisconnected;
    case 3:
    case 4:
    case 6:
    case 8:
        return systemStateChange;
    default:
        return unknown;
    }
}

QByteArray AudioInterruptionCause::encodeJSON() const
{
    return Json::encode(Json::Value(Json::utf8(rawValue())));
}

std::optional<AudioInterruptionCause> AudioInterruptionCause::decodeJSON(const QByteArray &json)
{
    const std::optional<Json::Value> value = Json::parse(json);
    if (!value)
        return std::nullopt;
    const std::optional<QString> text = Json::as<QString>(*value);
    // The text "unknown" decodes to the cause unknown, so nullopt means that the JSON, its type or
    // its text did not fit.
    return text ? fromRawValue(*text) : std::nullopt;
}
