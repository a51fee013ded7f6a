#pragma once

#include "core/Json.h"

#include <QList>
#include <QString>

#include <optional>

// One invite code of the user; identified by `code`.
struct InviteCode {
    QString code;
    QString status;
    std::optional<qint64> claimedAt;
    std::optional<qint64> activatedAt;

    // Strict: "code", "status" required strings; "claimedAt", "activatedAt" optional integers.
    [[nodiscard]] static InviteCode decode(const Json::Value &json);

    friend bool operator==(const InviteCode &, const InviteCode &) = default;
};

// The invite page's record: the whole body of GET me/invites. Other keys of the body (a reward
// record among them) are not read.
struct InviteSnapshot {
    std::optional<QString> shareTextTemplate; // absent or null: none
    QList<InviteCode> codes;

    // Strict: "codes" required, every element an InviteCode. Throws Json::DecodingError.
    [[nodiscard]] static InviteSnapshot decode(const Json::Value &json);

    friend bool operator==(const InviteSnapshot &, const InviteSnapshot &) = default;
};
