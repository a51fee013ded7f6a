#pragma once

#include "app/AppLanguage.h"

#include <QString>
#include <QUrl>

#include <optional>

// Where Velor finds its service and who it is: the backend address, the sign-in callback scheme,
// the keychain service of the session, the web sites. Each reads the bundle information
// (core/BundleInfo.h: a build-time default that an environment variable of the same name
// overrides) and falls back to a built-in value when the configured one is unusable, so none of
// these ever fails.

// The backend API base, worked out once on first use from VELOR_BACKEND_URL. It is https (plain
// http only for a loopback host, for tests and local development) and its path ends with "/", so
// relative endpoint paths ("dictate", "me/settings") resolve below it.
[[nodiscard]] QUrl backendBaseURL();

// The URL scheme of web sign-in callbacks: VELOR_AUTH_CALLBACK_SCHEME trimmed, or "velor" when it
// is missing, blank or not a valid scheme. A development build may set "velor-dev".
[[nodiscard]] QString authCallbackScheme();

// The keychain service of the stored session: the bundle identifier trimmed ("ai.velor.mac" when
// missing or blank) followed by ".session". Read afresh on each call.
[[nodiscard]] QString sessionKeychainService();

// The web page that starts Sign in with Apple: the VELOR_APPLE_SIGNIN_SITE site with the path
// "/auth/apple/start" (the caller adds the "state" query item). Same rules as the backend
// address (https; http only on loopback). Worked out once.
[[nodiscard]] QUrl appleSignInStartURL();

// The endpoint a connectivity check may ask (VELOR_CONNECTIVITY_CHECK_URL, used as given), same
// rules as the backend address; "health" under backendBaseURL when unusable. Worked out once.
[[nodiscard]] QUrl connectivityCheckURL();

// The root address of the product web site for a UI language, without a trailing "/":
// VELOR_SITE_URL_ZH_HANS for simplified Chinese, VELOR_SITE_URL for every other language.
[[nodiscard]] QString siteBaseURL(AppLanguage language);

// The rules above as pure functions of a configured value, for tests and diagnostics.
namespace AppConfiguration {

// A usable service address: after trimming, a URL with a scheme and a host that is https, or
// http on a loopback host. Returns the URL with its path ending in "/", or none.
[[nodiscard]] std::optional<QUrl> validServiceURL(const std::optional<QString> &configured);

// backendBaseURL's choice: the configured value when valid, else the build default, else the
// fixed service address. Logs why a configured value was not used.
[[nodiscard]] QUrl resolveBackendBaseURL(const std::optional<QString> &configured);

[[nodiscard]] QString resolveAuthCallbackScheme(const std::optional<QString> &configured);

// A site root: the configured value trimmed, without trailing "/", when it parses as a URL with a
// scheme and a host; otherwise `fallback`.
[[nodiscard]] QString resolveSiteBase(const std::optional<QString> &configured, const QString &fallback);

} // namespace AppConfiguration
