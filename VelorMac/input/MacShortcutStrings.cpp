#include "input/MacShortcutStrings.h"

namespace MacShortcutStrings {

QString format(const QString &key, const QStringList &arguments)
{
    if (arguments.isEmpty())
        return key;
    // One pass, so an argument that itself looks like a placeholder stays as it is.
    QString result;
    result.reserve(key.size() + 16);
    for (qsizetype i = 0; i < key.size(); ++i) {
        if (key[i] == QLatin1Char('{')) {
            const qsizetype close = key.indexOf(QLatin1Char('}'), i + 1);
            if (close > i + 1) {
                bool ok = false;
                const int index = QStringView(key).mid(i + 1, close - i - 1).toInt(&ok);
                if (ok && index >= 0 && index < arguments.size()) {
                    result += arguments[index];
                    i = close;
                    continue;
                }
            }
        }
        result += key[i];
    }
    return result;
}

} // namespace MacShortcutStrings
