#pragma once

#include "account/StoredToken.h"
#include "network/QuotaSnapshot.h"

#include <QList>
#include <QString>

#include <optional>

// The account page's sign-in method rows: which method the session counts as current and the rows
// the methods card shows for it. Pure functions of what the auth manager and the account record hold.
namespace SignInMethodRules {

// The stored method; else derived from the account's channels: Apple when bound, then an e-mail,
// then the phone. Google is never derived. None without channels.
[[nodiscard]] std::optional<LoginMethod> currentLoginMethod(
    std::optional<LoginMethod> stored, const std::optional<LoginChannels> &channels);

struct Inputs {
    std::optional<LoginMethod> storedMethod;
    std::optional<QString> sessionEmail; // the auth manager's
    std::optional<QString> sessionPhone;
    std::optional<LoginChannels> channels; // the account record's
    std::optional<QString> oauthEmail;
    bool googleEnabled = false;
    bool isBindingGoogle = false;
};

// One row; texts already looked up. `trailing`: "none", "chevron" or "checkmark". `action`:
// "" (no button), "bindPhone", "bindEmail" or "bindGoogle".
struct Row {
    QString id; // "currentApple", "currentEmail", "currentPhone", "currentGoogle", "appleConnected",
                // "phone", "email", "googleBound", "google"
    QString icon;
    bool googleMark = false;
    QString title;
    QString subtitle;
    QString trailingText;
    QString trailing;
    QString action;
    bool enabled = true;
    friend bool operator==(const Row &, const Row &) = default;
};

[[nodiscard]] QList<Row> rows(const Inputs &inputs);

} // namespace SignInMethodRules

// The invite page's texts: status lines, the invite link and the invitation text.
namespace InviteRules {

// The line under a code: the four known statuses by exact comparison, anything else as it came.
[[nodiscard]] QString statusText(const QString &status);
// White space and line breaks gone at both ends, upper-cased.
[[nodiscard]] QString normalizedCode(const QString &code);
// The web site's invite page for the code: the code normalised and percent-encoded as one query
// value (only unreserved characters stay), so nothing in it adds or cuts query parameters.
[[nodiscard]] QString inviteLink(const QString &code);
// The built-in invitation: the code as {0}, its link as {1}.
[[nodiscard]] QString defaultShareText(const QString &code);
// The server's template with "{code}", "{downloadLink}" and "{inviteLink}" filled in one pass
// (text put in by a replacement is never read again); the built-in text when the template is
// absent or blank.
[[nodiscard]] QString shareText(const std::optional<QString> &templateText, const QString &code);

} // namespace InviteRules

// The bind sheets' input checks.
namespace BindInputRules {

// Trimmed of white space (tabs and spaces of every kind, not line breaks): contains "@" and ".",
// does not end with "@", at least 5 characters.
[[nodiscard]] bool isEmailValid(const QString &email);
// Six numerals (of any script: "１２３４５６", "①②③④⑤⑥").
[[nodiscard]] bool isCodeComplete(const QString &code);
// The 11-digit mainland mobile number: trimmed, every space inside removed, one "+86" or "0086"
// prefix dropped, then "1", a digit 3-9 and nine more digits (of any script, given as ASCII).
// None otherwise; dashes and other separators are refused.
[[nodiscard]] std::optional<QString> normalizedPhone(const QString &text);

} // namespace BindInputRules
