#pragma once

#include "context/KnowledgeSource.h"
#include "network/AskTiming.h"
#include "network/CalendarCreateEvent.h"
#include "network/Variant.h"

#include <QList>
#include <QString>

#include <optional>

// The result of an ask-type answer stream (ask, selection translation, answer variants).
struct AskResult {
    QString text;
    std::optional<QString> transcription;
    std::optional<QString> taskLabel;
    std::optional<QString> hint;
    // Absent as the stream collector builds it; the request stamps its own "X-Request-Id" in.
    std::optional<QString> requestId;
    AskTiming timing;
    std::optional<QString> mode;
    bool presentInHud = false;
    std::optional<QString> decidedEffort;
    std::optional<QString> snippetName;
    std::optional<QList<CalendarCreateEvent>> calendarEvents;
    std::optional<QList<Variant>> variants;
    QList<KnowledgeSource> kbSources;
    std::optional<QString> destination; // the "X-Velor-Destination" response header

    // A copy whose requestId is `requestId`; everything else unchanged.
    [[nodiscard]] AskResult withRequestId(const QString &requestId) const;

    friend bool operator==(const AskResult &, const AskResult &) = default;
};

// The text of a variants answer: the first three variants as numbered lines, joined with "\n".
[[nodiscard]] QString variantsText(const QList<Variant> &variants);
// One line: index + 1, ". ", then the trimmed label, a separator and the trimmed text, or only the
// trimmed text when the label is blank. The separator follows the interface language: ": " in
// English, Korean and Vietnamese, the full-width "：" in Chinese and Japanese.
[[nodiscard]] QString variantLine(int index, const QString &label, const QString &text);
