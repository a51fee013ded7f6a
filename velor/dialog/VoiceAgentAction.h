#pragma once

#include "core/Json.h"

#include <QString>
#include <QStringList>

#include <optional>

// An agent action in flat JSON form: "kind" plus the members of its payload. Carries the same
// kinds as the wire's actions, with a calendar's events kept as JSON text.
struct VoiceAgentAction {
    enum class Kind { insert, copyBlock, snippet, calendar, options, optionsPending, text, send, clearInput };

    Kind kind = Kind::send;
    QString text;      // insert, copyBlock, text
    QString name;      // snippet
    QString json;      // calendar: the events as JSON text
    QStringList items; // options
    QString before;    // clearInput
    QString after;     // clearInput

    [[nodiscard]] static VoiceAgentAction insert(QString text) { VoiceAgentAction a{Kind::insert}; a.text = std::move(text); return a; }
    [[nodiscard]] static VoiceAgentAction copyBlock(QString text) { VoiceAgentAction a{Kind::copyBlock}; a.text = std::move(text); return a; }
    [[nodiscard]] static VoiceAgentAction snippet(QString name) { VoiceAgentAction a{Kind::snippet}; a.name = std::move(name); return a; }
    [[nodiscard]] static VoiceAgentAction calendar(QString json) { VoiceAgentAction a{Kind::calendar}; a.json = std::move(json); return a; }
    [[nodiscard]] static VoiceAgentAction options(QStringList items) { VoiceAgentAction a{Kind::options}; a.items = std::move(items); return a; }
    [[nodiscard]] static VoiceAgentAction optionsPending() { return VoiceAgentAction{Kind::optionsPending}; }
    [[nodiscard]] static VoiceAgentAction plainText(QString text) { VoiceAgentAction a{Kind::text}; a.text = std::move(text); return a; }
    [[nodiscard]] static VoiceAgentAction send() { return VoiceAgentAction{Kind::send}; }
    [[nodiscard]] static VoiceAgentAction clearInput(QString before, QString after) { VoiceAgentAction a{Kind::clearInput}; a.before = std::move(before); a.after = std::move(after); return a; }

    [[nodiscard]] static QString kindRawValue(Kind kind);
    [[nodiscard]] static std::optional<Kind> kindFromRawValue(const QString &raw);

    // {"kind": …, payload members}; optionsPending and send write "kind" alone.
    [[nodiscard]] Json::Ordered encode() const;
    // Strict: a known "kind" (exact case) and every payload member of that kind with its type;
    // members of other kinds are ignored. Throws Json::DecodingError.
    [[nodiscard]] static VoiceAgentAction decode(const Json::Value &json);

    friend bool operator==(const VoiceAgentAction &, const VoiceAgentAction &) = default;
};
