#pragma once

#include <QColor>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The C++ side of the design system for QML: the appearance, colour tokens by name, the display
// font and the symbol images. Views use the VelorPalette singleton and the components (VelorSymbol,
// SloganText …), not this type. Its creation gives its engine the symbol image provider.
class DesignBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY appearanceChanged)
    Q_PROPERTY(QString displayFontFamily READ displayFontFamily CONSTANT)
    Q_PROPERTY(bool builtInDisplayFont READ builtInDisplayFont CONSTANT)
    Q_PROPERTY(QSize mainWindowMinimumSize READ mainWindowMinimumSize CONSTANT)

public:
    explicit DesignBridge(QQmlEngine *engine);
    [[nodiscard]] static DesignBridge *create(QQmlEngine *engine, QJSEngine *);

    // Adds the symbol image provider to `engine` unless it has one.
    static void installImageProvider(QQmlEngine &engine);

    [[nodiscard]] bool dark() const;
    [[nodiscard]] QString displayFontFamily() const;
    [[nodiscard]] bool builtInDisplayFont() const;
    [[nodiscard]] QSize mainWindowMinimumSize() const;

    // A token or alias ("canvas", "macHairline" …) in the light or dark appearance; transparent
    // for an unknown name.
    Q_INVOKABLE QColor color(const QString &name, bool dark) const;
    Q_INVOKABLE QStringList colorNames() const;
    // image://velorsymbol/… for a symbol in a colour; an empty URL for an unknown name.
    Q_INVOKABLE QUrl symbolSource(const QString &symbol, const QColor &color) const;
    Q_INVOKABLE bool hasSymbol(const QString &symbol) const;
    Q_INVOKABLE QStringList symbolNames() const;
    // image://velortemplate/… for "menubar-logo" or "wordmark" in a colour.
    Q_INVOKABLE QUrl templateImageSource(const QString &name, const QColor &color) const;
    // image://velorartwork/… for one of the artwork files ("card-shadow.png", "GoogleG.svg" …).
    Q_INVOKABLE QUrl artworkSource(const QString &file) const;

Q_SIGNALS:
    void appearanceChanged();
};
