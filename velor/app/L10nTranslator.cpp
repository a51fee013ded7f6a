#include "app/L10nTranslator.h"

#include "app/L10nState.h"

QString L10nTranslator::translate(const char *, const char *sourceText, const char *disambiguation, int) const
{
    // Qt's own texts translated while a table loads stay as they are (see busyOnThisThread).
    if (!sourceText || !*sourceText || L10nState::busyOnThisThread())
        return {};
    L10nState &state = L10nState::shared();
    const AppLanguage language = state.currentLanguage();
    const auto table = state.table(language);
    if (!table)
        return {};
    const QString key = QString::fromUtf8(sourceText);
    if (disambiguation && *disambiguation) {
        const auto found = table->constFind(key + QStringLiteral("@@") + QString::fromUtf8(disambiguation));
        if (found != table->constEnd())
            return *found;
    }
    // An empty result tells Qt there is no translation: it shows the key.
    return table->value(key);
}
