#pragma once

#include "sync/PhraseItem.h"
#include "sync/PhraseMutation.h"
#include "sync/PhraseOp.h"

#include "core/Json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class Preferences;

// The phrase edits not yet on the server: mutations sealed for pushing and operations still
// open, scoped to an account tag. Stored as one JSON object; every key is optional on reading.
struct PhraseOutbox {
    std::optional<QString> account;
    bool adopted = false;
    bool localIsForeign = false;
    bool legacyToppedUp = false;
    QList<PhraseMutation> sealed;
    QList<PhraseOp> open;

    [[nodiscard]] bool hasPendingChanges() const { return !sealed.isEmpty() || !open.isEmpty(); }

    // The engine's operations. Mutation ids made here are lower-case UUID texts; a limit below 1
    // counts as 1; mutation ids are compared exactly, account tags too.

    // Scopes the outbox to `tag`: an unscoped outbox takes it and keeps its operations; another
    // account's is emptied and its local list marked foreign. True when anything changed.
    bool bind(const QString &tag);
    // Every unsent operation: the sealed mutations' in order, then the open ones.
    [[nodiscard]] QList<PhraseOp> pendingOps() const;
    // The first sealed mutation; else the first `limit` open operations sealed as a new one; none
    // when nothing is pending. Open operations stay open while anything is sealed.
    std::optional<PhraseMutation> nextMutation(int limit);
    // Seals every open operation in mutations of at most `limit`; the ids of all sealed mutations.
    QStringList sealAll(int limit);
    void renewMutationId(const QString &mutationId);
    // The mutation becomes one mutation per operation, in place.
    void split(const QString &mutationId);
    void drop(const QString &mutationId);
    // Puts `ops` ahead of everything pending: as new mutations of at most `limit` in front of the
    // sealed ones when something is sealed, else in front of the open operations.
    void prepend(const QList<PhraseOp> &ops, int limit);
    // Removes the first sealed mutation with that id.
    void removeFirst(const QString &mutationId);

    [[nodiscard]] static QString newMutationId();

    // {"account" (only when present), "adopted", "localIsForeign", "legacyToppedUp", "sealed":
    // [{"mutationId", "ops"}], "open": [op]}; an op is {"op": "upsert", "id", "name", "body"},
    // {"op": "delete", "id", "localName" (only when present)} or {"op": "reorder", "ids"}.
    [[nodiscard]] Json::Ordered encode() const;
    // Throws Json::DecodingError, also for an op of another kind ("unknown phrase op <kind>").
    [[nodiscard]] static PhraseOutbox decode(const Json::Value &json);
    [[nodiscard]] static Json::Ordered encodeOp(const PhraseOp &op);
    [[nodiscard]] static PhraseOp decodeOp(const Json::Value &json);

    friend bool operator==(const PhraseOutbox &, const PhraseOutbox &) = default;
};

// The operations applied in order to a list (ids compared lower-cased): an upsert changes the first
// match (keeping its id text) or appends; a delete removes every match; a reorder takes the first
// untaken match of each id, in order, and leaves the rest after them in their previous order.
[[nodiscard]] QList<PhraseItem> applyPhraseOps(const QList<PhraseOp> &ops, QList<PhraseItem> items);

// The outbox in the preferences under "velor.phrases.outbox.v1", as UTF-8 JSON data. No cached
// copy: every user loads, changes and saves it in one step on the GUI thread.
class PhraseOutboxStore {
public:
    static inline const QString kKey = QStringLiteral("velor.phrases.outbox.v1");

    explicit PhraseOutboxStore(Preferences *defaults) : m_defaults(defaults) {}

    // The empty outbox when there is no store, no value or one that does not decode.
    [[nodiscard]] PhraseOutbox load() const;
    // Nothing is written without a store.
    void save(const PhraseOutbox &outbox) const;

private:
    Preferences *m_defaults;
};
