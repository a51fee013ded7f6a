#include "context/KnowledgeSource.h"

#include "core/Json.h"
#include "core/Text.h"

QList<KnowledgeSource> KnowledgeSource::parseList(const QString &answerData)
{
    QList<KnowledgeSource> sources;
    const std::optional<Json::Value> json = Json::parse(answerData.toUtf8());
    if (!json || !json->is_object())
        return sources;
    const auto list = json->find("kbSources");
    if (list == json->end() || !list->is_array())
        return sources;
    for (const Json::Value &entry : *list) {
        const std::optional<QString> title = Json::lenient<QString>(entry, "title");
        if (!title || Text::isBlank(*title))
            continue;
        KnowledgeSource source;
        source.itemId = Json::lenient<QString>(entry, "itemId").value_or(QString());
        source.title = *title;
        if (const std::optional<QString> snippet = Json::lenient<QString>(entry, "snippet")) {
            const QString trimmed = Text::trimmed(*snippet);
            if (!trimmed.isEmpty())
                source.snippet = trimmed;
        }
        sources.append(std::move(source));
    }
    return sources;
}
