/*
 * Keeps one process-wide set of hooks behind a mutex. makeAndFile() and discard() copy what they
 * need under the lock and call it after releasing it, so a hook may itself call setHooks() without
 * deadlock.
 */
#include "input/CaptureUploadStream.h"

#include <mutex>

namespace {
std::mutex hooksLock;
CaptureUploadStreams::Hooks &installedHooks()
{
    static CaptureUploadStreams::Hooks hooks;
    return hooks;
}
} // namespace

void CaptureUploadStreams::setHooks(Hooks hooks)
{
    std::lock_guard locker(hooksLock);
    installedHooks() = std::move(hooks);
}

std::shared_ptr<CaptureUploadStream> CaptureUploadStreams::makeAndFile(double sampleRate, const QString &path)
{
    Hooks hooks;
    {
        std::lock_guard locker(hooksLock);
        hooks = installedHooks();
    }
    if (!hooks.make)
        return nullptr;
    std::shared_ptr<CaptureUploadStream> stream = hooks.make(sampleRate);
    // A null stream is never filed, and without a file hook the stream is still returned.
    if (stream && hooks.file)
        hooks.file(stream, path);
    return stream;
}

void CaptureUploadStreams::discard(const QString &path)
{
    std::function<void(const QString &)> discard;
    {
        std::lock_guard locker(hooksLock);
        discard = installedHooks().discard;
    }
    if (discard)
        discard(path);
}
