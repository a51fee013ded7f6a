#include "hud/MacAnswerHUDView.h"

#include "app/L10n.h"
#include "delivery/TranslateRequestContext.h"
#include "hud/MacHUDState.h"
#include "hud/SelectableTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QPalette>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

MacAnswerHUDView::MacAnswerHUDView(MacHUDState &state, Mode mode, QString title, Actions actions,
                                   AnswerSelectionReader *reader, QObject *parent)
    : QObject(parent), m_state(&state), m_mode(mode), m_title(std::move(title)), m_actions(std::move(actions)), m_reader(reader)
{
}

MacAnswerHUDView::Height MacAnswerHUDView::cardHeight(const QString &text, bool hasDetail, bool hasKnowledgeLine, bool markdown)
{
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(SelectableTextView::bodyFont());
    if (markdown && !text.isEmpty()) {
        AnswerMarkdown::renderAttributedString(document, text, false, SelectableTextView::cardStyle(Qt::black));
    } else {
        SelectableTextView::render(document, text.isEmpty() ? QStringLiteral(" ") : text, false, false, Qt::black);
    }
    document.setTextWidth(486);
    const double measured = document.documentLayout()->documentSize().height();
    Height height;
    height.text = std::ceil(measured) + 28 + 6;
    const double card = (hasKnowledgeLine ? 24 : 0) + (hasDetail ? 76 : 68) + height.text + 20;
    height.card = std::clamp(card, minimumHeight, maximumHeight);
    return height;
}

QString MacAnswerHUDView::accessibilityLabel() const
{
    return L10n::format(QStringLiteral("{0}，{1}"), {L10n::format(MacShortcutHUDView::rawValue(m_mode)), m_title});
}

void MacAnswerHUDView::copy()
{
    const QString text = m_reader ? m_reader->read(false) : QString();
    if (m_actions.onCopy)
        m_actions.onCopy(text);
    if (m_state)
        m_state->flashCopiedTip();
}

void MacAnswerHUDView::insert()
{
    const bool keep = m_state && m_state->answerKeepsMarkdownOnInsert();
    const QString text = m_reader ? m_reader->read(keep) : QString();
    if (m_actions.onInsert)
        m_actions.onInsert(text);
}

void MacAnswerHUDView::close()
{
    if (const auto action = m_actions.onClose)
        action();
}

void MacAnswerHUDView::tapLanguage()
{
    if (const auto action = m_actions.onLanguageTap)
        action();
}

void MacAnswerHUDView::pickLanguage(const QString &code)
{
    const std::optional<MacTranslationTargetLanguage> language = MacTranslationTargetLanguages::fromCode(code);
    if (!language)
        return;
    if (const auto action = m_actions.onLanguagePick)
        action(*language);
}

void MacAnswerHUDView::toggleKnowledgeSources()
{
    if (m_state)
        m_state->setShowingKnowledgeSources(!m_state->showingKnowledgeSources());
}

QString MacAnswerHUDView::chipTitle(const QVariant &code) const
{
    if (!code.isValid() || code.isNull())
        return {};
    const std::optional<MacTranslationTargetLanguage> language = MacTranslationTargetLanguages::fromCode(code.toString());
    if (!language)
        return {};
    return translationChipTitle(MacTranslationTargetLanguages::code(*language), MacTranslationTargetLanguages::displayName(*language));
}

AnswerSelectionReader *MacAnswerHUDView::selectionReader() const { return m_reader.data(); }
