/*
 * Copies a result with a new request id and writes answer variants as numbered lines; variantsText
 * builds its lines through variantLine, so a line made alone reads the same as in the joined text.
 */
#include "backend/AskResult.h"

#include "app/L10n.h"
#include "core/Text.h"

AskResult AskResult::withRequestId(const QString &id) const
{
    AskResult copy = *this;
    copy.requestId = id;
    return copy;
}

QString variantsText(const QList<Variant> &variants)
{
    QStringList lines;
    for (qsizetype i = 0; i < variants.size() && i < 3; ++i)
        lines.append(variantLine(int(i), variants[i].label, variants[i].text));
    return lines.join(QLatin1Char('\n'));
}

// In English, index 0 with label " Formal " and text "Hi" gives "1. Formal: Hi"; with a blank
// label it gives "1. Hi".
QString variantLine(int index, const QString &label, const QString &text)
{
    const QString trimmedLabel = Text::trimmed(label);
    const QString trimmedText = Text::trimmed(text);
    QString line = QString::number(index + 1) + QStringLiteral(". ");
    if (trimmedLabel.isEmpty())
        return line + trimmedText;
    QString separator;
    // Without a default branch, the compiler can warn here when a language is added.
    switch (L10n::currentLanguage()) {
    case AppLanguage::english:
    case AppLanguage::korean:
    case AppLanguage::vietnamese:
        separator = QStringLiteral(": ");
        break;
    case AppLanguage::simplifiedChinese:
    case AppLanguage::traditionalChinese:
    case AppLanguage::japanese:
        separator = QStringLiteral("\uFF1A");
        break;
    }
    return line + trimmedLabel + separator + trimmedText;
}
