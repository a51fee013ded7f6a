#include "effects/LumaroCallMoods.h"

// The rule table is data: its Chinese words are matched against the dialog's texts, never shown.
namespace LumaroCallMoods {

namespace {

Rule rule(const char *id, bool user, bool assistant, const char *expression, double holdSeconds,
          std::initializer_list<const char *> words)
{
    Rule r;
    r.id = QString::fromUtf8(id);
    r.fromUser = user;
    r.fromAssistant = assistant;
    r.expression = QString::fromUtf8(expression);
    r.hold = holdSeconds > 0;
    r.seconds = holdSeconds;
    for (const char *word : words)
        r.words.append(QString::fromUtf8(word));
    return r;
}

bool isAsciiAlphanumeric(char32_t scalar)
{
    return (scalar >= U'0' && scalar <= U'9') || (scalar >= U'a' && scalar <= U'z') || (scalar >= U'A' && scalar <= U'Z');
}

// A boundary holds beside a scalar beyond ASCII or one that is not a letter or digit.
bool isBoundary(char32_t scalar)
{
    return scalar > 127 || !isAsciiAlphanumeric(scalar);
}

} // namespace

const QList<Rule> &rules()
{
    static const QList<Rule> table = {
        rule("laugh", true, true, "laughing", 0, {"哈哈", "嘿嘿", "笑死", "haha", "lol"}), // l10n-ignore
        rule("love", true, false, "kiss", 0, {"爱你", "愛你", "么么", "麼麼", "亲亲", "親親", "love you"}), // l10n-ignore
        rule("praised", true, false, "shy", 0,
             {"谢谢", "謝謝", "感谢", "感謝", "你真棒", "你好棒", "真聪明", "真聰明", "好厉害", "好厲害", // l10n-ignore
              "thank you", "thanks", "you're great", "you are great"}),
        rule("annoyed", true, false, "angry", 0, {"气死", "氣死", "太过分", "太過分", "好生气", "好生氣"}), // l10n-ignore
        rule("speechless", true, false, "speechless", 0, {"无语", "無語", "离谱", "離譜", "服了"}), // l10n-ignore
        rule("tired", true, false, "flat", 0, {"好累", "累死", "躺平", "so tired", "exhausted"}), // l10n-ignore
        rule("sorry", false, true, "sorry", 2.0,
             {"抱歉", "对不起", "對不起", "不好意思", "sorry", "apologize", "apologies"}), // l10n-ignore
        rule("thanks", false, true, "bow", 0, {"谢谢", "謝謝", "感谢", "感謝", "thank you", "thanks"}), // l10n-ignore
        rule("celebrate", false, true, "happy", 2.2,
             {"恭喜", "太棒了", "太好了", "真棒", "好消息", "congrat", "congrats", "congratulations", // l10n-ignore
              "awesome", "wonderful", "great news"}),
        rule("wow", true, true, "surprise", 1.4,
             {"哇", "真的吗", "真的嗎", "居然", "竟然", "天哪", "天啊", "wow", "no way"}), // l10n-ignore
        rule("secret", false, true, "wink", 0, {"悄悄", "偷偷", "秘密", "祕密", "secret", "between us"}), // l10n-ignore
        rule("unsure", false, true, "dazed", 0,
             {"不太确定", "不太確定", "不太清楚", "说不准", "說不準", "not sure", "not certain"}), // l10n-ignore
        rule("decline", false, true, "shake", 0,
             {"恐怕", "不行", "做不到", "没办法", "沒辦法", "unfortunately", "can't", "cannot", "won't"}), // l10n-ignore
        rule("agree", false, true, "nod", 0,
             {"好的", "好呀", "没问题", "沒問題", "可以的", "当然", "當然", "没错", "沒錯", "明白", "收到", // l10n-ignore
              "sure", "of course", "okay", "got it", "no problem"}),
        rule("wonder", true, true, "curious", 0,
             {"让我想想", "讓我想想", "我想想", "为什么", "為什麼", "怎么回事", "怎麼回事", // l10n-ignore
              "hmm", "let me think", "i wonder"}),
    };
    return table;
}

bool matches(const QString &text, const QString &word)
{
    bool ascii = true;
    for (const char32_t scalar : word.toUcs4()) {
        if (scalar > 127) {
            ascii = false;
            break;
        }
    }
    if (!ascii)
        return text.contains(word);

    const QList<uint> haystack = text.toLower().toUcs4();
    const QList<uint> needle = word.toLower().toUcs4();
    const qsizetype n = needle.size();
    if (n == 0 || haystack.size() < n)
        return false;
    for (qsizetype i = 0; i + n <= haystack.size(); ++i) {
        if (!std::equal(needle.begin(), needle.end(), haystack.begin() + i))
            continue;
        const bool left = i == 0 || isBoundary(haystack[i - 1]);
        const bool right = i + n == haystack.size() || isBoundary(haystack[i + n]);
        if (left && right)
            return true;
    }
    return false;
}

std::optional<Reaction> reaction(const QString &text, bool fromUser)
{
    for (const Rule &r : rules()) {
        if (fromUser ? !r.fromUser : !r.fromAssistant)
            continue;
        for (const QString &word : r.words) {
            if (matches(text, word))
                return Reaction{r.hold, r.expression, r.seconds};
        }
    }
    return std::nullopt;
}

} // namespace LumaroCallMoods

std::optional<LumaroCue> LumaroCueGate::admit(const LumaroCallMoods::Reaction &reaction, std::chrono::nanoseconds now)
{
    if (last && now - *last < kSpacing)
        return std::nullopt;
    return force(reaction, now);
}

LumaroCue LumaroCueGate::force(const LumaroCallMoods::Reaction &reaction, std::chrono::nanoseconds now)
{
    last = now;
    ++counter;
    return LumaroCue{counter, reaction};
}
