#pragma once

#include <QList>
#include <QString>

#include <optional>

// A knowledge item an answer cites.
struct KnowledgeSource {
    QString itemId;
    QString title;
    std::optional<QString> snippet;

    // The sources listed under "kbSources" of an answer's data text. Entries need a title that is
    // not blank; "itemId" is empty when missing; "snippet" is trimmed and absent when empty. An
    // empty list when the text is not a JSON object or has no "kbSources" array. Never fails.
    [[nodiscard]] static QList<KnowledgeSource> parseList(const QString &answerData);

    // The one line under an answer naming what it drew on: the titles of the distinct sources
    // (by trimmed, lower-cased id, or by title when the id is empty), the first three joined with
    // "、", and the count when there are more. None when there is nothing to cite.
    [[nodiscard]] static std::optional<QString> citationSummary(const QList<KnowledgeSource> &sources);
    // Every source in order, duplicates kept: its title, and its snippet on the next line when it
    // has one; blocks separated by an empty line.
    [[nodiscard]] static QString citationDetails(const QList<KnowledgeSource> &sources);

    friend bool operator==(const KnowledgeSource &, const KnowledgeSource &) = default;
};
