/*
 * Keeps one process-wide pointer to the installed bookkeeping, read and replaced atomically;
 * nothing here deletes it, so the installer must keep the object alive while it is used.
 */
#include "remoteconfig/RemoteConfigDataVersions.h"

#include <QtGlobal>

#include <atomic>

namespace {

std::atomic<RemoteConfigDataVersions *> installed{nullptr};

} // namespace

RemoteConfigDataVersions &RemoteConfigDataVersions::shared()
{
    RemoteConfigDataVersions *bookkeeping = installed.load();
    if (!bookkeeping)
        qFatal("RemoteConfigDataVersions::shared() used before the data-version bookkeeping was installed");
    return *bookkeeping;
}

void RemoteConfigDataVersions::setShared(RemoteConfigDataVersions *bookkeeping)
{
    installed.store(bookkeeping);
}
