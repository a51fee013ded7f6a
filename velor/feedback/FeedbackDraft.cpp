/*
 * Holds the rules of a feedback draft: how a log entry becomes a record, what can be added to it
 * and what is finally sent. Record::fromLog makes the record and attach() puts it into the draft,
 * resetting the choices made for an earlier one. jsonBody then filters the draft again on the way
 * out: long texts are cut, oversized attachments left out, and the correction and tags go through
 * effectiveCorrection and tagOptions, so leftovers the record does not allow are not sent.
 */
#include "feedback/FeedbackDraft.h"

#include "app/AppLanguage.h"
#include "app/DateText.h"
#include "app/L10n.h"
#include "core/Json.h"
#include "core/Text.h"
#include "history/InteractionLog.h"
#include "history/TranslationEntry.h"

#include <cmath>
#include <vector>

namespace {

using Record = FeedbackDraft::Record;
using RecordTag = FeedbackDraft::RecordTag;

// The first `limit` Unicode scalars of a longer text.
QString cut(const QString &text, qsizetype limit)
{
    // Counts scalars, not UTF-16 units, so a character stored as a surrogate pair counts once and
    // is not cut in half.
    return Text::scalarCount(text) > limit ? Text::prefixScalars(text, limit) : text;
}

std::string utf8(const QString &text)
{
    return Json::utf8(text);
}

std::string base64(const QByteArray &bytes)
{
    return bytes.toBase64().toStdString();
}

// The characters (grapheme clusters) of a text, each in its composed form for comparing.
struct Characters {
    // For comparing only; `bounds` keeps the offsets of the text as given, since composing can
    // change lengths: e with a combining acute is two units, composed it is one.
    QStringList composed;
    std::vector<qsizetype> bounds; // UTF-16 offsets of each character's start, then the end

    explicit Characters(const QString &text) : bounds(Text::graphemeBoundaries(text))
    {
        composed.reserve(qsizetype(bounds.size()) - 1);
        for (std::size_t i = 0; i + 1 < bounds.size(); ++i)
            composed.append(text.mid(bounds[i], bounds[i + 1] - bounds[i]).normalized(QString::NormalizationForm_C));
    }
    [[nodiscard]] qsizetype count() const { return composed.size(); }
    // The UTF-16 offset where character `index` starts (count() gives the end).
    [[nodiscard]] qsizetype offset(qsizetype index) const { return bounds[std::size_t(index)]; }
};

} // namespace

Record Record::fromLog(const InteractionLog &log, const std::optional<QString> &keptRecording)
{
    Record record;
    // Tested before the log's kind, so a translation entry is not filed under dictate or ask.
    if (isTranslationEntry(log.sourceVerb, log.taskLabel))
        record.kind = Kind::translate;
    else if (log.kind == InteractionKind::dictate)
        record.kind = Kind::dictate;
    else
        record.kind = Kind::ask;
    record.failed = log.status == QStringLiteral("failed");
    record.requestId = log.requestId;
    record.at = log.createdAt / 1000.0;
    record.text = log.primaryText();
    if (!record.failed)
        record.input = log.inputText;
    // An entry with a source label gets no recording, even when one was kept.
    if (!log.sourceLabel)
        record.audioPath = keptRecording;
    return record;
}

bool Record::isCorrectable() const
{
    return !failed && kind != Kind::ask && !text.isEmpty();
}

QList<RecordTag> Record::tagOptions() const
{
    if (failed)
        return {};
    switch (kind) {
    case Kind::dictate:
        return {RecordTag::typo, RecordTag::missing, RecordTag::extra, RecordTag::meaning, RecordTag::format};
    case Kind::ask:
        return {RecordTag::wrong, RecordTag::ignored, RecordTag::verbose};
    case Kind::translate:
        return {RecordTag::mistranslated, RecordTag::unnatural, RecordTag::language};
    }
    return {};
}

QString Record::caption() const
{
    QString label;
    switch (kind) {
    case Kind::dictate:
        label = L10n::format(QStringLiteral("听写"));
        break;
    case Kind::ask:
        label = L10n::format(QStringLiteral("说说"));
        break;
    case Kind::translate:
        label = L10n::format(QStringLiteral("翻译"));
        break;
    }
    // Without a time the caption is the kind alone; with one it reads like "3月5日 14:07 · 听写" in
    // Chinese.
    if (!at)
        return label;
    // Made per call, so it follows the interface language of the moment.
    const DateFormatter formatter(L10n::format(QStringLiteral("M月d日 HH:mm")), DateFormatter::Form::pattern,
                                  AppLanguages::code(L10n::currentLanguage()));
    return formatter.format(*at * 1000.0) + QStringLiteral(" \u00B7 ") + label;
}

