/*
 * Picks the label for an account by trying the candidates in a fixed order, and compares an edited
 * nickname with the current one; neither function keeps state.
 */
#include "account/AccountDisplayName.h"

#include "app/L10n.h"
#include "core/Text.h"

QString accountDisplayName(const std::optional<QString> &displayName, const std::optional<QString> &email,
                           const std::optional<QString> &phone)
{
    for (const auto *candidate : {&displayName, &email, &phone}) {
        if (*candidate) {
            const QString trimmed = (*candidate)->trimmed();
            if (!trimmed.isEmpty())
                return trimmed;
        }
    }
    return L10n::format(QStringLiteral("Velor 用户"));
}

bool canSaveNickname(const QString &text, const std::optional<QString> &current)
{
    const QString trimmed = Text::trimmed(text);
    // Both sides are trimmed, so adding spaces around the current nickname is no change.
    return !trimmed.isEmpty() && trimmed.size() <= 30 && trimmed != Text::trimmed(current.value_or(QString()));
}
