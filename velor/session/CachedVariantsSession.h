#pragma once

#include "context/MacAskEnvironment.h"
#include "context/MacSharedContextSnapshot.h"
#include "delivery/MacTextContext.h"
#include "network/Variant.h"
#include "settings/MacTranslationTargetLanguage.h"
#include "shortcuts/MacShortcutAction.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

// What an answer with variants keeps so that the user can pick one or ask for another set: the
// round's recording and clipboard image stay on disk while it is cached.
struct MacCachedVariantsSession {
    QUuid id = QUuid::createUuid(); // tells a redo whether the cache it started from is still shown
    MacShortcutAction action = MacShortcutAction::ask;
    QUrl audioURL;
    qint64 durationMs = 0;
    MacTextContext context;
    std::optional<QString> clipboardText;
    MacAskEnvironment environment;
    MacSharedContextSnapshot sharedContext;
    MacTranslationTargetLanguage translationTargetLanguage = MacTranslationTargetLanguage::automatic;
    std::optional<QString> clipboardImagePath;
    std::optional<QString> title;
    QList<Variant> variants;
    std::optional<QString> requestId;
};
