/*
 * Translates between the plain values QML passes and the typed values of the C++ window code,
 * holding no data members of its own. The item methods parse the raw text first and then ask the
 * item table or the page registry; text that names no item gives an empty or false result. The
 * quota methods unpack the map before handing it to shared functions that do the actual work.
 */
#include "window/MainWindowBridge.h"

#include "account/AccountDisplayName.h"
#include "window/DashboardView.h"
#include "window/PageRegistry.h"
#include "window/SidebarItem.h"
#include "window/MainWindowGeometry.h"
#include "window/SidebarUsage.h"

#include <QRectF>

namespace {

// Missing entries need no checks: an invalid QVariant converts to an empty map, 0 or false, so a
// map without "daily" gives used 0 and limit 0.
QuotaSnapshot quotaFromView(const QVariantMap &quota)
{
    QuotaSnapshot snapshot;
    const QVariantMap daily = quota.value(QStringLiteral("daily")).toMap();
    snapshot.daily.used = daily.value(QStringLiteral("used")).toLongLong();
    snapshot.daily.limit = daily.value(QStringLiteral("limit")).toLongLong();
    snapshot.unlimited = quota.value(QStringLiteral("unlimited")).toBool();
    return snapshot;
}

// Keeps a missing or null entry apart from an empty string, which is returned as a present value.
std::optional<QString> optionalText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toString();
}

} // namespace

QStringList MainWindowBridge::primaryItems() const
{
    QStringList items;
    for (SidebarItem item : {SidebarItem::home, SidebarItem::history, SidebarItem::context, SidebarItem::account})
        items << rawValue(item);
    return items;
}

QString MainWindowBridge::titleKey(const QString &raw) const
{
    const auto item = sidebarItemFromRawValue(raw);
    return item ? sidebarItemTitleKey(*item) : QString();
}

QString MainWindowBridge::symbol(const QString &raw) const
{
    const auto item = sidebarItemFromRawValue(raw);
    return item ? sidebarItemSymbol(*item) : QString();
}

bool MainWindowBridge::isPrimary(const QString &raw) const
{
    const auto item = sidebarItemFromRawValue(raw);
    // The leading :: selects the free function; without it the name would resolve to this member,
    // which takes a string.
    return item && ::isPrimary(*item);
}

QSizeF MainWindowBridge::modalCardSize(qreal width, qreal height) const
{
    return ::modalCardSize(QSizeF(width, height));
}

QString MainWindowBridge::homeGlyphPath(qreal width, qreal height) const
{
    return homeGlyphSvgPath(QRectF(0, 0, width, height));
}

QString MainWindowBridge::todayUsageText(const QVariantMap &quota) const
{
    return quota.isEmpty() ? QString() : ::todayUsageText(quotaFromView(quota));
}

double MainWindowBridge::todayUsageRatio(const QVariantMap &quota) const
{
    // An empty map means there is no quota, so the ratio is 0 without building a snapshot.
    return quota.isEmpty() ? 0.0 : DashboardView::usageRatio(quotaFromView(quota).daily);
}

QString MainWindowBridge::accountDisplayName(const QVariantMap &quota, const QString &email, const QString &phone) const
{
    return ::accountDisplayName(optionalText(quota.value(QStringLiteral("displayName"))), email, phone);
}

QUrl MainWindowBridge::pageSource(const QString &raw) const
{
    const auto item = sidebarItemFromRawValue(raw);
    if (!item)
        return {};
    // A known item without a page gives the same empty URL as unknown text.
    return PageRegistry::page(*item).value_or(QUrl());
}
