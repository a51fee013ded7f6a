#include "library/MacSnippetEditorModel.h"

#include "app/L10n.h"
#include "core/Text.h"

int MacSnippetEditorModel::trimmedLength(const QString &text)
{
    return int(Text::trimmed(text).size());
}

void MacSnippetEditorModel::setEditing(bool editing)
{
    if (editing == m_editing)
        return;
    m_editing = editing;
    Q_EMIT changed();
}

QString MacSnippetEditorModel::title() const
{
    return m_editing ? L10n::format(QStringLiteral("编辑常用语")) : L10n::format(QStringLiteral("新增常用语"));
}

void MacSnippetEditorModel::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    Q_EMIT changed();
}

void MacSnippetEditorModel::setBody(const QString &body)
{
    if (body == m_body)
        return;
    m_body = body;
    Q_EMIT changed();
}

int MacSnippetEditorModel::nameCount() const { return trimmedLength(m_name); }

int MacSnippetEditorModel::bodyCount() const { return trimmedLength(m_body); }

bool MacSnippetEditorModel::canSave() const
{
    const int name = nameCount();
    const int body = bodyCount();
    return name > 0 && body > 0 && name <= kNameLimit && body <= kBodyLimit;
}
