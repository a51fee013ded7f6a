#pragma once

#include <QObject>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The C++ side of the main window's views: the destinations' table, the modal card's size, the
// home glyph's path, the account card's texts and the page registry. Items go by raw value.
class MainWindowBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The sidebar's rows in order: home, history, context, account.
    Q_INVOKABLE QStringList primaryItems() const;
    // The title's string-table key ("首页" …), the symbol name and the kind of an item; empty
    // texts and false for an unknown raw value.
    Q_INVOKABLE QString titleKey(const QString &raw) const;
    Q_INVOKABLE QString symbol(const QString &raw) const;
    Q_INVOKABLE bool isPrimary(const QString &raw) const;

    Q_INVOKABLE QSizeF modalCardSize(qreal width, qreal height) const;
    Q_INVOKABLE QString homeGlyphPath(qreal width, qreal height) const;

    // From the statistics store's `quota` map (empty: none): today's usage line, the bar's ratio
    // and the account's name with the sign-in manager's e-mail and phone.
    Q_INVOKABLE QString todayUsageText(const QVariantMap &quota) const;
    Q_INVOKABLE double todayUsageRatio(const QVariantMap &quota) const;
    Q_INVOKABLE QString accountDisplayName(const QVariantMap &quota, const QString &email, const QString &phone) const;

    // The registered page of an item; empty when there is none.
    Q_INVOKABLE QUrl pageSource(const QString &raw) const;
};
