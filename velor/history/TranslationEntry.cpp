/*
 * Recognises spoken translations by comparing two optional labels with one fixed word.
 */
#include "history/TranslationEntry.h"

#include "core/Text.h"

bool isTranslationEntry(const std::optional<QString> &sourceVerb, const std::optional<QString> &taskLabel)
{
    const QString translate = QStringLiteral("翻译");
    if (sourceVerb && Text::trimmed(*sourceVerb) == translate)
        return true;
    // A verb that is set but differs does not settle it; the label still decides.
    return taskLabel && Text::trimmed(*taskLabel) == translate;
}
