#pragma once

#include "context/MacActiveSoulPayload.h"
#include "context/MacAskEnvironment.h"

#include <QStringList>
#include <QUrl>

#include <optional>

// The shared context of one voice round, as far as the backend requests read it.
struct MacSharedContextSnapshot {
    QStringList dictionaryEntries;
    MacActiveSoulPayload activeSoul;
    // The user's snippet names whose trimmed name is not empty, untrimmed, in their order.
    QStringList snippetNames;
    // The local data container; relative page-image paths of knowledge items resolve against it.
    std::optional<QUrl> containerURL;
    // The surroundings of an ask (time, place, calendar) when the round began.
    MacAskEnvironment environment;
    // The round asks the knowledge base.
    bool knowledgeRetrieval = false;
};
