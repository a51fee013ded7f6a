#pragma once

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// The library rows' rules as the views call them (LibraryPageRules).
class LibraryRulesObject final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(LibraryRules)
    QML_SINGLETON

public:
    using QObject::QObject;

    // {menu, mark}: which trailing controls of a row show.
    Q_INVOKABLE static QVariantMap revealedControls(bool hovering, bool focused, bool screenReader, bool selecting);
    // [{action, enabled}]: a phrase row's menu entries in order.
    Q_INVOKABLE static QVariantList phraseMenu(bool isFirst, bool isLast, bool isFiltering);
    Q_INVOKABLE static bool dropsBelow(double y, double height);
    Q_INVOKABLE static QString phraseOrderType();
};
