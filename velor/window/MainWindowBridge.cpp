#include "window/MacMainWindowBridge.h"

#include "account/AccountDisplayName.h"
#include "window/MacDashboardView.h"
#include "window/MacPageRegistry.h"
#include "window/MacSidebarItem.h"
#include "window/MainWindowGeometry.h"
#include "window/SidebarUsage.h"

#include <QRectF>

namespace {

QuotaSnapshot quotaFromView(const QVariantMap &quota)
{
    QuotaSnapshot snapshot;
    const QVariantMap daily = quota.value(QStringLiteral("daily")).toMap();
    snapshot.daily.used = daily.value(QStringLiteral("used")).toLongLong();
    snapshot.daily.limit = daily.value(QStringLiteral("limit")).toLongLong();
    snapshot.unlimited = quota.value(QStringLiteral("unlimited")).toBool();
    return snapshot;
}

std::optional<QString> optionalText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toString();
}

} // namespace

QStringList MacMainWindowBridge::primaryItems() const
{
    QStringList items;
    for (MacSidebarItem item : {MacSidebarItem::home, MacSidebarItem::history, MacSidebarItem::context, MacSidebarItem::account})
        items << rawValue(item);
    return items;
}

QString MacMainWindowBridge::titleKey(const QString &raw) const
{
    const auto item = sidebarItemFromRawValue(raw);
    return item ? sidebarItemTitleKey(*item) : QString();
}

QString MacMainWindowBridge::symbol(const QString &raw) const
{
    const auto item = sidebarItemFromRawValue(raw);
    return item ? sidebarItemSymbol(*item) : QString();
}

bool MacMainWindowBridge::isPrimary(const QString &raw) const
{
    const auto item = sidebarItemFromRawValue(raw);
    return item && ::isPrimary(*item);
}

QSizeF MacMainWindowBridge::modalCardSize(qreal width, qreal height) const
{
    return ::modalCardSize(QSizeF(width, height));
}

QString MacMainWindowBridge::homeGlyphPath(qreal width, qreal height) const
{
    return homeGlyphSvgPath(QRectF(0, 0, width, height));
}

QString MacMainWindowBridge::todayUsageText(const QVariantMap &quota) const
{
    return quota.isEmpty() ? QString() : ::todayUsageText(quotaFromView(quota));
}

double MacMainWindowBridge::todayUsageRatio(const QVariantMap &quota) const
{
    return quota.isEmpty() ? 0.0 : MacDashboardView::usageRatio(quotaFromView(quota).daily);
}

QString MacMainWindowBridge::accountDisplayName(const QVariantMap &quota, const QString &email, const QString &phone) const
{
    return ::accountDisplayName(optionalText(quota.value(QStringLiteral("displayName"))), email, phone);
}

QUrl MacMainWindowBridge::pageSource(const QString &raw) const
{
    const auto item = sidebarItemFromRawValue(raw);
    if (!item)
        return {};
    return MacPageRegistry::page(*item).value_or(QUrl());
}
