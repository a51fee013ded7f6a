#include "hud/HUDAnnouncements.h"

#include "app/L10n.h"

namespace HUDAnnouncements {

namespace {

// Without a closing full stop of its own: the sentence after it brings one.
QString withoutFullStop(const QString &text)
{
    QString trimmed = text.trimmed();
    while (trimmed.endsWith(QChar(0x3002)) || trimmed.endsWith(QLatin1Char('.')))
        trimmed.chop(1);
    return trimmed;
}

} // namespace

QString keptInHistory(const QString &notice)
{
    return L10n::format(QStringLiteral("{0}。已录的内容存在历史里。"), {withoutFullStop(notice)});
}

QString cardName(const QString &title) { return L10n::format(QStringLiteral("{0}卡片"), {title}); }

QString card(const QString &name, const QString &text, bool inHistory)
{
    return inHistory ? L10n::format(QStringLiteral("{0}：{1}。按 Esc 关闭，之后可在历史里找到。"), {name, withoutFullStop(text)})
                     : L10n::format(QStringLiteral("{0}：{1}。按 Esc 关闭。"), {name, withoutFullStop(text)});
}

QString variants(const QString &heading, const QStringList &texts)
{
    // One line each: a reader pauses between them.
    return texts.isEmpty() ? heading : card(heading, texts.join(QLatin1Char('\n')), false);
}

} // namespace HUDAnnouncements
