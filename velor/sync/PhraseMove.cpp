/*
 * Works out where a phrase lands after a move and the reorder operation that records it, leaving
 * the caller's list untouched.
 */
#include "sync/PhraseMove.h"

namespace {

qsizetype indexOf(const QList<Snippet> &list, const QUuid &id)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].id == id)
            return i;
    }
    return -1;
}

} // namespace

std::optional<std::pair<QList<Snippet>, PhraseOp>> planSnippetMove(const QList<Snippet> &list, const QUuid &id,
                                                                      const PhraseMove &move)
{
    const qsizetype i = indexOf(list, id);
    if (i < 0)
        return std::nullopt;
    qsizetype t = 0;
    switch (move.kind) {
    case PhraseMove::Kind::top:
        t = 0;
        break;
    case PhraseMove::Kind::up:
        t = i - 1;
        break;
    case PhraseMove::Kind::down:
        t = i + 1;
        break;
    case PhraseMove::Kind::before:
    case PhraseMove::Kind::after: {
        if (move.target == id)
            return std::nullopt;
        const qsizetype j = indexOf(list, move.target);
        if (j < 0)
            return std::nullopt;
        // t counts in the list without the phrase, so a target behind it shifts down by one. In A,
        // B, C, moving A before C has i 0, j 2 and t 1, giving B, A, C.
        if (move.kind == PhraseMove::Kind::before)
            t = i > j ? j : j - 1;
        else
            t = i > j ? j + 1 : j;
        break;
    }
    }
    // Also stops up on the first phrase (t is -1) and down on the last.
    if (t == i || t < 0 || t >= list.size())
        return std::nullopt;
    QList<Snippet> moved = list;
    const Snippet phrase = moved.takeAt(i);
    moved.insert(t, phrase);
    QStringList ids;
    // Phrases past t keep their relative order, so the ids up to t are enough.
    for (qsizetype k = 0; k <= t; ++k)
        ids.append(moved[k].id.toString(QUuid::WithoutBraces).toUpper());
    return std::make_pair(moved, PhraseOp::reorder(ids));
}
