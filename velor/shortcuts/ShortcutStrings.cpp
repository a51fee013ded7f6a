/*
 * Wraps the plain strings as L10n text arguments, in order, and lets L10n::format fill in the key.
 */
#include "shortcuts/ShortcutStrings.h"

#include "app/L10n.h"

namespace ShortcutStrings {

QString format(const QString &key, const QStringList &arguments)
{
    QList<L10n::Argument> texts;
    texts.reserve(arguments.size());
    for (const QString &argument : arguments)
        texts.append(L10n::Argument(argument));
    return L10n::format(key, texts);
}

} // namespace ShortcutStrings
