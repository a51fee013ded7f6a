#pragma once

#include "core/Json.h"

#include <QList>
#include <QString>

#include <optional>

// A knowledge item an answer cites.
struct KnowledgeSource {
    QString itemId;
    QString title;
    std::optional<QString> snippet;

    // One cited source: an object with a "title" string that is not blank (trimmed), "itemId" as
    // given (empty when missing or not a string) and "snippet" (trimmed, absent when empty). None
    // for anything else.
    [[nodiscard]] static std::optional<KnowledgeSource> parse(const Json::Value &json);
    // Every element of a JSON array that parse() accepts, in order; empty for a value that is not
    // an array (a null value stands for an absent one).
    [[nodiscard]] static QList<KnowledgeSource> parseArray(const Json::Value &json);

    // parseArray() of "kbSources" in an answer's data text; an empty list when the text is not a
    // JSON object. Never fails.
    [[nodiscard]] static QList<KnowledgeSource> parseList(const QString &answerData);
    // The same, of an answer already parsed.
    [[nodiscard]] static QList<KnowledgeSource> parseList(const Json::Value &answer);

    // The one-line citation under an answer: "参考了：{0}" with up to three titles joined by "、",
    // "参考了：{0} 等 {1} 份" with the first three and the count when there are more. A source
    // counts once per item id (trimmed, case-insensitive), or per title when it has no id. None
    // when there is no source.
    [[nodiscard]] static std::optional<QString> citationSummary(const QList<KnowledgeSource> &sources);
    // Every source in order, duplicates kept: its title, with its snippet on the next line when it
    // has one; blocks separated by an empty line.
    [[nodiscard]] static QString citationDetails(const QList<KnowledgeSource> &sources);

    friend bool operator==(const KnowledgeSource &, const KnowledgeSource &) = default;
};
