// The answer and variants cards of HUDController: the panels that take the capsule's place when
// a round's result is to be read, streamed or chosen rather than inserted.

#include "hud/HUDController.h"

#include "app/L10n.h"
#include "context/KnowledgeSource.h"
#include "core/Log.h"
#include "delivery/ClipboardObserver.h"
#include "hud/FloatingHUDPanel.h"
#include "hud/AnswerHUDView.h"
#include "hud/HUDAnnouncements.h"
#include "hud/VariantsHUDView.h"
#include "hud/SelectableTextView.h"
#include "network/Variant.h"
#include "shortcuts/GlobalShortcutManager.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <cmath>

namespace {

using Mode = ShortcutHUDView::Mode;

constexpr double kCardFadeInSeconds = 0.08;
// The constant is local to this file, so code elsewhere that reads the number off a panel has to
// spell the same property name.
const char *const kPanelIDProperty = "hudPanelID";

// An absent text and an empty one count alike as no text.
bool hasText(const std::optional<QString> &text) { return text && !text->isEmpty(); }

} // namespace

// The switch has no default, so a compiler that checks enum switches can point out a mode added
// later; until it gets a case, such a mode has an empty title.
QString HUDController::cardTitle(Mode mode)
{
    switch (mode) {
    case Mode::dictate:
        return L10n::format(QStringLiteral("听写"));
    case Mode::translate:
        return L10n::format(QStringLiteral("翻译"));
    case Mode::ask:
        return L10n::format(QStringLiteral("说说"));
    case Mode::refine:
        return L10n::format(QStringLiteral("语音修改"));
    }
    return {};
}

// Null until an answer card has been built. Each new answer card brings a new reader, so a pointer
// taken from here should not be kept from one card to the next.
AnswerSelectionReader *HUDController::selectionReader() const { return m_selectionReader.data(); }

// The steps every card shares after its own: the waveform at rest, the title published, nothing
// in progress, no dismissal pending.
void HUDController::prepareCard(Mode, const std::optional<QString> &title)
{
    m_hudState.resetWave();
    m_hudState.setSubtitle(title);
    m_currentIsProcessing = false;
    m_progressTimingToken.reset();
    // A dismissal scheduled for what was on screen before would otherwise take the new card down.
    m_dismissTask.cancel();
    m_dismissTask = {};
}

// Builds the panel, numbers it and fills it, but leaves showing it to presentCard, so a caller can
// still set its flags and handlers in between. If the item cannot be created, the panel comes back
// without content rather than as null.
FloatingHUDPanel *HUDController::makeCardPanel(const QString &viewType, const QVariantMap &properties)
{
    auto *panel = new FloatingHUDPanel(FloatingHUDPanel::Input::receivesMouse);
    m_panels.removeAll(nullptr);
    m_panels.append(panel);
    panel->setProperty(kPanelIDProperty, ++m_lastPanelID);
    QVariantMap initial = properties;
    // Inserted after the copy, so the panel's own value wins over one of the same name in the
    // properties.
    initial.insert(QStringLiteral("translucent"), panel->translucent());
    if (QQuickItem *root = createHUDItem(viewType, initial))
        panel->setContent(root);
    return panel;
}

// The new card replaces the main panel (closed at once), sits where the capsule sits and fades in.
void HUDController::presentCard(FloatingHUDPanel *panel)
{
    // Must come before m_panel is reassigned, or the old panel could no longer be reached from
    // here. The second test keeps a panel that is already the main one from being closed just
    // before it is shown.
    if (m_panel && m_panel != panel)
        m_panel->closePanel();
    m_panel = panel;
    placePanel(*panel);
    // Transparent before it is ordered to the front; otherwise it would flash at full strength
    // before the fade begins.
    panel->setAlpha(0);
    panel->orderFrontRegardless();
    panel->fadeIn(kCardFadeInSeconds);
}

