#pragma once

#include "history/LocalHistoryStore.h"
#include "support/TestHelpers.h"

// What a test reads of a local history store, waiting (as the program never does on its GUI
// thread) for the answers the store gives by reply.
namespace HistoryReading {

// The store's list once its read (the first, or again after a failed one) is done.
inline QList<InteractionLog> read(LocalHistoryStore &store)
{
    TestHelpers::runTask(store.read());
    return store.allLogs();
}

// Whether the database lacks changes of the list once the writes asked for are done.
inline bool unpersisted(LocalHistoryStore &store)
{
    return TestHelpers::runTask(store.hasUnpersistedChanges());
}

} // namespace HistoryReading
