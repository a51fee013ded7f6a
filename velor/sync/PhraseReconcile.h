#pragma once

#include "sync/PhraseItem.h"
#include "sync/PhraseOp.h"
#include "sync/PhraseServerList.h"

#include <QList>

// Bringing the server's phrase list, the local list and the pending operations together. Ids and
// names are compared lower-cased; texts pass on as received (a trimmed server id excepted).

// One item per server item, in server order: its id trimmed of spaces and tabs when anything is
// left (repeats included); else the id of the first local item with that name; else the stable
// UUID of "phrase:" + lower-cased name, with "#" + position when that id is already used.
[[nodiscard]] QList<PhraseItem> phraseItems(const QList<PhraseServerList::Item> &server, const QList<PhraseItem> &local);

// Pending operations on local ids retargeted to the server id of the phrase with the same name;
// an alias found by one operation is followed by later operations on the same old id.
[[nodiscard]] QList<PhraseOp> remapPhraseOps(const QList<PhraseOp> &ops, const QList<PhraseItem> &local,
                                             const QList<PhraseItem> &server);

// Upserts of the local phrases the server does not have by name and no pending upsert carries.
[[nodiscard]] QList<PhraseOp> topUpPhraseOps(const QList<PhraseItem> &local, const QList<PhraseItem> &server,
                                             const QList<PhraseOp> &pending);
