#pragma once

#include "sync/PhraseMutation.h"
#include "sync/PhraseOp.h"

#include "core/Json.h"

#include <QList>
#include <QString>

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
