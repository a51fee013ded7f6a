#pragma once

#include "context/DictionaryMutation.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class Preferences;

// The dictionary changes the server has not accepted yet, oldest first, kept in the preferences as
// a data value holding the JSON array. Every save writes a new change token under key +
// ".generation" (so a download can tell the journal changed while it waited) and flushes the
// preferences to disk. Main thread only.
class DictionarySyncJournal {
public:
    static inline const QString kKey = QStringLiteral("velor.dictionary.pendingMutations.v1");

    DictionarySyncJournal(Preferences &preferences, QString key = kKey);

    // The stored mutations; empty when absent or undecodable.
    [[nodiscard]] QList<DictionaryMutation> load() const;
    // Stores the mutations (an empty list as an empty array) and renews the token.
    void save(const QList<DictionaryMutation> &mutations);
    // The change token; none when never written.
    [[nodiscard]] std::optional<QString> generation() const;
    // `words` with every stored mutation applied, oldest first.
    [[nodiscard]] QStringList applyPending(const QStringList &words) const;
    // Appends a mutation deleting one word.
    void recordDeletion(const QString &word);
    // Drops the mutations with that id; writes nothing when there is none.
    void remove(const QString &mutationId);

private:
    Preferences &m_preferences;
    QString m_key;
};

// A new random UUID as upper-case text without braces.
[[nodiscard]] QString newUpperCaseUuid();
