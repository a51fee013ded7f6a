/*
 * Gives the device an id that survives restarts, by reusing the stored one or storing a new one,
 * and pairs it with the computer's name.
 */
#include "network/DeviceIdentity.h"

#include "core/Log.h"
#include "platform/preferences/Preferences.h"
#include "platform/system/ComputerName.h"

#include <QUuid>

namespace {

// The canonical 36-character form ("8-4-4-4-12" hexadecimal, either case); braces or other
// spellings are not a stored id.
bool isUUIDText(const QString &text)
{
    // The length rules out the braced form, which QUuid would accept; the all-zero UUID is refused
    // too, as it counts as null.
    return text.size() == 36 && !QUuid::fromString(text).isNull();
}

} // namespace

DeviceIdentity DeviceIdentity::load(Preferences &preferences, const std::function<std::optional<QString>()> &computerName)
{
    DeviceIdentity identity;
    const std::optional<QString> stored = preferences.stringValue(kDeviceIdKey);
    if (stored && isUUIDText(*stored)) {
        // Kept as written, lower case included, so the id stays the same text from run to run.
        identity.deviceId = *stored;
    } else {
        // Asked before the new id is stored; afterwards the key would be there in either case.
        const bool replaced = preferences.contains(kDeviceIdKey);
        identity.deviceId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        preferences.setValue(kDeviceIdKey, identity.deviceId);
        qCInfo(lcNetwork).noquote().nospace() << "MAC-NET device id created replaced=" << (replaced ? 1 : 0);
    }
    const std::optional<QString> name = computerName ? computerName() : std::nullopt;
    identity.deviceName = name && !name->isEmpty() ? *name : QStringLiteral("Mac");
    return identity;
}

const DeviceIdentity &DeviceIdentity::shared()
{
    static const DeviceIdentity identity = load(Preferences::standard(), &ComputerName::current);
    return identity;
}
