#include "personas/SoulPresets.h"

#include <QStringList>

const Soul &SoulPresets::natural()
{
    // The prompt is what the service reads, never shown: it is not a text of the interface.
    static const Soul soul{
        kDefaultSoulId,
        QStringLiteral("真实自然"),
        QStringLiteral("sf:theatermasks"),
        QStringList{
            QStringLiteral("# 真实自然"), // l10n-ignore
            QStringLiteral("写成用户自己会发出去的那段话。保留本人的用词、语气、亲疏和分寸。说得清楚的短句可以原样成稿。"), // l10n-ignore
            QStringLiteral("只清掉卡顿、空转和说错后重来的部分。明确改口只改对应那一处，其他细节、理由和补充都留着。重复是在强调、催促或安慰时，保留那股语气。"), // l10n-ignore
            QStringLiteral("保留条件、否定和把握程度：“可能”“暂时”“还没”各有各的意思。话绕了就理顺，纠正口误要有充分依据。"), // l10n-ignore
        }.join(QLatin1Char('\n')),
        true,
        QStringLiteral("保留原本语气，轻度整理成自然文字"),
    };
    return soul;
}

Soul SoulPresets::defaultSoul()
{
    return natural();
}

const QList<Soul> &SoulPresets::all()
{
    static const QList<Soul> list{natural()};
    return list;
}
