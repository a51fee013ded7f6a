#pragma once

#include "context/ContextStore.h"
#include "platform/preferences/Preferences.h"

// The context store's services for a benchmark: the given preferences and container, no session
// and no phrase engine, so only the store's own work is measured.
inline ContextStoreServices offlineContextServices(Preferences &preferences, const QString &container)
{
    ContextStoreServices s;
    s.defaults = &preferences;
    s.container = [container] { return std::optional<QString>(container); };
    s.sessionToken = [] { return std::optional<QString>(); };
    s.makePhraseEngine = [](PhraseSyncAdapters) -> std::shared_ptr<PhraseSyncRunning> { return nullptr; };
    return s;
}