// Shows a finished text at once, with no chunks to follow. If a result card is already up,
// streamed or not, the new text and onInsert are dropped and just the copied tip flashes.
void HUDController::showResult(Mode mode, const QString &text, TextAction onInsert)
{
    if (m_panel && m_panel->isResultCard) {
        m_hudState.flashCopiedTip(); // the card on screen stays as it is
        return;
    }
    setPreviewMode(mode);
    // The markdown flag and the cleared language have to be in place before setAnswer, which
    // measures the card by them: a language left from an earlier round would give this card the
    // largest height.
    m_hudState.setAnswerMarkdown(mode == Mode::ask);
    m_hudState.setAnswerKeepsMarkdownOnInsert(false);
    closeLanguageList();
    m_languageEntry.reset();
    m_hudState.setLanguageListOpen(false);
    m_hudState.setLanguage(std::nullopt);
    const QString title = cardTitle(mode);
    prepareCard(mode, title);
    // The announcement inside setAnswer finds no result card yet and stays silent; the one that is
    // heard comes after presentCard.
    setAnswer(std::nullopt, text, false);

    const QPointer<HUDController> self = this;
    const Action close = [self] {
        if (self)
            self->dismiss();
    };
    AnswerHUDView::Actions actions;
    actions.onCopy = [](const QString &copied) { ClipboardObserver::shared().copyText(copied); };
    actions.onInsert = std::move(onInsert);
    actions.onClose = close;
    actions.onLanguagePick = [](TranslationTargetLanguage) {};
    // Deleted later, not at once, so that whatever is still using the old reader in this turn of
    // the event loop can finish.
    if (m_selectionReader)
        m_selectionReader->deleteLater();
    m_selectionReader = new AnswerSelectionReader(this);
    auto *view = new AnswerHUDView(m_hudState, mode, title, std::move(actions), m_selectionReader);
    FloatingHUDPanel *panel = makeCardPanel(QStringLiteral("AnswerCardView"),
                                            {{QStringLiteral("hudState"), QVariant::fromValue(&m_hudState)},
                                             {QStringLiteral("card"), QVariant::fromValue(view)}});
    // The panel now owns the view, so the two go together. announceAnswerCard also relies on this
    // parent to tell whether m_answerCard belongs to the card on screen.
    view->setParent(panel);
    m_answerCard = view;
    panel->isResultCard = true;
    panel->onEscape = close;
    presentCard(panel);
    m_activeCancel = {};
    installEscapeMonitors(close);
    // Has to follow setAnswer, which hides the tip and voids its pending hide.
    m_hudState.flashCopiedTip();
    announceAnswerCard();
    fnTrace(QStringLiteral("hud card result ") + describePanel(*panel));
}

// Puts up an empty card that appendAnswerChunk then fills and finishAnswer completes. Unlike
// showResult, it replaces a result card that is already up.
void HUDController::showStreamingAnswer(const StreamingAnswer &request)
{
    setPreviewMode(request.mode);
    m_hudState.setAnswerMarkdown(request.mode == Mode::ask);
    m_hudState.setAnswerKeepsMarkdownOnInsert(false);
    // Set before setAnswer, because a round with a language gets a card of fixed, largest height.
    setLanguageEntry(request.languageEntry);
    m_languageListUsesOwnPanel = false; // the list opens inside the card
    const QString title = cardTitle(request.mode);
    prepareCard(request.mode, title);
    setAnswer(request.detail, QString(), true);

    const QPointer<HUDController> self = this;
    // The caller's onClose runs first and may destroy the controller, so self is tested after it.
    // It runs even if the controller is already gone.
    const Action close = [self, onClose = request.onClose] {
        if (onClose)
            onClose();
        if (self)
            self->dismiss();
    };
    AnswerHUDView::Actions actions;
    actions.onCopy = request.onCopy;
    actions.onInsert = request.onInsert;
    actions.onClose = close;
    if (request.languageEntry) {
        actions.onLanguageTap = [self] {
            if (self)
                self->toggleLanguageList();
        };
    }
    actions.onLanguagePick = [self](TranslationTargetLanguage language) {
        if (self)
            self->pickLanguage(language);
    };
    if (m_selectionReader)
        m_selectionReader->deleteLater();
    m_selectionReader = new AnswerSelectionReader(this);
    auto *view = new AnswerHUDView(m_hudState, request.mode, title, std::move(actions), m_selectionReader);
    FloatingHUDPanel *panel = makeCardPanel(QStringLiteral("AnswerCardView"),
                                            {{QStringLiteral("hudState"), QVariant::fromValue(&m_hudState)},
                                             {QStringLiteral("card"), QVariant::fromValue(view)}});
    view->setParent(panel);
    m_answerCard = view;
    panel->isResultCard = true;
    panel->onEscape = close;
    presentCard(panel);
    // Escape closes an open language list first, the card only then.
    m_activeCancel = [self, close] {
        if (self && self->dismissLanguageListWithoutPick())
            return;
        close();
    };
    installEscapeMonitors(m_activeCancel);
    fnTrace(QStringLiteral("hud card answer ") + describePanel(*panel));
}

// Starts the answer part of the state afresh, so that no sources, detail or tip of an earlier
// answer show up beside the new text. The height comes last because it depends on the text, the
// detail and the language; only the state is set, not the geometry of a panel.
void HUDController::setAnswer(const std::optional<QString> &detail, const QString &text, bool streaming)
{
    m_hudState.setAnswerText(text);
    m_hudState.setAnswerStreaming(streaming);
    m_hudState.setResultDetail(detail);
    m_hudState.setKnowledgeSources(std::nullopt, std::nullopt);
    m_hudState.setShowingKnowledgeSources(false);
    m_hudState.bumpCopiedTipToken(); // a pending hide of the tip becomes void
    m_hudState.setCopiedTipShown(false);
    // A card on screen given its whole answer at once (a preview) tells it now; a streamed one
    // as it ends.
    if (!streaming)
        announceAnswerCard();
    const double height = m_hudState.language()
                              ? AnswerHUDView::maximumHeight
                              : AnswerHUDView::cardHeight(text, hasText(detail), false, m_hudState.answerMarkdown()).card;
    m_hudState.setResultCardHeight(height);
}

