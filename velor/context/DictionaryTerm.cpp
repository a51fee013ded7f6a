#include "context/DictionaryTerm.h"

namespace DictionaryTermSources {

QString rawValue(DictionaryTermSource source)
{
    return source == DictionaryTermSource::autoLearned ? QStringLiteral("auto") : QStringLiteral("manual");
}

std::optional<DictionaryTermSource> fromRawValue(const QString &text)
{
    if (text == QStringLiteral("manual"))
        return DictionaryTermSource::manual;
    if (text == QStringLiteral("auto"))
        return DictionaryTermSource::autoLearned;
    return std::nullopt;
}

} // namespace DictionaryTermSources
