/*
 * Gives access to the speaker-isolation engine in use and reduces errors to a domain and code.
 * Callers go through shared(), which returns the engine held in one atomic pointer or, when that
 * is null, a built-in one that fails each profile and stream request.
 */
#include "speech/VelorVoiceFocusNative.h"

#include <atomic>
#include <typeinfo>

namespace {

// Not owned: whoever installs an engine must keep it alive while callers may still use the
// reference from shared(). Storing null brings the built-in one back.
std::atomic<VelorVoiceFocusNative *> g_engine{nullptr};

void setUnavailable(VoiceFocusNativeError *error)
{
    if (error)
        *error = {VelorVoiceFocusNative::errorDomain, VelorVoiceFocusNative::unavailable};
}

} // namespace

qint64 VelorVoiceFocusNative::enrollmentIssueForError(const VoiceFocusNativeError &error)
{
    if (error.domain != errorDomain)
        return 0;
    return error.code == unclearReading || error.code == mixedSpeakers ? error.code : 0;
}

// Rethrows to find the type. The engine's error is caught first so that it keeps its own code;
// another std::exception gives its type name and 0, and a null pointer or any other thrown value
// gives an empty domain and 0.
VoiceFocusNativeError VelorVoiceFocusNative::nativeError(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const VoiceFocusEngineError &engine) {
        return engine.error();
    } catch (const std::exception &other) {
        return {QString::fromLatin1(typeid(other).name()), 0};
    } catch (...) {
    }
    return {};
}

VelorVoiceFocusNative &VelorVoiceFocusNative::shared()
{
    static UnavailableVoiceFocusNative builtIn;
    VelorVoiceFocusNative *installed = g_engine.load();
    return installed ? *installed : builtIn;
}

void VelorVoiceFocusNative::setShared(VelorVoiceFocusNative *engine) { g_engine.store(engine); }

std::optional<QByteArray> UnavailableVoiceFocusNative::profileFromPCM(const QByteArray &, const QString &, qint64,
                                                                      VoiceFocusNativeError *error)
{
    setUnavailable(error);
    return std::nullopt;
}

std::unique_ptr<VelorVoiceFocusStream> UnavailableVoiceFocusNative::streamWithProfile(const QByteArray &, const QString &,
                                                                                      const Tuning &, qint64,
                                                                                      const std::vector<qint64> &,
                                                                                      VoiceFocusNativeError *error)
{
    setUnavailable(error);
    return nullptr;
}
