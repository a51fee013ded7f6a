/*
 * Splits the text once per change and keeps the count, from which the confirm title and canSave
 * follow; the title shows the number only from two words up.
 */
#include "library/DictionaryEntryEditorModel.h"

#include "app/L10n.h"
#include "context/DictionaryEntryEdit.h"

void DictionaryEntryEditorModel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_count = int(splitTerms(text).size());
    Q_EMIT textChanged();
}

QString DictionaryEntryEditorModel::confirmTitle() const
{
    if (m_count <= 1)
        return L10n::format(QStringLiteral("添加"));
    return L10n::format(QStringLiteral("添加 {0} 个"), {m_count});
}
