#pragma once

#include "app/AppLanguage.h"
#include "settings/SettingsLocalAdapter.h"

#include <QList>
#include <QStringList>

#include <functional>

class Preferences;

// The desktop's eight synchronised settings and the preference keys they live in:
//   app.uiLanguage             "velor.ui.language" (absent = follow the system)
//   translate.desktopTarget    "velor.askContext.translationTargetLanguage", then
//                              "velor.mac.translationTargetLanguage"
//   dictation.cjkLatinSpace    "velor.mac.dictationCjkLatinSpace"
//   dictation.joiner           "velor.mac.dictationJoiner"
//   dictation.noPunctuation    "velor.mac.dictationNoPunctuation"
//   history.retention          "velor.history.retention"
//   desktop.interactionSounds  "velor.mac.interactionSounds"
//   desktop.muteWhileDictating "velor.mac.muteWhileDictating"
// The adapters only read and write keys; what must follow an adopted value (the interface
// language, pruning history, announcing a new translation target) is the coordinator's.
//
// `availableLanguages` lists the interface languages this build has texts for; it is asked afresh
// on every acceptance test of app.uiLanguage.
[[nodiscard]] QList<SettingsLocalAdapter> makeMacSettingsAdapters(Preferences &defaults,
                                                                  std::function<QList<AppLanguage>()> availableLanguages);

// Every preference key the eight adapters read: a write to one of them may need a sync.
[[nodiscard]] const QStringList &macSettingsAdapterKeys();