void FeedbackDraft::attach(const std::optional<Record> &newRecord)
{
    record = newRecord;
    // Tags, correction and audio choice belong to one record, so they do not carry over to the
    // next. Detaching resets them too but leaves the kind alone; only attaching turns it to bug.
    tags.clear();
    corrected.reset();
    includeAudio = true;
    if (newRecord)
        kind = Kind::bug;
}

bool FeedbackDraft::canSend() const
{
    return record.has_value() || !Text::isBlank(text);
}

std::optional<QString> FeedbackDraft::effectiveCorrection() const
{
    if (!record || !record->isCorrectable() || !corrected)
        return std::nullopt;
    const QString trimmed = Text::trimmed(*corrected);
    // Both sides are trimmed, so an edit that only adds blanks at the ends is no correction.
    if (trimmed.isEmpty() || trimmed == Text::trimmed(record->text))
        return std::nullopt;
    return trimmed;
}

// Strips the longest common start, then the longest common end, and calls the rest the change:
// "abcd" to "abxd" has prefix 2 and suffix 1, so "c" is removed and "x" inserted. Two separate
// edits come out as one span that also holds the unchanged text between them.
FeedbackDraft::Diff FeedbackDraft::correctionDiff(const QString &original, const QString &corrected)
{
    const Characters base(original);
    const Characters other(corrected);
    const qsizetype baseCount = base.count();
    const qsizetype otherCount = other.count();
    qsizetype prefix = 0;
    while (prefix < baseCount && prefix < otherCount && base.composed[prefix] == other.composed[prefix])
        ++prefix;
    qsizetype suffix = 0;
    // The suffix may not reach into the matched start: "aa" to "aaa" has prefix 2, which leaves
    // nothing of the original for the suffix, and the result is one inserted "a". Without the
    // bound the same characters would be counted twice.
    while (suffix < baseCount - prefix && suffix < otherCount - prefix
           && base.composed[baseCount - 1 - suffix] == other.composed[otherCount - 1 - suffix])
        ++suffix;
    // Character counts become UTF-16 offsets for each text separately, as equal characters can
    // differ in length. The kept parts come from the original, so a letter that is only composed
    // differently shows no change.
    const qsizetype prefixEnd = base.offset(prefix);
    const qsizetype baseSuffixStart = base.offset(baseCount - suffix);
    const qsizetype otherPrefixEnd = other.offset(prefix);
    const qsizetype otherSuffixStart = other.offset(otherCount - suffix);
    return Diff{original.left(prefixEnd), original.mid(prefixEnd, baseSuffixStart - prefixEnd),
                corrected.mid(otherPrefixEnd, otherSuffixStart - otherPrefixEnd), original.mid(baseSuffixStart)};
}

QByteArray FeedbackDraft::jsonBody(const QMap<QString, QString> &diagnostics, const std::optional<QByteArray> &audio) const
{
    try {
        Json::Value body = Json::Value::object();
        // `kind` and `text` are there even when the text is empty; the optional parts below are
        // left out rather than sent empty.
        body["kind"] = utf8(rawValue(kind));
        body["text"] = utf8(cut(Text::trimmed(text), kTextLimit));
        const QString trimmedContact = Text::trimmed(contact);
        if (!trimmedContact.isEmpty())
            body["contact"] = utf8(cut(trimmedContact, kContactLimit));
        Json::Value shots = Json::Value::array();
        // The limit counts places in the list, so an oversized image uses up its place and no
        // later one takes it.
        for (qsizetype i = 0; i < images.size() && i < kMaxImages; ++i) {
            if (images[i].size() > kMaxImageBytes)
                continue;
            Json::Value shot = Json::Value::object();
            shot["data"] = base64(images[i]);
            shots.push_back(std::move(shot));
        }
        if (!shots.empty())
            body["images"] = std::move(shots);
        if (includeDiagnostics && !diagnostics.isEmpty()) {
            Json::Value rows = Json::Value::object();
            for (auto it = diagnostics.cbegin(); it != diagnostics.cend(); ++it)
                rows[utf8(it.key())] = utf8(it.value());
            body["diagnostics"] = std::move(rows);
        }
        if (record) {
            Json::Value entry = Json::Value::object();
            entry["kind"] = utf8(rawValue(record->kind));
            entry["failed"] = record->failed;
            entry["text"] = utf8(cut(record->text, kRecordTextLimit));
            if (record->requestId && !record->requestId->isEmpty())
                entry["requestId"] = utf8(cut(*record->requestId, kRequestIdLimit));
            if (record->at)
                entry["at"] = std::int64_t(std::trunc(*record->at * 1000.0));
            if (record->input && !record->input->isEmpty())
                entry["input"] = utf8(cut(*record->input, kRecordTextLimit));
            if (record->recordingMs && *record->recordingMs >= 1)
                entry["recordingMs"] = std::int64_t(*record->recordingMs);
            if (const auto correction = effectiveCorrection())
                entry["corrected"] = utf8(cut(*correction, kRecordTextLimit));
            // The offered tags in their order, each once, whatever the order of selection.
            Json::Value kept = Json::Value::array();
            // A selected tag that this record does not offer is dropped; a failed record offers
            // none and so sends none.
            for (const RecordTag tag : record->tagOptions()) {
                if (tags.contains(tag))
                    kept.push_back(utf8(rawValue(tag)));
            }
            if (!kept.empty())
                entry["tags"] = std::move(kept);
            body["record"] = std::move(entry);
            // Audio travels only with a record. A recording above the limit is left out and the
            // rest is still sent.
            if (includeAudio && audio && !audio->isEmpty() && audio->size() <= kMaxAudioBytes) {
                Json::Value recording = Json::Value::object();
                recording["data"] = base64(*audio);
                body["audio"] = std::move(recording);
            }
        }
        return Json::encode(body, Json::EncodeOptions{true, true});
    } catch (...) {
        // An empty array means failure, since a successful body holds at least the kind and the
        // text.
        return {};
    }
}

