#pragma once

#include <QString>
#include <optional>

// The application's "bundle information": identity, versions and the configuration keys that a
// build fixes (VELOR_BACKEND_URL, VELOR_AUTH_CALLBACK_SCHEME, ...). Each key reads the environment
// variable of the same name first, then the build-time default; an empty default reads as none.
namespace BundleInfo {

// Information keys, spelled as the application has always named them.
inline constexpr const char *kBundleIdentifier = "CFBundleIdentifier";
inline constexpr const char *kShortVersion = "CFBundleShortVersionString";
inline constexpr const char *kBuildVersion = "CFBundleVersion";
inline constexpr const char *kBackendURL = "VELOR_BACKEND_URL";
inline constexpr const char *kAuthCallbackScheme = "VELOR_AUTH_CALLBACK_SCHEME";
inline constexpr const char *kSiteURLSimplifiedChinese = "VELOR_SITE_URL_ZH_HANS";
inline constexpr const char *kSiteURL = "VELOR_SITE_URL";
inline constexpr const char *kAppleSignInSite = "VELOR_APPLE_SIGNIN_SITE";
inline constexpr const char *kConnectivityCheckURL = "VELOR_CONNECTIVITY_CHECK_URL";
inline constexpr const char *kVoiceFocusPackURL = "VelorVoiceFocusPackURL";
inline constexpr const char *kVoiceFocusPackSHA256 = "VelorVoiceFocusPackSHA256";
inline constexpr const char *kUpdateFeedURL = "SUFeedURL";
// The key that update archives are checked against comes from the build alone: no environment
// variable replaces it, or whoever starts Velor could choose what counts as a genuine update.
inline constexpr const char *kUpdatePublicKey = "SUPublicEDKey";
// The web page that offers the download of a new version (runs that updates may not replace).
inline constexpr const char *kDownloadURL = "VELOR_DOWNLOAD_URL";
// Remote configuration: the user group on an outside social platform (built-in link and the
// platform's short-link and web domains that pick the configured contact item).
inline constexpr const char *kUserGroupURL = "VELOR_USER_GROUP_URL";
inline constexpr const char *kUserGroupShortLinkDomain = "VELOR_USER_GROUP_SHORT_LINK_DOMAIN";
inline constexpr const char *kUserGroupWebDomain = "VELOR_USER_GROUP_WEB_DOMAIN";

// The value of an information key: environment override, else build default. Unknown keys and
// empty build defaults read as none; an environment variable that is set (even empty) wins
// (except for the update key, which has none).
[[nodiscard]] std::optional<QString> value(const QString &key);

// Shorthands for the identity keys; none when missing.
[[nodiscard]] std::optional<QString> bundleIdentifier();
[[nodiscard]] std::optional<QString> shortVersion();
[[nodiscard]] std::optional<QString> buildVersion();

// Test hook: replaces (or with none, removes) a key's value for this process.
void overrideValue(const QString &key, std::optional<QString> value);
void clearOverrides();

} // namespace BundleInfo
