#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The C++ side of the QML singleton L10n (app/qml/L10n.qml), one per QML engine. Views use L10n,
// not this type: L10n's functions read `language`, so every binding that calls them is evaluated
// again when the language changes. This object also makes its engine re-read qsTr() texts then.
class L10nBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The code of the effective interface language ("zh-Hans", "en" ...).
    Q_PROPERTY(QString language READ language NOTIFY languageChanged)
    // The code of the user's explicit choice; empty = follow the system.
    Q_PROPERTY(QString choice READ choice NOTIFY choiceChanged)
    // The codes of the languages Velor has tables for, simplified Chinese first.
    Q_PROPERTY(QStringList availableLanguages READ availableLanguages NOTIFY languageChanged)

public:
    // The engine creates its instance through create() (not default-constructible on purpose).
    explicit L10nBridge(QQmlEngine *engine);
    [[nodiscard]] static L10nBridge *create(QQmlEngine *engine, QJSEngine *);

    [[nodiscard]] QString language() const;
    [[nodiscard]] QString choice() const;
    [[nodiscard]] QStringList availableLanguages() const;

    // L10n::format. Arguments: texts as they are, whole numbers in plain decimal, other numbers in
    // their shortest form.
    Q_INVOKABLE QString format(const QString &key, const QVariantList &arguments = {}, const QString &context = {}) const;
    Q_INVOKABLE QString formatNumber(double value) const;
    // L10n::webURL for a language code (empty: the current language).
    Q_INVOKABLE QUrl webURL(const QString &path, const QString &languageCode = {}) const;
    Q_INVOKABLE QString nativeName(const QString &languageCode) const;
    // VelorLanguageModel::setChoice; an empty or unknown code means follow the system.
    Q_INVOKABLE void setChoice(const QString &languageCode);

Q_SIGNALS:
    void languageChanged();
    void choiceChanged();

private:
    QPointer<QQmlEngine> m_engine;
};
