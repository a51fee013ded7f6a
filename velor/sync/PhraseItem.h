#pragma once

#include <QString>

// A phrase as the phrase sync sees it: ids are texts (upper-case UUID text for phrases made here,
// the server's id or a derived one for the others).
struct PhraseItem {
    QString id;
    QString name;
    QString body;

    friend bool operator==(const PhraseItem &, const PhraseItem &) = default;
};
