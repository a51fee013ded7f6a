#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// The mood words that give Lumaro's avatar a reaction to a line of the voice dialog: fifteen fixed
// rules tried in order, each for the user's lines, the assistant's sentences or both.
namespace LumaroCallMoods {

struct Reaction {
    bool hold = false;
    QString expression;
    double seconds = 0; // how long a held expression lasts; 0 for the others
    friend bool operator==(const Reaction &, const Reaction &) = default;
};

struct Rule {
    QString id;
    bool fromAssistant = false;
    bool fromUser = false;
    bool hold = false;
    QString expression;
    double seconds = 0;
    QStringList words;
};

// The fifteen rules in order.
[[nodiscard]] const QList<Rule> &rules();

// The reaction of the first rule for this side with a word in the text; none when no rule matches.
[[nodiscard]] std::optional<Reaction> reaction(const QString &text, bool fromUser);

// A word with a character beyond ASCII: a plain, case-sensitive substring. An ASCII word: compared
// case-insensitively, and only where it is not glued to an ASCII letter or digit on either side
// ("haha" is not in "hahaha", but it is in "好haha" and "lol." holds "lol").
[[nodiscard]] bool matches(const QString &text, const QString &word);

} // namespace LumaroCallMoods

// An avatar cue: the gate's count after admitting it and the reaction. Equal reactions in a row
// are still distinct cues.
struct LumaroCue {
    int id = 0;
    LumaroCallMoods::Reaction reaction;
    friend bool operator==(const LumaroCue &, const LumaroCue &) = default;
};

// Lets at most one reaction through every 2.5 s. Times are the monotonic uptime.
struct LumaroCueGate {
    static constexpr std::chrono::milliseconds kSpacing{2500};

    std::optional<std::chrono::nanoseconds> last;
    int counter = 0;

    // A cue when 2.5 s have passed since the last one (or there was none); a dropped reaction
    // leaves the gate as it was.
    [[nodiscard]] std::optional<LumaroCue> admit(const LumaroCallMoods::Reaction &reaction, std::chrono::nanoseconds now);
    // A cue whatever the time; restarts the spacing.
    [[nodiscard]] LumaroCue force(const LumaroCallMoods::Reaction &reaction, std::chrono::nanoseconds now);
};
