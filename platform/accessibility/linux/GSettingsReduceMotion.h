#pragma once

#include "platform/accessibility/ReduceMotion.h"

using GSettings = struct _GSettings;

// GNOME's animation switch: reduced motion while "enable-animations" of
// "org.gnome.desktop.interface" is false. Without that schema (another desktop, or the schemas
// not installed) motion is never reduced. Change notices arrive through the GLib main context,
// which Qt's event loop runs on Linux.
class GSettingsReduceMotion final : public ReduceMotion {
    Q_OBJECT

public:
    explicit GSettingsReduceMotion(const QString &schemaId = QStringLiteral("org.gnome.desktop.interface"),
                                   QObject *parent = nullptr);
    ~GSettingsReduceMotion() override;

    [[nodiscard]] bool isReduced() const override { return m_reduced; }
    // False when the schema or its key is missing.
    [[nodiscard]] bool isAvailable() const { return m_settings != nullptr; }

private:
    void refresh();
    static void onChanged(GSettings *settings, const char *key, void *self);

    GSettings *m_settings = nullptr;
    unsigned long m_handler = 0;
    bool m_reduced = false;
};
