/*
 * Picks one of two fixed orders by region and then filters it, so a disabled method drops out
 * without moving the others; phone and email are never filtered, which keeps the list from being
 * empty.
 */
#include "network/LoginMethodKind.h"

QList<LoginMethodKind::Value> LoginMethodKind::available(const std::optional<QString> &region, bool appleEnabled,
                                                         bool googleEnabled)
{
    const bool mainland = region && region->toUpper() == QLatin1String("CN");
    const QList<Value> order = mainland ? QList<Value>{phone, email, apple, google} : QList<Value>{apple, google, email, phone};
    QList<Value> methods;
    for (Value method : order) {
        if ((method == apple && !appleEnabled) || (method == google && !googleEnabled))
            continue;
        methods.append(method);
    }
    return methods;
}
