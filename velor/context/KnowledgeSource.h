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

    friend bool operator==(const KnowledgeSource &, const KnowledgeSource &) = default;
};
