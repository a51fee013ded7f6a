#pragma once

#include "core/Json.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

// One contact link of the server configuration.
struct RemoteContactItem {
    QString label;
    QString href; // the link
    std::optional<bool> external; // carried, not read here

    friend bool operator==(const RemoteContactItem &, const RemoteContactItem &) = default;
};

// The contact links of the server configuration ("contacts"), from which the user-group link of
// the feedback page and the "help and feedback" items is chosen.
struct RemoteContacts {
    std::vector<RemoteContactItem> items;

    // Strict: "items" is required and every item needs a text `label` and `href`. Throws
    // Json::DecodingError otherwise.
    [[nodiscard]] static RemoteContacts decode(const Json::Value &json);
    [[nodiscard]] Json::Ordered encode() const;

    // The link the user-group actions open. The first item whose label names the user group's
    // social platform, or whose link is on that platform's short-link or web domain, decides: its
    // link when it starts with "https://" and parses as a URL; otherwise (also with no list or no
    // matching item) the built-in user-group link. Never fails.
    [[nodiscard]] static QUrl socialContactItem(const std::optional<std::vector<RemoteContactItem>> &items);
    // The built-in user-group link (the deployment's VELOR_USER_GROUP_URL), worked out once.
    [[nodiscard]] static QUrl defaultUserGroupURL();

    friend bool operator==(const RemoteContacts &, const RemoteContacts &) = default;
};
