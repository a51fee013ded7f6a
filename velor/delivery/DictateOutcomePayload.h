#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// What became of a delivered dictation, as reported to the backend (me/dictate/outcome) and kept
// in the learning's outbox until then. Encoded as a compact JSON object whose keys are the field
// names, in field order; an absent finalText or rewrite is left out, never written as null.
struct DictateOutcomePayload {
    QString requestId;
    QString captureReason; // "timeout", "superseded", "sent" or "dismissed"
    bool windowComplete = true;
    std::optional<QString> finalText;
    std::optional<bool> rewrite; // true or absent: never sent as false

    [[nodiscard]] QByteArray encode() const;

    friend bool operator==(const DictateOutcomePayload &, const DictateOutcomePayload &) = default;
};
