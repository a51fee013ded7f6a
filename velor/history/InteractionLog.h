#pragma once

#include "core/Json.h"
#include "history/InteractionKind.h"

#include <QString>

#include <optional>

// One entry of the local history: one voice round. The history store keeps entries in the JSON
// form of encode()/decode(), so the keys are a file format: every key is the field's name except
// `audioFilename`, which is stored as "retryAudioFilename".
struct InteractionLog {
    // The status of a round whose line was written before its request went out and whose outcome
    // has not come yet; it keeps "处理中" as its output key. A line left so by a run that ended
    // meanwhile is failed at the next start.
    static inline const QString kInProgress = QStringLiteral("processing");

    qint64 id = 0; // the history store's sequence number
    InteractionKind kind = InteractionKind::dictate;
    std::optional<QString> requestId;
    std::optional<QString> inputText;  // the question of an ask round, the source of a translation
    std::optional<QString> outputText; // the delivered text or answer; for a failed round its message key
    double createdAt = 0;              // milliseconds since 1970
    std::optional<QString> taskLabel;
    std::optional<QString> skillName;
    std::optional<QString> sourceVerb;
    std::optional<QString> status;        // "ok", "failed" or "processing" (kInProgress)
    std::optional<QString> audioFilename; // the kept recording, a bare file name
    std::optional<QString> sourceLabel;   // origin of an entry merged from another device
    bool isSynced = false;
    std::optional<QString> offlineLocale; // speech locale of a round transcribed on the device

    // "id" (integer), "kind" (one of the three raw values) and "createdAt" (number) are required;
    // the optional texts are read when present (null is absent, another kind fails); "isSynced"
    // reads false unless it is a Boolean. Throws Json::DecodingError.
    [[nodiscard]] static InteractionLog decode(const Json::Value &json);
    // id, kind, createdAt and isSynced always; each optional text only when present (never null).
    [[nodiscard]] Json::Value encode() const;

    [[nodiscard]] bool isInProgress() const { return status == kInProgress; }
    // A failed or in-progress round keeps a text key as its output, shown in the interface language.
    [[nodiscard]] bool outputIsTextKey() const;

    // An ask or variants entry that is neither a translation nor failed.
    [[nodiscard]] bool hasAnswer() const;
    // An ask entry that is neither a translation nor failed: its output is answer markdown.
    [[nodiscard]] bool isMarkdownAnswer() const;
    // The one line a history row shows: a dictation or translation its result, a question the
    // question as stored, a failed round its message in the interface language, an answer
    // without a question the answer as plain text.
    [[nodiscard]] QString displayText() const;
    // The verb badge as a text key (simplified Chinese) or the server's own label; callers pass
    // it through L10n::format.
    [[nodiscard]] QString displayVerb() const;
    // The entry's text for counting and export: the trimmed output, else the trimmed input, else "".
    [[nodiscard]] QString primaryText() const;
    // Whether a history page of `kinds` (none or empty: every kind) shows the entry. A page counts
    // a translation as a dictation, as the database's page query does.
    [[nodiscard]] bool isShownOnPage(const std::optional<QList<InteractionKind>> &kinds) const;

    friend bool operator==(const InteractionLog &, const InteractionLog &) = default;
};
