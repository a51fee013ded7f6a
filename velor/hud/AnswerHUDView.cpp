/*
 * Stands between the answer card's QML view and its host. The controls arrive as invokable calls;
 * copy and insert take their text from the selection reader, and the host is reached through the
 * callbacks in Actions, where an empty one is skipped. The state and the reader are QPointers,
 * since this object owns neither. Apart from that, cardHeight sizes a card by laying its text out
 * in a throwaway document.
 */
#include "hud/AnswerHUDView.h"

#include "delivery/TranslateRequestContext.h"
#include "hud/HUDAnnouncements.h"
#include "hud/HUDState.h"
#include "hud/SelectableTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QPalette>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

AnswerHUDView::AnswerHUDView(HUDState &state, Mode mode, QString title, Actions actions,
                                   AnswerSelectionReader *reader, QObject *parent)
    : QObject(parent), m_state(&state), m_mode(mode), m_title(std::move(title)), m_actions(std::move(actions)), m_reader(reader)
{
}

AnswerHUDView::Height AnswerHUDView::cardHeight(const QString &text, bool hasDetail, bool hasKnowledgeLine, bool markdown)
{
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(SelectableTextView::bodyFont());
    if (markdown && !text.isEmpty()) {
        AnswerMarkdown::renderAttributedString(document, text, false, SelectableTextView::cardStyle(Qt::black));
    } else {
        // The single space gives an empty answer one line to measure.
        SelectableTextView::render(document, text.isEmpty() ? QStringLiteral(" ") : text, false, false, Qt::black);
    }
    document.setTextWidth(486);
    const double measured = document.documentLayout()->documentSize().height();
    Height height;
    height.text = std::ceil(measured) + 28 + 6;
    const double card = (hasKnowledgeLine ? 24 : 0) + (hasDetail ? 76 : 68) + height.text + 20;
    // Only the card is clamped, not height.text. A measured 20.4 without extra lines gives a text
    // of 21 + 34 = 55 and a card of 68 + 55 + 20 = 143, raised to 180; a measured 400 gives 434
    // and 522, cut to 350.
    height.card = std::clamp(card, minimumHeight, maximumHeight);
    return height;
}

QString AnswerHUDView::accessibilityLabel() const { return HUDAnnouncements::cardName(m_title); }

void AnswerHUDView::copy()
{
    const QString text = m_reader ? m_reader->read(false) : QString();
    if (m_actions.onCopy)
        m_actions.onCopy(text);
    // This member is read after the callback has run, so onCopy must not destroy this view.
    if (m_state)
        m_state->flashCopiedTip();
}

void AnswerHUDView::insert()
{
    const bool keep = m_state && m_state->answerKeepsMarkdownOnInsert();
    const QString text = m_reader ? m_reader->read(keep) : QString();
    if (m_actions.onInsert)
        m_actions.onInsert(text);
}

void AnswerHUDView::close()
{
    // The local copy keeps the callable alive while it runs, even if the action destroys this card
    // and m_actions with it.
    if (const auto action = m_actions.onClose)
        action();
}

void AnswerHUDView::tapLanguage()
{
    if (const auto action = m_actions.onLanguageTap)
        action();
}

void AnswerHUDView::pickLanguage(const QString &code)
{
    // A code that names no known language ends here, and the host is not called.
    const std::optional<TranslationTargetLanguage> language = TranslationTargetLanguages::fromCode(code);
    if (!language)
        return;
    if (const auto action = m_actions.onLanguagePick)
        action(*language);
}

void AnswerHUDView::toggleKnowledgeSources()
{
    if (m_state)
        m_state->setShowingKnowledgeSources(!m_state->showingKnowledgeSources());
}

QString AnswerHUDView::chipTitle(const QVariant &code) const
{
    // An undefined or null value from QML means no language, and the title is then empty.
    if (!code.isValid() || code.isNull())
        return {};
    const std::optional<TranslationTargetLanguage> language = TranslationTargetLanguages::fromCode(code.toString());
    if (!language)
        return {};
    return translationChipTitle(TranslationTargetLanguages::code(*language), TranslationTargetLanguages::displayName(*language));
}

// Defined here because QPointer's cast needs the complete type, which the header only declares.
AnswerSelectionReader *AnswerHUDView::selectionReader() const { return m_reader.data(); }
