#pragma once

#include "sync/PhraseOp.h"

#include <QByteArray>
#include <QList>
#include <QString>

// A sealed batch of phrase operations, pushed to the server as one mutation.
struct PhraseMutation {
    QString mutationId;
    QList<PhraseOp> ops;

    // The body of POST me/phrases/mutations: {"mutationId", "ops": [the operations' wire form]}.
    [[nodiscard]] QByteArray jsonBody() const;

    friend bool operator==(const PhraseMutation &, const PhraseMutation &) = default;
};
