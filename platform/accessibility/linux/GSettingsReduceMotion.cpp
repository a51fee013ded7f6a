/*
 * Reads a boolean desktop setting and exposes its inverse, so animations enabled means motion is
 * not reduced. The constructor checks schema and key before touching the setting, and change
 * callbacks lead to refresh, which signals only real changes. If either check fails, m_settings
 * stays null and the object remains at "not reduced".
 */
#include "platform/accessibility/linux/GSettingsReduceMotion.h"

#include <QLoggingCategory>

// GLib names a structure member "signals", which Qt defines as a keyword.
#undef signals
#include <gio/gio.h>

namespace {
Q_LOGGING_CATEGORY(lcReduceMotion, "velor.platform.reducemotion", QtWarningMsg)
constexpr const char *kKey = "enable-animations";
} // namespace

GSettingsReduceMotion::GSettingsReduceMotion(const QString &schemaId, QObject *parent) : ReduceMotion(parent)
{
    // Looked up first: g_settings_new() aborts the process on a schema it does not know.
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    GSettingsSchema *schema = source ? g_settings_schema_source_lookup(source, schemaId.toUtf8().constData(), TRUE)
                                     : nullptr;
    if (!schema) {
        qCInfo(lcReduceMotion) << "no animation setting on this desktop; animations always play";
        return;
    }
    // Reading a key the schema lacks would abort the process too. The settings object keeps its
    // own reference to the schema, so ours can be dropped below.
    const bool hasKey = g_settings_schema_has_key(schema, kKey);
    if (hasKey)
        m_settings = g_settings_new_full(schema, nullptr, nullptr);
    g_settings_schema_unref(schema);
    if (!m_settings) {
        qCInfo(lcReduceMotion) << "the desktop's interface settings have no animation switch";
        return;
    }
    // Connected before the first read because GSettings reports changes only for keys read while a
    // handler is connected.
    m_handler = g_signal_connect(m_settings, "changed::enable-animations", G_CALLBACK(&GSettingsReduceMotion::onChanged), this);
    m_reduced = !g_settings_get_boolean(m_settings, kKey);
}

GSettingsReduceMotion::~GSettingsReduceMotion()
{
    if (m_settings) {
        // The handler holds a raw `this`, so it must go even if something else keeps the settings
        // object alive.
        g_signal_handler_disconnect(m_settings, m_handler);
        g_object_unref(m_settings);
    }
}

void GSettingsReduceMotion::onChanged(GSettings *, const char *, void *self)
{
    static_cast<GSettingsReduceMotion *>(self)->refresh();
}

void GSettingsReduceMotion::refresh()
{
    const bool reduced = !g_settings_get_boolean(m_settings, kKey);
    if (reduced == m_reduced)
        return;
    m_reduced = reduced;
    Q_EMIT reducedChanged();
}
