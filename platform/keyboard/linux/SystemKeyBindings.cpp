/*
 * Turns the desktop's stored shortcut strings into hot-key records by walking a fixed list of
 * GSettings schemas. Each string found goes through the accelerator parser, which separates
 * modifiers from the key name and asks a callback for the key code. That callback resolves the
 * name to a keysym, then to an X key code on the given connection, then to a virtual key code. A
 * string that fails at any stage is dropped without affecting the others.
 */
#include "platform/keyboard/linux/SystemKeyBindings.h"

#include "platform/keyboard/linux/X11KeyCodes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xkbcommon/xkbcommon.h>

// GLib names a structure member "signals", which Qt defines as a keyword.
#undef signals
#include <gio/gio.h>

namespace SystemKeyBindings {

// Peels bracketed modifiers off the front, ignoring case, and hands what remains to `keyCodeOf`.
// "<Primary><Alt>t" gives hotKeyControl | hotKeyOption and looks up "t". An unknown modifier
// rejects the whole string, since ignoring it would report a different combination; "release" is
// accepted but adds no bit.
std::optional<GlobalKeyboard::SystemHotKey> parseAccelerator(
    const QString &accelerator, const std::function<std::optional<qint64>(const QString &)> &keyCodeOf)
{
    QString rest = accelerator.trimmed();
    quint32 modifiers = 0;
    while (rest.startsWith(QLatin1Char('<'))) {
        const qsizetype close = rest.indexOf(QLatin1Char('>'));
        if (close < 0)
            return std::nullopt;
        // For "<Alt>t", `close` is 4, so the name is the 3 characters between the brackets and
        // `rest` becomes "t".
        const QString name = rest.mid(1, close - 1).toLower();
        rest = rest.mid(close + 1);
        if (name == QLatin1String("primary") || name == QLatin1String("control") || name == QLatin1String("ctrl")
            || name == QLatin1String("ctl"))
            modifiers |= GlobalKeyboard::hotKeyControl;
        else if (name == QLatin1String("shift") || name == QLatin1String("shft"))
            modifiers |= GlobalKeyboard::hotKeyShift;
        else if (name == QLatin1String("alt") || name == QLatin1String("mod1") || name == QLatin1String("meta"))
            modifiers |= GlobalKeyboard::hotKeyOption;
        else if (name == QLatin1String("super") || name == QLatin1String("mod4") || name == QLatin1String("hyper"))
            modifiers |= GlobalKeyboard::hotKeyCommand;
        else if (name != QLatin1String("release"))
            return std::nullopt;
    }
    // A string of modifiers alone names no key, and "disabled" stands for no binding.
    if (rest.isEmpty() || rest == QLatin1String("disabled"))
        return std::nullopt;
    const std::optional<qint64> keyCode = keyCodeOf(rest);
    // Tests for presence, not for zero: virtual key code 0 is the A key.
    if (!keyCode)
        return std::nullopt;
    return GlobalKeyboard::SystemHotKey{true, *keyCode, modifiers};
}

namespace {

const char *const kSchemas[] = {
    "org.gnome.desktop.wm.keybindings",
    "org.gnome.mutter.keybindings",
    "org.gnome.shell.keybindings",
    "org.gnome.settings-daemon.plugins.media-keys",
};

// Accepts a string array or a single string. A value of another type yields an empty list, so
// settings that aren't shortcuts drop out here.
QStringList acceleratorsOf(GSettings *settings, const char *key)
{
    QStringList result;
    GVariant *value = g_settings_get_value(settings, key);
    if (!value)
        return result;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) {
        gsize count = 0;
        const gchar **strings = g_variant_get_strv(value, &count);
        for (gsize i = 0; i < count; ++i)
            result << QString::fromUtf8(strings[i]);
        // Only the array is freed: the strings belong to `value`, which must stay referenced until
        // they are copied.
        g_free(strings);
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
        result << QString::fromUtf8(g_variant_get_string(value, nullptr));
    }
    g_variant_unref(value);
    return result;
}

} // namespace

std::optional<QList<GlobalKeyboard::SystemHotKey>> read(xcb_connection_t *connection)
{
    if (!connection)
        return std::nullopt;
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    if (!source)
        return std::nullopt;
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(connection);
    if (!symbols)
        return std::nullopt;
    // Key names are keysyms; the current keymap says which key produces each.
    const auto keyCodeOf = [symbols](const QString &name) -> std::optional<qint64> {
        const QByteArray utf8 = name.toUtf8();
        xkb_keysym_t keysym = xkb_keysym_from_name(utf8.constData(), XKB_KEYSYM_NO_FLAGS);
        // The exact spelling is tried first because keysym names differ by case; "print" is found
        // only by this second lookup.
        if (keysym == XKB_KEY_NoSymbol)
            keysym = xkb_keysym_from_name(utf8.constData(), XKB_KEYSYM_CASE_INSENSITIVE);
        if (keysym == XKB_KEY_NoSymbol)
            return std::nullopt;
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
        if (!codes)
            return std::nullopt;
        // The list may hold several key codes for one keysym; only the first is used, copied
        // before the list is freed.
        const xcb_keycode_t first = codes[0];
        free(codes);
        if (first == XCB_NO_SYMBOL)
            return std::nullopt;
        return X11KeyCodes::virtualKeyCode(first);
    };
    bool anySchema = false;
    QList<GlobalKeyboard::SystemHotKey> hotKeys;
    for (const char *id : kSchemas) {
        GSettingsSchema *schema = g_settings_schema_source_lookup(source, id, TRUE);
        // Checking first matters because GSettings aborts the process when asked to open a schema
        // that isn't installed.
        if (!schema)
            continue;
        anySchema = true;
        GSettings *settings = g_settings_new_full(schema, nullptr, nullptr);
        gchar **keys = g_settings_schema_list_keys(schema);
        for (gchar **key = keys; key && *key; ++key) {
            for (const QString &accelerator : acceleratorsOf(settings, *key)) {
                if (const auto hotKey = parseAccelerator(accelerator, keyCodeOf))
                    hotKeys.append(*hotKey);
            }
        }
        g_strfreev(keys);
        g_object_unref(settings);
        g_settings_schema_unref(schema);
    }
    xcb_key_symbols_free(symbols);
    // Keeps "no schema" apart from an installed schema with no usable binding, which returns an
    // empty list.
    if (!anySchema)
        return std::nullopt;
    return hotKeys;
}

} // namespace SystemKeyBindings
