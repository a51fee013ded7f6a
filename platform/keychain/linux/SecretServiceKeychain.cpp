/*
 * Stores, reads, replaces and deletes byte values in the desktop's secret service through
 * libsecret's blocking calls. Each public method takes m_lock, connects unless the cache already
 * has the answer, makes its request and turns a GError into a KeychainStatus through report().
 * m_known sits in front of the service: copyData() answers from it when it can, while the writing
 * methods forget the query first and remember the new state only after the service has confirmed
 * it.
 */
#include "platform/keychain/linux/SecretServiceKeychain.h"

#include <QLoggingCategory>

// GLib's D-Bus headers use "signals" as a member name; Qt defines it as a keyword.
#ifdef signals
#undef signals
#endif
#include <libsecret/secret.h>

#include <memory>

Q_LOGGING_CATEGORY(lcKeychain, "ai.velor.mac.keychain", QtWarningMsg)

namespace {

// Our items' schema. Lookups match the schema name too, so an item another program filed under
// the same two attributes is never taken for ours.
const SecretSchema *itemSchema()
{
    static const SecretSchema schema = {
        "ai.velor.GenericPassword",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return &schema;
}

// unique_ptr calls a deleter only for a non-null pointer, so an absent value or an empty list
// needs no check in these.
struct GErrorFree {
    void operator()(GError *error) const { g_error_free(error); }
};
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct HashTableUnref {
    void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};
struct SecretValueUnref {
    void operator()(SecretValue *value) const { secret_value_unref(value); }
};
struct ItemListFree {
    void operator()(GList *list) const { g_list_free_full(list, g_object_unref); }
};

using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;

// The table owns copies of its keys and values and frees them with g_free, so the temporary UTF-8
// buffers may go away.
AttributesPtr attributesFor(const KeychainQuery &query)
{
    GHashTable *table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(table, g_strdup("service"), g_strdup(query.service.toUtf8().constData()));
    g_hash_table_insert(table, g_strdup("account"), g_strdup(query.account.toUtf8().constData()));
    return AttributesPtr(table);
}

// The explicit size keeps zero bytes inside the value; a length of -1 would make libsecret stop at
// the first one.
ValuePtr valueFor(const QByteArray &data)
{
    return ValuePtr(secret_value_new(data.constData(), data.size(), "application/octet-stream"));
}

// Domain and code are compared together because code numbers repeat between GLib error domains. A
// locked store gives -25308, a cancelled operation -128 and anything else -25291.
qint32 statusFor(const GError *error)
{
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
        return KeychainStatus::interactionNotAllowed;
    if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED)
        return KeychainStatus::userCanceled;
    // No session bus, no secret service on it, or a service that stopped answering.
    return KeychainStatus::notAvailable;
}

// Takes ownership of the error and frees it on return, after its message has been logged. The
// query and the value are not added to the log line.
qint32 report(const char *operation, ErrorPtr error)
{
    const qint32 status = statusFor(error.get());
    qCWarning(lcKeychain).noquote().nospace() << "KEYCHAIN op=" << operation << " status=" << status
                                    << " reason=" << QString::fromUtf8(error->message);
    return status;
}

// The process's connection to the secret service with an open transfer session; none (and the
// failure status) when there is no service to talk to.
ServicePtr connect(qint32 *status, const char *operation)
{
    GError *raw = nullptr;
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
    // Callers return this status when they get no service, so it must be a failure even if
    // libsecret set no error.
    if (!service) {
        *status = raw ? report(operation, ErrorPtr(raw)) : KeychainStatus::notAvailable;
        return nullptr;
    }
    if (raw)
        g_error_free(raw);
    *status = KeychainStatus::success;
    return ServicePtr(service);
}

// The items matching `query`, locked ones included; `unlock` unlocks them (needed to change a
// secret). Null list with success status means no item.
ItemListPtr search(SecretService *service, const KeychainQuery &query, bool unlock, qint32 *status,
                   const char *operation)
{
    const AttributesPtr attributes = attributesFor(query);
    const auto flags = SecretSearchFlags(SECRET_SEARCH_ALL | (unlock ? SECRET_SEARCH_UNLOCK : 0));
    GError *raw = nullptr;
    GList *items = secret_service_search_sync(service, itemSchema(), attributes.get(), flags, nullptr, &raw);
    // An error outranks the list: a null list with success status would read as "no item", so a
    // partial result is freed and the failure reported.
    if (raw) {
        if (items)
            g_list_free_full(items, g_object_unref);
        *status = report(operation, ErrorPtr(raw));
        return nullptr;
    }
    *status = KeychainStatus::success;
    return ItemListPtr(items);
}

// The newline keeps ("ab", "c") and ("a", "bc") apart, which plain joining would both turn into
// "abc".
QString knownKey(const KeychainQuery &query)
{
    return query.service + QLatin1Char('\n') + query.account;
}

} // namespace