// Takes just the new piece, not the text so far; the height is measured again over the whole text.
void HUDController::appendAnswerChunk(const QString &chunk)
{
    m_hudState.setAnswerText(m_hudState.answerText() + chunk);
    resizeResultCard();
}

// The final text replaces what the chunks built up, so the two may differ. As the card does not
// shrink, a shorter final text leaves it at the height it had reached.
void HUDController::finishAnswer(const QString &text, bool showCopiedTip)
{
    m_hudState.setAnswerText(text);
    m_hudState.setAnswerStreaming(false);
    resizeResultCard();
    if (showCopiedTip)
        m_hudState.flashCopiedTip();
    announceAnswerCard();
}

// Stays silent unless the main panel is a result card, m_answerCard belongs to that very panel and
// the text is more than white space. This lets setAnswer call it before a card is up.
void HUDController::announceAnswerCard()
{
    FloatingHUDPanel *card = m_panel && m_panel->isResultCard ? m_panel.data() : nullptr;
    const QString text = SelectableTextView::shownText(m_hudState.answerText(), m_hudState.answerMarkdown()).trimmed();
    if (!card || !m_answerCard || m_answerCard->parent() != card || text.isEmpty())
        return;
    // The round is in history with its text (an ask's answer, a text that found no field).
    card->announce(HUDAnnouncements::card(m_answerCard->accessibilityLabel(), text, true));
}

// Without a summary line the state stays as it is, sources set earlier included. Otherwise the
// line needs room, so the card is measured again.
void HUDController::setKnowledgeSources(const QList<KnowledgeSource> &sources)
{
    const std::optional<QString> line = KnowledgeSource::citationSummary(sources);
    if (!line)
        return;
    m_hudState.setKnowledgeSources(line, KnowledgeSource::citationDetails(sources));
    m_hudState.setShowingKnowledgeSources(false);
    resizeResultCard();
}

// Call it once the card is up, since showResult and showStreamingAnswer set the flag back to
// false. No kind counts as not keeping markdown.
void HUDController::setInsertHostKind(const std::optional<QString> &kind)
{
    m_hudState.setAnswerKeepsMarkdownOnInsert(kind == QStringLiteral("notes"));
}

// The card only grows, upward (its bottom edge stays), and never beyond the largest height; a
// translation card keeps its fixed height.
void HUDController::resizeResultCard()
{
    if (m_hudState.language())
        return;
    const double current = m_hudState.resultCardHeight();
    if (current >= AnswerHUDView::maximumHeight)
        return;
    const double height = AnswerHUDView::cardHeight(m_hudState.answerText(), hasText(m_hudState.resultDetail()),
                                                       m_hudState.knowledgeSourcesLine().has_value(), m_hudState.answerMarkdown())
                              .card;
    // Keeps the card from shrinking and from twitching over fractions: at 200, a wanted 200.4
    // changes nothing, while 201 resizes it.
    if (height <= current + 0.5)
        return;
    FloatingHUDPanel *card = m_panel && m_panel->isResultCard ? m_panel.data() : nullptr;
    const QRect before = card ? card->geometry() : QRect();
    m_hudState.setResultCardHeight(height);
    if (card) {
        // Rounded up so the content is not cut off. With a panel at y 500 and 200 high, the bottom
        // edge is 700; a new panel height of 260 gives y 440 and the same bottom edge.
        const int panelHeight = int(std::ceil(height + AnswerHUDView::panelMargin));
        card->setGeometry(before.x(), before.y() + before.height() - panelHeight, int(AnswerHUDView::panelWidth), panelHeight);
    }
}

// Leaves the answer state alone and does not mark the panel as a result card, the mark by which
// the answer methods find theirs. The title comes from the caller, not from cardTitle.
void HUDController::showVariants(Mode mode, const QString &title, const QList<Variant> &variants,
                                    std::function<void(const Variant &)> onPick, Action onMore, Action onClose)
{
    setPreviewMode(mode);
    closeLanguageList();
    m_languageEntry.reset();
    m_hudState.setLanguageListOpen(false);
    m_hudState.setLanguage(std::nullopt);
    prepareCard(mode, title);

    auto *view = new VariantsHUDView(mode, title, variants, std::move(onPick), std::move(onMore), onClose);
    FloatingHUDPanel *panel = makeCardPanel(QStringLiteral("VariantsCardView"), {{QStringLiteral("card"), QVariant::fromValue(view)}});
    view->setParent(panel);
    // The caller's onClose is used unwrapped, without the dismiss() that the answer cards add to
    // theirs. It is copied at each use because the view, the panel, m_activeCancel and the
    // monitors all need it.
    panel->onEscape = onClose;
    presentCard(panel);
    m_activeCancel = onClose;
    installEscapeMonitors(onClose);
    panel->announce(view->announcement());
    fnTrace(QStringLiteral("hud card variants count=%1 ").arg(variants.size()) + describePanel(*panel));
}
