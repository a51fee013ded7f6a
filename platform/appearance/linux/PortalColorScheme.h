#pragma once

#include "platform/appearance/ColorSchemeSource.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QString>

// The colour scheme from the desktop portal (org.freedesktop.portal.Settings): read once at start
// (asynchronously, so a missing portal never delays the start) and updated from SettingChanged.
// Without a portal or a session bus the preference stays "no preference" (the light look).
class PortalColorScheme final : public ColorSchemeSource {
    Q_OBJECT

public:
    explicit PortalColorScheme(QDBusConnection connection, QObject *parent = nullptr);

    [[nodiscard]] Scheme scheme() const override { return m_scheme; }

    static inline const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
    static inline const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
    static inline const QString kKey = QStringLiteral("color-scheme");

    // The portal's value: 1 dark, 2 light, anything else no preference.
    [[nodiscard]] static Scheme schemeFromValue(uint value);

public Q_SLOTS:
    // The portal's SettingChanged signal (public: D-Bus delivers only to public slots).
    void settingChanged(const QDBusMessage &message);

private:
    void apply(const QVariant &value);

    QDBusConnection m_connection;
    Scheme m_scheme = Scheme::noPreference;
};
