#include "audio/PlatformCallGuard.h"

#include "app/AudioLogger.h"

#include "platform/audio/PlatformException.h"

#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

namespace detail {

void platformCallRaised(const QString &label, const QString &name, const std::optional<QString> &reason)
{
    // The tag is the one every log rule knows; the words say what failed: a call into the audio
    // layer (the sound server through libpulse) that raised.
    qCWarning(audioLogger).noquote() << QStringLiteral("MAC-OBJC platform call %1 raised %2: %3")
                                         .arg(label, name, reason.value_or(QStringLiteral("-")));
    throw PlatformCallException(label, name, reason);
}

void platformCallRaisedCurrent(const QString &label)
{
    try {
        throw;
    } catch (const audio::PlatformException &raised) {
        platformCallRaised(label, raised.name(), raised.reason());
    } catch (const std::exception &error) {
        int status = 0;
        char *demangled = abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status);
        const QString name = QString::fromUtf8(status == 0 && demangled ? demangled : typeid(error).name());
        std::free(demangled);
        const QString reason = QString::fromUtf8(error.what());
        platformCallRaised(label, name, reason.isEmpty() ? std::nullopt : std::optional<QString>(reason));
    } catch (...) {
        platformCallRaised(label, QStringLiteral("unknown"), std::nullopt);
    }
}

} // namespace detail
