#pragma once

#include "personas/Soul.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// The personas store (SoulsStore) as the status menu and the main window read it: the published
// lists, the active and saving ids, the refresh and the switch of the active persona. GUI thread.
// QML reads the lists as maps {id, displayName, emoji, promptText, isPreset, tagline (only when
// there is one)} and an id "" as none.
class SoulsStoring : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList systemSouls READ systemSoulsForView NOTIFY changed)
    Q_PROPERTY(QVariantList customSouls READ customSoulsForView NOTIFY changed)
    Q_PROPERTY(QString activeId READ activeIdForView NOTIFY changed)
    Q_PROPERTY(QString savingId READ savingIdForView NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(QVariantMap activeSoul READ activeSoulForView NOTIFY changed)

public:
    using QObject::QObject;

    // --- the status menu's list
    struct Soul {
        QString id;
        QString name;
        bool active = false;
    };
    virtual void loadCached() = 0;
    [[nodiscard]] virtual QList<Soul> allSouls() const = 0;
    virtual void activate(const QString &id) = 0;

    // --- the published state
    [[nodiscard]] virtual QList<::Soul> systemSouls() const = 0;
    [[nodiscard]] virtual QList<::Soul> customSouls() const = 0;
    [[nodiscard]] virtual std::optional<QString> activeId() const = 0;
    [[nodiscard]] virtual std::optional<QString> savingId() const = 0;
    [[nodiscard]] virtual bool isLoading() const = 0;
    // The soul of the active id (the default persona's id when none) in the two lists, else the
    // default persona.
    [[nodiscard]] virtual ::Soul activeSoul() const = 0;

    // Reloads the lists and the active id from the server (the cache on failure).
    virtual QCoro::Task<> refresh() = 0;
    // The signed-out state: system list from the cache, no custom souls, no active or saving id.
    virtual void resetSignedOut() = 0;
    // Makes `soul` the active persona at once and tells the server; never throws.
    virtual QCoro::Task<> setActive(::Soul soul) = 0;

    // For QML: the same, run in the background; setActive by id among the listed souls.
    Q_INVOKABLE void startRefresh();
    Q_INVOKABLE void startSetActive(const QString &id);
    Q_INVOKABLE void reset() { resetSignedOut(); }

    [[nodiscard]] QVariantList systemSoulsForView() const { return forView(systemSouls()); }
    [[nodiscard]] QVariantList customSoulsForView() const { return forView(customSouls()); }
    [[nodiscard]] QString activeIdForView() const { return activeId().value_or(QString()); }
    [[nodiscard]] QString savingIdForView() const { return savingId().value_or(QString()); }
    [[nodiscard]] QVariantMap activeSoulForView() const { return forView(activeSoul()); }
    [[nodiscard]] static QVariantMap forView(const ::Soul &soul);
    [[nodiscard]] static QVariantList forView(const QList<::Soul> &souls);

Q_SIGNALS:
    // Any published value changed.
    void changed();
};
