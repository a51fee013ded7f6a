#pragma once

#include "context/AskEnvironment.h"
#include "context/SharedContextSnapshot.h"
#include "delivery/TextContext.h"
#include "network/Variant.h"
#include "settings/TranslationTargetLanguage.h"
#include "shortcuts/ShortcutAction.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

// What an answer with variants keeps so that the user can pick one or ask for another set: the
// round's recording and clipboard image stay on disk while it is cached.
struct CachedVariantsSession {
    QUuid id = QUuid::createUuid(); // tells a redo whether the cache it started from is still shown
    ShortcutAction action = ShortcutAction::ask;
    QUrl audioURL;
    qint64 durationMs = 0;
    TextContext context;
    std::optional<QString> clipboardText;
    AskEnvironment environment;
    SharedContextSnapshot sharedContext;
    TranslationTargetLanguage translationTargetLanguage = TranslationTargetLanguage::automatic;
    std::optional<QString> clipboardImagePath;
    std::optional<QString> title;
    QList<Variant> variants;
    std::optional<QString> requestId;
};
