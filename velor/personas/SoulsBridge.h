#pragma once

#include "personas/Soul.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// The texts and icon rules of the persona views for QML. Souls come as the personas store gives
// them to views ({id, displayName, emoji, promptText, isPreset, tagline}).
class SoulsBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // A screen reader runs: rows show their hover-only controls.
    Q_PROPERTY(bool screenReaderRunning READ screenReaderRunning NOTIFY screenReaderRunningChanged)

public:
    explicit SoulsBridge(QObject *parent = nullptr);

    [[nodiscard]] bool screenReaderRunning() const;

    // A system persona's name (and tagline) through the string tables; the user's as written.
    [[nodiscard]] static QString displayName(const Soul &soul);
    // The tagline; else "系统灵魂" (singular) for a system persona; else the prompt.
    [[nodiscard]] static QString subtitle(const Soul &soul);
    [[nodiscard]] static Soul soulFromView(const QVariantMap &soul);

    Q_INVOKABLE QString displayName(const QVariantMap &soul) const { return displayName(soulFromView(soul)); }
    Q_INVOKABLE QString subtitle(const QVariantMap &soul) const { return subtitle(soulFromView(soul)); }
    // {kind: "symbol" | "emoji", text}.
    Q_INVOKABLE QVariantMap glyph(const QString &value) const;
    // The picker's symbols: [{symbol, value, label (translated)}].
    Q_INVOKABLE QVariantList iconItems() const;
    // What the icon button says of a value: its item's label, else the emoji, else "当前图标".
    Q_INVOKABLE QString iconAccessibilityValue(const QString &value) const;
    Q_INVOKABLE QString sanitizeEmoji(const QString &text, int limit) const;
    // The editor's counter (SoulCharCounter): its text, and its tone "secondary", "warning" or "over".
    Q_INVOKABLE QString counterText(int count, int limit) const;
    Q_INVOKABLE QString counterTone(int count, int limit) const;

Q_SIGNALS:
    void screenReaderRunningChanged();
};