// Call this and forget() with m_lock held; std::mutex isn't recursive, so they cannot take it
// themselves. A later entry for the same query replaces the earlier one.
void SecretServiceKeychain::remember(const KeychainQuery &query, std::optional<QByteArray> data)
{
    m_known.insert(knownKey(query), std::move(data));
}

void SecretServiceKeychain::forget(const KeychainQuery &query)
{
    m_known.remove(knownKey(query));
}

Keychain::ReadResult SecretServiceKeychain::copyData(const KeychainQuery &query)
{
    std::lock_guard locker(m_lock);
    ReadResult result;
    // The lookup says whether the query is known, the optional inside whether the item exists. A
    // stored empty value therefore gives success with empty data, not itemNotFound.
    if (const auto known = m_known.constFind(knownKey(query)); known != m_known.constEnd()) {
        result.status = *known ? KeychainStatus::success : KeychainStatus::itemNotFound;
        result.data = known->value_or(QByteArray());
        return result;
    }
    const ServicePtr service = connect(&result.status, "read");
    if (!service)
        return result;
    const AttributesPtr attributes = attributesFor(query);
    GError *raw = nullptr;
    const ValuePtr value(secret_service_lookup_sync(service.get(), itemSchema(), attributes.get(), nullptr, &raw));
    // A failed lookup is not remembered, so the next read tries the service again.
    if (raw) {
        result.status = report("read", ErrorPtr(raw));
        return result;
    }
    if (!value) {
        result.status = KeychainStatus::itemNotFound;
        remember(query, std::nullopt);
        return result;
    }
    gsize length = 0;
    const gchar *bytes = secret_value_get(value.get(), &length);
    result.status = KeychainStatus::success;
    // The bytes belong to the SecretValue, so they are copied before it is released.
    result.data = QByteArray(bytes, qsizetype(length));
    remember(query, result.data);
    return result;
}

qint32 SecretServiceKeychain::add(const KeychainQuery &query, const QByteArray &data, KeychainAccessibility)
{
    std::lock_guard locker(m_lock);
    // Forgotten before the first step that can fail: an early return then leaves the query unknown
    // instead of letting reads answer with an old value.
    forget(query);
    qint32 status = KeychainStatus::success;
    const ServicePtr service = connect(&status, "add");
    if (!service)
        return status;
    // Storing overwrites an item with the same attributes, so an existing one must be found first.
    // It need not be unlocked, as only its existence counts.
    const ItemListPtr existing = search(service.get(), query, false, &status, "add");
    // The status is checked before the list: a failed search also returns null and would pass for
    // "no item yet".
    if (status != KeychainStatus::success)
        return status;
    if (existing)
        return KeychainStatus::duplicateItem;

    const AttributesPtr attributes = attributesFor(query);
    const ValuePtr value = valueFor(data);
    GError *raw = nullptr;
    // Into the default collection (the login keyring), labelled with the service as users see it.
    const gboolean stored = secret_service_store_sync(service.get(), itemSchema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                                      query.service.toUtf8().constData(), value.get(), nullptr, &raw);
    if (raw)
        return report("add", ErrorPtr(raw));
    if (!stored)
        return KeychainStatus::notAvailable;
    remember(query, data);
    return KeychainStatus::success;
}

qint32 SecretServiceKeychain::update(const KeychainQuery &query, const QByteArray &data)
{
    std::lock_guard locker(m_lock);
    forget(query);
    qint32 status = KeychainStatus::success;
    const ServicePtr service = connect(&status, "update");
    if (!service)
        return status;
    const ItemListPtr items = search(service.get(), query, true, &status, "update");
    if (status != KeychainStatus::success)
        return status;
    if (!items)
        return KeychainStatus::itemNotFound;
    // The item keeps its label, attributes and collection; only the value changes.
    const ValuePtr value = valueFor(data);
    GError *raw = nullptr;
    // The list is non-null here, so its first node holds an item, and the list keeps that item
    // referenced during the call.
    const gboolean changed = secret_item_set_secret_sync(SECRET_ITEM(items->data), value.get(), nullptr, &raw);
    if (raw)
        return report("update", ErrorPtr(raw));
    if (!changed)
        return KeychainStatus::notAvailable;
    remember(query, data);
    return KeychainStatus::success;
}

qint32 SecretServiceKeychain::remove(const KeychainQuery &query)
{
    std::lock_guard locker(m_lock);
    forget(query);
    qint32 status = KeychainStatus::success;
    const ServicePtr service = connect(&status, "delete");
    if (!service)
        return status;
    const AttributesPtr attributes = attributesFor(query);
    GError *raw = nullptr;
    const gboolean removed = secret_service_clear_sync(service.get(), itemSchema(), attributes.get(), nullptr, &raw);
    if (raw)
        return report("delete", ErrorPtr(raw));
    // Whether it was deleted now or not found, the item is remembered as absent, so the next
    // copyData() answers itemNotFound without a D-Bus call.
    remember(query, std::nullopt);
    return removed ? KeychainStatus::success : KeychainStatus::itemNotFound;
}
