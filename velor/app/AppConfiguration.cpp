/*
 * Picks each address and name from a chain of candidates: the bundle value first, then a build
 * default or a derived value, then a constant. Service URLs share checkServiceURL, which
 * normalises a candidate or names the reason it was refused, and resolveService, which walks the
 * chain. Web site roots go through resolveSiteBase and stay strings. The service URLs are kept in
 * function statics, so a bundle value that changes after the first call has no effect on them,
 * while the callback scheme, keychain service and site root are worked out on each call.
 */
#include "app/AppConfiguration.h"

#include "core/BuildConfig.h"
#include "core/BundleInfo.h"
#include "core/Log.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace {

// Used only when the build's own defaults are unusable too.
const QString kFixedServiceURL = QStringLiteral("https://api.velor.ai/");
const QString kFixedSiteURL = QStringLiteral("https://velor.ai");

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

enum class Rejection { none, missing, blank, notURL, noScheme, noHost, insecure };

const char *rejectionName(Rejection rejection)
{
    switch (rejection) {
    case Rejection::none: return "none";
    case Rejection::missing: return "missing";
    case Rejection::blank: return "blank";
    case Rejection::notURL: return "notURL";
    case Rejection::noScheme: return "noScheme";
    case Rejection::noHost: return "noHost";
    case Rejection::insecure: return "insecureScheme";
    }
    return "unknown";
}

// `asBase`: the URL is a base that relative paths resolve against, so its path gets a final "/".
Rejection checkServiceURL(const std::optional<QString> &configured, bool asBase, QUrl *result)
{
    // The order of the checks decides the reason reported, and `result` is written only on
    // success, so a refused candidate leaves the caller's URL untouched.
    if (!configured)
        return Rejection::missing;
    const QString trimmed = configured->trimmed();
    if (trimmed.isEmpty())
        return Rejection::blank;
    QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return Rejection::notURL;
    if (url.scheme().isEmpty())
        return Rejection::noScheme;
    if (url.host().isEmpty())
        return Rejection::noHost;
    // The session token travels with every request: only TLS, except to this machine.
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && isLoopbackHost(url.host())))
        return Rejection::insecure;
    if (asBase && !url.path().endsWith(QLatin1Char('/')))
        url.setPath(url.path() + QLatin1Char('/'));
    *result = url;
    return Rejection::none;
}

// The configured value when usable, else the build default, else `fixed`; says why once.
QUrl resolveService(const char *key, const std::optional<QString> &configured, const char *buildDefault,
                    bool asBase, const QString &fixed)
{
    QUrl url;
    const Rejection rejection = checkServiceURL(configured, asBase, &url);
    if (rejection == Rejection::none)
        return url;
    // A missing or blank value counts as not configured and falls back silently. Other rejections
    // are logged with the key and the reason, not the value.
    if (rejection != Rejection::missing && rejection != Rejection::blank)
        qCWarning(lcApp).noquote().nospace() << "MAC-CONFIG key=" << key << " rejected=" << rejectionName(rejection)
                                   << " using=default";
    if (checkServiceURL(QString::fromUtf8(buildDefault), asBase, &url) == Rejection::none)
        return url;
    // The last resort is returned unchecked and without the final "/" being added, so callers must
    // pass `fixed` in its finished form.
    return QUrl(fixed);
}

std::optional<QString> bundleValue(const char *key)
{
    return BundleInfo::value(QString::fromLatin1(key));
}

} // namespace

namespace AppConfiguration {

std::optional<QUrl> validServiceURL(const std::optional<QString> &configured)
{
    QUrl url;
    if (checkServiceURL(configured, true, &url) != Rejection::none)
        return std::nullopt;
    return url;
}

QUrl resolveBackendBaseURL(const std::optional<QString> &configured)
{
    return resolveService(BundleInfo::kBackendURL, configured, BuildConfig::backendURL, true, kFixedServiceURL);
}

QString resolveAuthCallbackScheme(const std::optional<QString> &configured)
{
    const QString trimmed = configured ? configured->trimmed() : QString();
    if (trimmed.isEmpty())
        return QStringLiteral("velor");
    // The scheme names a URL handler in the desktop entry, so only a well-formed scheme is used.
    static const QRegularExpression schemeSyntax(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*$"));
    if (!schemeSyntax.match(trimmed).hasMatch()) {
        qCWarning(lcApp).noquote().nospace() << "MAC-CONFIG key=" << BundleInfo::kAuthCallbackScheme
                                   << " rejected=notScheme using=default";
        return QStringLiteral("velor");
    }
    return trimmed;
}

QString resolveSiteBase(const std::optional<QString> &configured, const QString &fallback)
{
    QString trimmed = configured ? configured->trimmed() : QString();
    while (trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const QUrl url(trimmed, QUrl::StrictMode);
    if (trimmed.isEmpty() || !url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return fallback;
    return trimmed;
}

} // namespace AppConfiguration

QUrl backendBaseURL()
{
    static const QUrl url = AppConfiguration::resolveBackendBaseURL(bundleValue(BundleInfo::kBackendURL));
    return url;
}

QString authCallbackScheme()
{
    return AppConfiguration::resolveAuthCallbackScheme(bundleValue(BundleInfo::kAuthCallbackScheme));
}

QString sessionKeychainService()
{
    // The stored session is looked up under this name, so a different identifier or suffix points
    // to a different keychain service.
    QString identifier = BundleInfo::bundleIdentifier().value_or(QString()).trimmed();
    if (identifier.isEmpty())
        identifier = QStringLiteral("ai.velor.mac");
    return identifier + QStringLiteral(".session");
}

QUrl appleSignInStartURL()
{
    // The sign-in result is handed over on this page: same rules as the backend address.
    static const QUrl url = [] {
        // The slash is appended to the fixed site here because resolveService hands that value
        // back as it is, and the relative path below needs a base that ends in "/".
        QUrl site = resolveService(BundleInfo::kAppleSignInSite, bundleValue(BundleInfo::kAppleSignInSite),
                                   BuildConfig::appleSignInSite, true, kFixedSiteURL + QLatin1Char('/'));
        return site.resolved(QUrl(QStringLiteral("auth/apple/start")));
    }();
    return url;
}

QUrl connectivityCheckURL()
{
    // `asBase` is false because this is a complete endpoint, and a final "/" would change its
    // path. The fallback argument is evaluated first, so the backend address is resolved even when
    // the configured value is used.
    static const QUrl url = resolveService(BundleInfo::kConnectivityCheckURL,
                                           bundleValue(BundleInfo::kConnectivityCheckURL),
                                           BuildConfig::connectivityCheckURL, false,
                                           backendBaseURL().resolved(QUrl(QStringLiteral("health"))).toString());
    return url;
}

QString siteBaseURL(AppLanguage language)
{
    const bool simplified = language == AppLanguage::simplifiedChinese;
    // Two passes: the build's site for this language, or the fixed site if that is unusable,
    // becomes the fallback for the configured value.
    const QString builtIn = AppConfiguration::resolveSiteBase(
        QString::fromUtf8(simplified ? BuildConfig::siteURLSimplifiedChinese : BuildConfig::siteURL), kFixedSiteURL);
    return AppConfiguration::resolveSiteBase(
        bundleValue(simplified ? BundleInfo::kSiteURLSimplifiedChinese : BundleInfo::kSiteURL), builtIn);
}
