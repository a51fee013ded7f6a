/*
 * Holds the input of three editing forms and works out from it whether saving is allowed. Each
 * setter ignores an unchanged value, which stops a two-way binding from looping, and otherwise
 * emits the single changed() signal that all the derived properties share. Nothing is saved here;
 * the forms only expose their values.
 */
#include "library/KnowledgeEditorModels.h"

#include "core/Text.h"

#include <QUrl>

// --- text note

void KnowledgeTextEditorModel::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    Q_EMIT changed();
}

void KnowledgeTextEditorModel::setBody(const QString &body)
{
    if (body == m_body)
        return;
    m_body = body;
    Q_EMIT changed();
}

bool KnowledgeTextEditorModel::canSave() const
{
    return !Text::isBlank(m_title) && !Text::isBlank(m_body);
}

// --- web page

bool KnowledgeURLEditorModel::isValidURL(const QString &text)
{
    const QUrl url(Text::trimmed(text), QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QString KnowledgeURLEditorModel::host(const QString &text)
{
    const QUrl url(Text::trimmed(text), QUrl::StrictMode);
    return url.isValid() ? url.host() : QString();
}

void KnowledgeURLEditorModel::setUrlString(const QString &text)
{
    if (text == m_urlString)
        return;
    m_urlString = text;
    // Only a title nobody typed (a title of spaces counts as typed) follows the address.
    if (m_title.isEmpty()) {
        const QString found = host(text);
        if (!found.isEmpty())
            m_title = found;
    }
    Q_EMIT changed();
}

void KnowledgeURLEditorModel::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    Q_EMIT changed();
}

bool KnowledgeURLEditorModel::canSave() const
{
    return validURL() && !Text::isBlank(m_title);
}

// --- title

void KnowledgeTitleEditorModel::setOriginal(const QString &original)
{
    if (original == m_original)
        return;
    // Loading another stored title discards whatever was typed. Both fields change before the one
    // signal, so listeners never see a new original beside an old title.
    m_original = original;
    m_title = original;
    Q_EMIT changed();
}

void KnowledgeTitleEditorModel::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    Q_EMIT changed();
}

QString KnowledgeTitleEditorModel::trimmedTitle() const { return Text::trimmed(m_title); }

bool KnowledgeTitleEditorModel::canSave() const
{
    const QString trimmed = trimmedTitle();
    // With the original "Notes", typing " Notes " is refused because it trims to the same title.
    // The size counts UTF-16 units, so 120 pass, 121 do not, and an emoji outside the basic plane
    // takes two.
    return !trimmed.isEmpty() && trimmed != m_original && trimmed.size() <= kLimit;
}
