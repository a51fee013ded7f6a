#pragma once

#include <QString>
#include <QStringList>

// One pending change of the dictionary journal, sent to the server as one mutation.
struct DictionaryMutation {
    QString mutationId; // a random UUID, upper-case text
    QStringList addedTerms;
    QStringList deletedTerms;

    friend bool operator==(const DictionaryMutation &, const DictionaryMutation &) = default;
};