QString FeedbackDraft::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::bug:
        return QStringLiteral("bug");
    case Kind::idea:
        return QStringLiteral("idea");
    case Kind::other:
        return QStringLiteral("other");
    }
    return {};
}

QString FeedbackDraft::rawValue(Record::Kind kind)
{
    switch (kind) {
    case Record::Kind::dictate:
        return QStringLiteral("dictate");
    case Record::Kind::ask:
        return QStringLiteral("ask");
    case Record::Kind::translate:
        return QStringLiteral("translate");
    }
    return {};
}

namespace {

struct TagRow {
    RecordTag tag;
    const char *raw;
    const char *label;
};

// rowOf uses the enumerator's value as the index, so the rows must stand in RecordTag's order
// without gaps; a tag added to only one of the two makes lookups hit the wrong row or run past the
// end.
const TagRow kTags[] = {
    {RecordTag::typo, "typo", "有错字"},
    {RecordTag::missing, "missing", "漏了内容"},
    {RecordTag::extra, "extra", "多了内容"},
    {RecordTag::meaning, "meaning", "意思变了"},
    {RecordTag::format, "format", "标点或格式"},
    {RecordTag::wrong, "wrong", "答得不对"},
    {RecordTag::ignored, "ignored", "没按我说的做"},
    {RecordTag::verbose, "verbose", "太啰嗦"},
    {RecordTag::mistranslated, "mistranslated", "译得不对"},
    {RecordTag::unnatural, "unnatural", "不够自然"},
    {RecordTag::language, "language", "语言不对"},
};

const TagRow &rowOf(RecordTag tag)
{
    return kTags[int(tag)];
}

} // namespace

QString FeedbackDraft::rawValue(RecordTag tag)
{
    return QString::fromLatin1(rowOf(tag).raw);
}

std::optional<FeedbackDraft::Kind> FeedbackDraft::kindFromRawValue(const QString &raw)
{
    // Compares through rawValue, so each name is spelled in one place; the match is exact, case
    // included, and an unknown name gives none.
    for (const Kind kind : {Kind::bug, Kind::idea, Kind::other}) {
        if (rawValue(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

std::optional<Record::Kind> FeedbackDraft::recordKindFromRawValue(const QString &raw)
{
    for (const Record::Kind kind : {Record::Kind::dictate, Record::Kind::ask, Record::Kind::translate}) {
        if (rawValue(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

std::optional<RecordTag> FeedbackDraft::tagFromRawValue(const QString &raw)
{
    for (const TagRow &row : kTags) {
        if (raw == QLatin1String(row.raw))
            return row.tag;
    }
    return std::nullopt;
}

QString FeedbackDraft::label(Kind kind)
{
    switch (kind) {
    case Kind::bug:
        return L10n::format(QStringLiteral("遇到问题"));
    case Kind::idea:
        return L10n::format(QStringLiteral("功能建议"));
    case Kind::other:
        return L10n::format(QStringLiteral("其他"));
    }
    return {};
}

QString FeedbackDraft::label(RecordTag tag)
{
    // The labels are UTF-8, while the raw names fit Latin-1. Formatting happens at each call, so
    // the static table holds nothing that depends on the language.
    return L10n::format(QString::fromUtf8(rowOf(tag).label));
}
