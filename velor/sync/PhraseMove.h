#pragma once

#include "context/Snippet.h"
#include "sync/PhraseOp.h"

#include <QList>
#include <QUuid>

#include <optional>
#include <utility>

// How the library page asks to move one phrase.
struct PhraseMove {
    enum class Kind { before, after, top, up, down };
    Kind kind = Kind::top;
    QUuid target; // before, after

    [[nodiscard]] static PhraseMove before(QUuid id) { return {Kind::before, id}; }
    [[nodiscard]] static PhraseMove after(QUuid id) { return {Kind::after, id}; }
    [[nodiscard]] static PhraseMove top() { return {Kind::top, {}}; }
    [[nodiscard]] static PhraseMove up() { return {Kind::up, {}}; }
    [[nodiscard]] static PhraseMove down() { return {Kind::down, {}}; }
};

// The list after moving the phrase `id`, and the reorder operation that records it: the ids
// (upper-case) of the new list up to and including the moved phrase's new place. None when the id
// is unknown, the target is the phrase itself or unknown, or the move changes nothing.
[[nodiscard]] std::optional<std::pair<QList<Snippet>, PhraseOp>> planSnippetMove(const QList<Snippet> &list,
                                                                                    const QUuid &id, const PhraseMove &move);
