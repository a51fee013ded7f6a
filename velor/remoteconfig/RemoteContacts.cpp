/*
 * Reads the contact list out of the server configuration, writes it back, and picks the one link
 * the user-group actions open. Decoding throws at the first field that is missing or of the wrong
 * kind, whereas picking walks the items in order and drops to the deployment's link when no item
 * supplies a usable one. Domains and fallback link come through the same lookup, in which a bundle
 * value wins over the build default. Only the fallback link is kept between calls.
 */
#include "remoteconfig/RemoteContacts.h"

#include "core/BundleInfo.h"
#include "core/BuildConfig.h"
#include "core/Log.h"
#include "remoteconfig/RemoteConfigJson.h"

namespace {

// The platform's name as the server labels its contact item.
const QString kPlatformLabel = QStringLiteral("小红书"); // l10n-ignore: matched, never shown

QString configured(const char *key, const char *buildDefault)
{
    return BundleInfo::value(QString::fromLatin1(key)).value_or(QString::fromUtf8(buildDefault)).trimmed();
}

bool isUsableLink(const QString &href)
{
    if (!href.startsWith(QLatin1String("https://")))
        return false;
    const QUrl url(href, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty();
}

bool matches(const RemoteContactItem &item)
{
    if (item.label.contains(kPlatformLabel))
        return true;
    const QString shortDomain = configured(BundleInfo::kUserGroupShortLinkDomain, BuildConfig::userGroupShortLinkDomain);
    const QString webDomain = configured(BundleInfo::kUserGroupWebDomain, BuildConfig::userGroupWebDomain);
    // The empty checks are needed because contains() is true for an empty text: an unset domain
    // would otherwise match the first item.
    return (!shortDomain.isEmpty() && item.href.contains(shortDomain))
        || (!webDomain.isEmpty() && item.href.contains(webDomain));
}

} // namespace

RemoteContacts RemoteContacts::decode(const Json::Value &json)
{
    RemoteContacts contacts;
    if (!json.is_object())
        throw Json::DecodingError(Json::DecodingError::Kind::typeMismatch, "contacts");
    const auto items = json.find("items");
    if (items == json.end())
        throw Json::DecodingError(Json::DecodingError::Kind::keyNotFound, "items");
    if (!items->is_array())
        throw Json::DecodingError(Json::DecodingError::Kind::typeMismatch, "items");
    // One bad item throws out of the loop, so the caller gets the whole list or none of it.
    for (const Json::Value &item : *items) {
        RemoteContactItem contact;
        contact.label = Json::require<QString>(item, "label");
        contact.href = Json::require<QString>(item, "href");
        contact.external = Json::optional<bool>(item, "external");
        contacts.items.push_back(std::move(contact));
    }
    return contacts;
}

Json::Ordered RemoteContacts::encode() const
{
    Json::Ordered list = Json::Ordered::array();
    for (const RemoteContactItem &item : items) {
        Json::Ordered json = Json::Ordered::object();
        json["label"] = Json::utf8(item.label);
        json["href"] = Json::utf8(item.href);
        // Left out when absent, so that "not given" stays distinct from false after a round trip.
        if (item.external)
            json["external"] = *item.external;
        list.push_back(std::move(json));
    }
    Json::Ordered json = Json::Ordered::object();
    json["items"] = std::move(list);
    return json;
}

QUrl RemoteContacts::socialContactItem(const std::optional<std::vector<RemoteContactItem>> &items)
{
    if (items) {
        for (const RemoteContactItem &item : *items) {
            if (!matches(item))
                continue;
            // The first match decides; a match with an unusable link ends the search.
            if (isUsableLink(item.href))
                return QUrl(item.href, QUrl::StrictMode);
            break;
        }
    }
    return defaultUserGroupURL();
}

QUrl RemoteContacts::defaultUserGroupURL()
{
    // A function-local static: the lookup and its warning happen at most once in a run, and later
    // configuration changes are not seen.
    static const QUrl url = [] {
        const QString value = configured(BundleInfo::kUserGroupURL, BuildConfig::userGroupURL);
        if (isUsableLink(value))
            return QUrl(value, QUrl::StrictMode);
        qCWarning(lcSettings).noquote() << "MAC-CONFIG user group link not usable, using the built-in one";
        return QUrl(QString::fromUtf8(BuildConfig::userGroupURL), QUrl::StrictMode);
    }();
    return url;
}
