/*
 * Reads and writes one history entry as JSON and derives from its fields what the history page
 * shows. One table of keys and member pointers drives both directions for the optional texts, so
 * they cannot drift apart. The display methods first settle whether the output is a text key, then
 * whether the entry is a translation, since either overrides what the kind alone would suggest.
 */
#include "history/InteractionLog.h"

#include "app/L10n.h"
#include "core/Text.h"
#include "history/TranslationEntry.h"
#include "answer/AnswerMarkdown.h"

#include <array>

namespace {

using Json::DecodingError;

// Pairs a JSON key with the member it fills. The keys are stored in existing histories, so
// changing one makes older entries lose that text on reading.
struct TextField {
    const char *key;
    std::optional<QString> InteractionLog::*field;
};

// The optional texts with their keys; the kept recording is stored under "retryAudioFilename".
constexpr std::array<TextField, 10> kTextFields{{
    {"requestId", &InteractionLog::requestId},
    {"inputText", &InteractionLog::inputText},
    {"outputText", &InteractionLog::outputText},
    {"taskLabel", &InteractionLog::taskLabel},
    {"skillName", &InteractionLog::skillName},
    {"sourceVerb", &InteractionLog::sourceVerb},
    {"status", &InteractionLog::status},
    {"retryAudioFilename", &InteractionLog::audioFilename},
    {"sourceLabel", &InteractionLog::sourceLabel},
    {"offlineLocale", &InteractionLog::offlineLocale},
}};

bool isFailed(const InteractionLog &entry)
{
    return entry.status == QStringLiteral("failed");
}

// Treats whitespace-only text as absent, so callers can fall through to their next choice with
// value_or() or a skip.
std::optional<QString> trimmedNonEmpty(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QString value = Text::trimmed(*text);
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

} // namespace

InteractionLog InteractionLog::decode(const Json::Value &json)
{
    InteractionLog entry;
    entry.id = Json::require<qint64>(json, "id");
    const auto kind = InteractionKinds::fromRawValue(Json::require<QString>(json, "kind"));
    // An unknown kind rejects the whole entry rather than falling back to a default one.
    if (!kind)
        throw DecodingError(DecodingError::Kind::dataCorrupted, "kind");
    entry.kind = *kind;
    entry.createdAt = Json::require<double>(json, "createdAt");
    for (const TextField &text : kTextFields)
        entry.*text.field = Json::optional<QString>(json, text.key);
    entry.isSynced = Json::lenient<bool>(json, "isSynced").value_or(false);
    return entry;
}

Json::Value InteractionLog::encode() const
{
    Json::Value json = Json::Value::object();
    json["id"] = id;
    json["kind"] = Json::utf8(InteractionKinds::rawValue(kind));
    json["createdAt"] = createdAt;
    json["isSynced"] = isSynced;
    for (const TextField &text : kTextFields) {
        if (const auto &value = this->*text.field)
            json[text.key] = Json::utf8(*value);
    }
    return json;
}

bool InteractionLog::outputIsTextKey() const { return isFailed(*this) || isInProgress(); }

bool InteractionLog::isShownOnPage(const std::optional<QList<InteractionKind>> &kinds) const
{
    if (!kinds || kinds->isEmpty())
        return true;
    // An ask entry labelled as a translation therefore shows on a page of dictate and is left out
    // of a page of ask alone.
    return kinds->contains(isTranslationEntry(sourceVerb, taskLabel) ? InteractionKind::dictate : kind);
}

// Differs from isMarkdownAnswer() only in accepting variants.
bool InteractionLog::hasAnswer() const
{
    return (kind == InteractionKind::ask || kind == InteractionKind::variants)
           && !isTranslationEntry(sourceVerb, taskLabel) && !outputIsTextKey();
}

bool InteractionLog::isMarkdownAnswer() const
{
    return kind == InteractionKind::ask && !isTranslationEntry(sourceVerb, taskLabel) && !outputIsTextKey();
}

QString InteractionLog::displayText() const
{
    QString base = trimmedNonEmpty(outputText).value_or(trimmedNonEmpty(inputText).value_or(QString()));
    // Also true for a round in progress, whose output is a key too. Both return below before the
    // question is considered.
    const bool failed = outputIsTextKey();
    if (failed)
        base = L10n::format(base); // a failed round stores its message as a text key
    else if (isMarkdownAnswer())
        base = AnswerMarkdown::plainText(base, false);
    if (failed || kind == InteractionKind::dictate || isTranslationEntry(sourceVerb, taskLabel))
        return base;
    // Only ask and variants entries that are not translations get here, so the answer in base
    // shows only when the question is blank.
    if (inputText && !Text::isBlank(*inputText))
        return *inputText; // the question exactly as it was asked
    return base;
}

QString InteractionLog::displayVerb() const
{
    if (kind == InteractionKind::dictate)
        return QStringLiteral("听写");
    // Labels that say nothing about what was done.
    static const QStringList generic{
        QStringLiteral("简单"), QStringLiteral("直答"), QStringLiteral("问答"),   // l10n-ignore
        QStringLiteral("随心问"), QStringLiteral("说说"), QStringLiteral("随便问"), // l10n-ignore
        QStringLiteral("single"), QStringLiteral("variants")};
    // The first label that says something wins. With sourceVerb "single" and taskLabel " 日程安排 ",
    // the first is skipped as generic and the second gives "日程".
    for (const std::optional<QString> &candidate : {sourceVerb, taskLabel, skillName}) {
        const auto label = trimmedNonEmpty(candidate);
        if (!label || generic.contains(*label))
            continue;
        if (label->contains(QStringLiteral("日历")) || label->contains(QStringLiteral("日程"))) // l10n-ignore
            return QStringLiteral("日程");
        // Matched anywhere in the label, unlike the generic list, which needs the whole trimmed
        // label to be equal.
        if (label->contains(QStringLiteral("文本处理"))) // l10n-ignore
            continue;
        return *label;
    }
    return QStringLiteral("说说");
}

// Does not look at the status, so a failed round yields its untranslated message key here, where
// displayText() would format it.
QString InteractionLog::primaryText() const
{
    const QString output = Text::trimmed(outputText.value_or(QString()));
    if (!output.isEmpty())
        return output;
    return Text::trimmed(inputText.value_or(QString()));
}
