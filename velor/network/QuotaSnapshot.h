#pragma once

#include "core/Json.h"
#include "remoteconfig/Entitlements.h"

#include <QString>

#include <optional>

// One usage window of the account, in characters.
struct QuotaWindow {
    qint64 used = 0;  // may be reported negative
    qint64 limit = 0; // may be 0
    friend bool operator==(const QuotaWindow &, const QuotaWindow &) = default;
};

// The account's sign-in channels.
struct LoginChannels {
    std::optional<bool> apple;
    std::optional<QString> email;
    std::optional<QString> phone;
    std::optional<bool> google;
    friend bool operator==(const LoginChannels &, const LoginChannels &) = default;
};

// The account record of GET me/quota: usage windows, limits, profile bits and the account's
// entitlements, with the field names as JSON keys at the top level of the body.
struct QuotaSnapshot {
    QuotaWindow daily;
    QuotaWindow weekly;
    bool unlimited = false;
    std::optional<QString> displayName;
    std::optional<LoginChannels> loginChannels;
    std::optional<QString> oauthEmail; // the address of the bound Google account
    std::optional<Entitlements> entitlements;

    // Lenient, field by field, so that one odd field cannot cost the others (the entitlements
    // above all): a window that is missing or not an object reads {0, 0} (and a missing or odd
    // member 0), "unlimited" false, the optional texts and channel flags none. "entitlements"
    // absent or null gives none; any other value goes to Entitlements::decode, which never fails.
    // Throws Json::DecodingError only when the body is not a JSON object.
    [[nodiscard]] static QuotaSnapshot decode(const Json::Value &json);

    friend bool operator==(const QuotaSnapshot &, const QuotaSnapshot &) = default;
};
