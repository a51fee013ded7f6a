#pragma once

#include <QString>

// Where the context library keeps its lists in the preferences: the store writes them, the ask's
// snapshot reads them.
namespace ContextStorageKeys {
inline const QString dictionary = QStringLiteral("velor.dictionary");
inline const QString snippets = QStringLiteral("velor.snippets");
inline const QString knowledgeServerState = QStringLiteral("velor.knowledge.serverState");
} // namespace ContextStorageKeys
