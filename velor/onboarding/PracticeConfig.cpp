/*
 * Supplies the texts and expected action of each practice step and turns them into what the page
 * shows. forStep() fills a row with untranslated keys; localized() translates a key when it is
 * read and puts in the key caps from OnboardingText::keyText(). correctiveHint() builds on both to
 * name the action used, the keys to press and the action to practise.
 */
#include "onboarding/PracticeConfig.h"

#include "app/L10n.h"
#include "shortcuts/KeyboardShortcut.h"

using Step = OnboardingView::Step;

std::optional<PracticeConfig> PracticeConfig::forStep(Step step)
{
    // Each case sets only what its step needs. What it leaves alone keeps its default, an empty
    // string or no value, and reads as absent.
    PracticeConfig config;
    switch (step) {
    case Step::dictate:
        config.title = QStringLiteral("听写：轻按 {0} 开始说话");
        config.guide = QStringLiteral("再次轻按 {0} 完成，你可以边想边说，比如——");
        config.sample = QStringLiteral("嗯…那个，我大概，呃，十分钟后到。然后呢，你先帮我点杯，嗯，美式，谢谢。");
        config.celebrate = QStringLiteral("看！整理成你会亲手打出来的样子了");
        config.expectedAction = ShortcutAction::dictate;
        // The only row with a hint phrase of its own; the others leave it empty and
        // correctiveHint() shows their bare key text.
        config.shortcutHint = QStringLiteral("轻按 {0}");
        config.keysOf = ShortcutAction::dictate;
        return config;
    case Step::ask:
        config.title = QStringLiteral("说说：按 {0}，提个要求");
        config.guide = QStringLiteral("按 {0}，问一句或提个要求，再按一次完成，比如——");
        config.sample = QStringLiteral("帮我写一封商务合作的邮件");
        config.celebrate = QStringLiteral("说出要求，邮件就写好了");
        // expectedAction and keysOf are set to the same action in each row, so that the keys the
        // page names start the round it waits for.
        config.expectedAction = ShortcutAction::ask;
        config.keysOf = ShortcutAction::ask;
        return config;
    case Step::translate:
        config.title = QStringLiteral("翻译：{0}");
        config.guide = QStringLiteral("按 {0}，说一句中文，再按一次出译文，比如——");
        config.sample = QStringLiteral("我大概十分钟后到");
        config.celebrate = QStringLiteral("说中文，出外语，目标语言可在设置里改");
        config.expectedAction = ShortcutAction::translate;
        config.keysOf = ShortcutAction::translate;
        return config;
    case Step::write:
        config.title = QStringLiteral("说说：修改已有文字");
        config.guide = QStringLiteral("先选中下方文字，按 {0}，说出想怎么改，再按一次完成。比如——");
        config.sample = QStringLiteral("把这段话改得正式一点");
        // The only starting text among the rows. It also becomes the baseline that the edited text
        // must differ from.
        config.initialText = QStringLiteral("明天下午三点开会，大家别迟到。");
        config.celebrate = QStringLiteral("原来的文字，按你的要求改好了");
        config.expectedAction = ShortcutAction::ask;
        config.keysOf = ShortcutAction::ask;
        return config;
    case Step::reply:
        config.title = QStringLiteral("帮回复：复制对方的话，再说「帮我回复」");
        config.guide = QStringLiteral("先复制下面这句对方发来的话，按 {0} 说「帮我回复」，会给你几个回答。");
        // This row has a message to copy in place of a sample to say, so its sample stays without
        // a value.
        config.copyMessage = QStringLiteral("周五的安排还算数吗");
        config.celebrate = QStringLiteral("挑一句，秒回不卡壳");
        config.expectedAction = ShortcutAction::ask;
        config.keysOf = ShortcutAction::ask;
        return config;
    case Step::welcome:
    case Step::permissions:
    case Step::introVoiceAgent:
    case Step::finish:
        break;
    }
    return std::nullopt;
}

QString PracticeConfig::localized(const QString &key) const
{
    // Absent texts end here, so an empty key is not looked up.
    if (key.isEmpty())
        return {};
    return L10n::format(key, {OnboardingText::keyText(keysOf)});
}

QString PracticeConfig::correctiveHint(ShortcutAction action) const
{
    // The hint's own {0} is filled here, before the finished phrase becomes {1} of the sentence
    // below. For dictate that is the phrase around the keys, for ask the keys alone.
    const QString hint = shortcutHint.isEmpty() ? OnboardingText::keyText(keysOf) : localized(shortcutHint);
    return L10n::format(QStringLiteral("刚才用的是「{0}」。这一步请{1}，练习「{2}」。"),
                        {L10n::format(action.title()), hint, L10n::format(expectedAction.title())});
}

QString PracticeConfig::copiedText() const
{
    return localized(QStringLiteral("已复制，按 {0} 说「帮我回复」"));
}

namespace OnboardingText {

QString keyText(ShortcutAction action)
{
    // Reads the default binding, not a current one; two labels A and B become "A + B".
    return KeyboardShortcut::defaultShortcut(action).keycapLabels().join(QStringLiteral(" + "));
}

QString quoted(const QString &text, AppLanguage language)
{
    // There is no default label, so a compiler that checks enum switches can point out a language
    // without a case; such a value would get the curly marks below.
    switch (language) {
    case AppLanguage::simplifiedChinese:
    case AppLanguage::traditionalChinese:
    case AppLanguage::japanese:
        return QStringLiteral("「") + text + QStringLiteral("」"); // l10n-ignore
    case AppLanguage::english:
    case AppLanguage::korean:
    case AppLanguage::vietnamese:
        break;
    }
    return QStringLiteral("\u201C") + text + QStringLiteral("\u201D");
}

} // namespace OnboardingText
