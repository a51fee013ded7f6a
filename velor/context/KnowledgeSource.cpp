/*
 * Reads the sources cited by an answer and renders them as a one-line summary or a detailed list.
 * Parsing narrows from parseList to parseArray to parse, and unusable input gives an empty result
 * at each level, so one bad element does not cost the others.
 */
#include "context/KnowledgeSource.h"

#include "app/L10n.h"
#include "core/Json.h"
#include "core/Text.h"

#include <QSet>
#include <QStringList>

std::optional<KnowledgeSource> KnowledgeSource::parse(const Json::Value &json)
{
    if (!json.is_object())
        return std::nullopt;
    const QString title = Text::trimmed(Json::lenient<QString>(json, "title").value_or(QString()));
    if (title.isEmpty())
        return std::nullopt;
    KnowledgeSource source;
    // Stored untouched; only citationSummary normalises the id, and only for comparing.
    source.itemId = Json::lenient<QString>(json, "itemId").value_or(QString());
    source.title = title;
    const QString snippet = Text::trimmed(Json::lenient<QString>(json, "snippet").value_or(QString()));
    if (!snippet.isEmpty())
        source.snippet = snippet;
    return source;
}

QList<KnowledgeSource> KnowledgeSource::parseArray(const Json::Value &json)
{
    QList<KnowledgeSource> sources;
    if (!json.is_array())
        return sources;
    for (const Json::Value &element : json) {
        if (std::optional<KnowledgeSource> source = parse(element))
            sources.append(std::move(*source));
    }
    return sources;
}

QList<KnowledgeSource> KnowledgeSource::parseList(const QString &answerData)
{
    const std::optional<Json::Value> json = Json::parse(answerData.toUtf8());
    return json ? parseList(*json) : QList<KnowledgeSource>();
}

QList<KnowledgeSource> KnowledgeSource::parseList(const Json::Value &answer)
{
    if (!answer.is_object())
        return {};
    const auto list = answer.find("kbSources");
    // A missing key ends here, while a value of another type is left to parseArray, which returns
    // an empty list for it.
    return list == answer.end() ? QList<KnowledgeSource>() : parseArray(*list);
}

std::optional<QString> KnowledgeSource::citationSummary(const QList<KnowledgeSource> &sources)
{
    QSet<QString> seen;
    QStringList titles;
    for (const KnowledgeSource &source : sources) {
        // The prefix keeps titles and ids apart: a source without id titled "abc" does not merge
        // with an item whose id is "abc". Titles are compared exactly, ids without regard to case
        // or outer spaces. The first source of a group supplies the title shown.
        const QString id = source.itemId.isEmpty() ? QStringLiteral("title:") + source.title : Text::trimmed(source.itemId).toLower();
        if (seen.contains(id))
            continue;
        seen.insert(id);
        titles.append(source.title);
    }
    if (titles.isEmpty())
        return std::nullopt;
    const QString joined = titles.mid(0, 3).join(L10n::format(QStringLiteral("、")));
    if (titles.size() <= 3)
        return L10n::format(QStringLiteral("参考了：{0}"), {joined});
    // The count covers all distinct sources, including the three named. Five sources of which two
    // share an id leave four titles, so the line names three and says 4.
    return L10n::format(QStringLiteral("参考了：{0} 等 {1} 份"), {joined, qint64(titles.size())});
}

QString KnowledgeSource::citationDetails(const QList<KnowledgeSource> &sources)
{
    QStringList blocks;
    for (const KnowledgeSource &source : sources) {
        // parse() never stores an empty snippet, but a source built elsewhere may hold one; it
        // would leave a stray line break after the title.
        if (source.snippet && !source.snippet->isEmpty())
            blocks.append(source.title + QLatin1Char('\n') + *source.snippet);
        else
            blocks.append(source.title);
    }
    return blocks.join(QStringLiteral("\n\n"));
}
