/*
 * Holds the editor's two texts and its mode, and works out title, counts and `canSave` anew on
 * each read, so the one `changed` signal covers them all.
 */
#include "library/SnippetEditorModel.h"

#include "app/L10n.h"
#include "core/Text.h"

int SnippetEditorModel::trimmedLength(const QString &text)
{
    return int(Text::trimmed(text).size());
}

void SnippetEditorModel::setEditing(bool editing)
{
    if (editing == m_editing)
        return;
    m_editing = editing;
    Q_EMIT changed();
}

QString SnippetEditorModel::title() const
{
    return m_editing ? L10n::format(QStringLiteral("编辑常用语")) : L10n::format(QStringLiteral("新增常用语"));
}

void SnippetEditorModel::setName(const QString &name)
{
    // An equal text emits nothing, so a field writing back what it was just given starts no second
    // round of updates.
    if (name == m_name)
        return;
    m_name = name;
    Q_EMIT changed();
}

void SnippetEditorModel::setBody(const QString &body)
{
    if (body == m_body)
        return;
    m_body = body;
    Q_EMIT changed();
}

int SnippetEditorModel::nameCount() const { return trimmedLength(m_name); }

int SnippetEditorModel::bodyCount() const { return trimmedLength(m_body); }

bool SnippetEditorModel::canSave() const
{
    const int name = nameCount();
    const int body = bodyCount();
    // Judged on trimmed lengths: a name of 40 units between two blanks passes, one of blanks
    // counts 0 and fails.
    return name > 0 && body > 0 && name <= kNameLimit && body <= kBodyLimit;
}
