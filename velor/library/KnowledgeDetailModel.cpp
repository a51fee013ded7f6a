/*
 * Shows one knowledge item as a fixed copy, m_item, overlaid with whatever summary and text later
 * requests bring back. The display states are computed on demand from the copy, the overlay and
 * the flags, so nothing derived is stored. Requests run as static coroutines that await the store,
 * then write their outcome through changing(), which compares the display before and after to
 * decide which signals to emit. The title and the processing status are read live from the store,
 * and the store's own signals announce them.
 */
#include "library/KnowledgeDetailModel.h"

#include "app/L10n.h"
#include "context/ContextStore.h"
#include "core/Async.h"
#include "core/Text.h"
#include "library/KnowledgePresentation.h"

namespace {

// Summaries longer than this many characters scroll in a box of their own.
constexpr qsizetype kPlainSummaryMaxCharacters = 400;

bool hasText(const std::optional<QString> &text) { return text && !Text::isBlank(*text); }

} // namespace

// Takes its own copy of the item but only a guarded pointer to the store, so the store must
// outlive this call but may be destroyed later; the readers here then fall back to the opened item
// or to empty text. A new failure message is announced as summaryChanged because the
// failureMessage property notifies through that signal.
KnowledgeDetailModel::KnowledgeDetailModel(KnowledgeItem item, ContextStore &store, QObject *parent)
    : QObject(parent), m_item(std::move(item)), m_store(&store)
{
    connect(&store, &ContextStore::knowledgeChanged, this, [this] {
        Q_EMIT currentItemChanged();
        Q_EMIT statusChanged();
    });
    connect(&store, &ContextStore::lastExtractionFailureMessageChanged, this, &KnowledgeDetailModel::summaryChanged);
}

KnowledgeDetailModel::~KnowledgeDetailModel() = default;

KnowledgeItem KnowledgeDetailModel::currentItem() const
{
    if (m_store) {
        for (const KnowledgeItem &stored : m_store->knowledgeItems()) {
            if (stored.id == m_item.id)
                return stored;
        }
    }
    return m_item;
}

QString KnowledgeDetailModel::metaLine() const { return KnowledgePresentation::metaLine(m_item); }

QString KnowledgeDetailModel::statusText() const
{
    if (!m_store)
        return {};
    // Only the status is live. The item passed along is the opened copy, of which the helper reads
    // just the kind.
    return KnowledgePresentation::statusText(m_item, m_store->knowledgeStatus(m_item.id)).value_or(QString());
}

bool KnowledgeDetailModel::statusFailed() const
{
    return m_store && KnowledgePresentation::failed(m_store->knowledgeStatus(m_item.id));
}

std::optional<QString> KnowledgeDetailModel::displayedSummary() const
{
    if (hasText(m_generatedSummary))
        return m_generatedSummary;
    if (hasText(m_item.summary))
        return m_item.summary;
    return std::nullopt;
}

// The order of the tests decides: a summary that can be shown wins over a failed request, and an
// item that cannot be summarised never reports failure. Length is counted in graphemes, so 400
// give summary and 401 give longSummary. Generating is what remains, so it is also reported before
// appeared() has started a request; m_generatingSummary is not consulted.
KnowledgeDetailModel::SummaryState KnowledgeDetailModel::summaryState() const
{
    if (const std::optional<QString> summary = displayedSummary())
        return Text::graphemeCount(*summary) <= kPlainSummaryMaxCharacters ? SummaryState::summary : SummaryState::longSummary;
    if (!m_item.isSummarizable())
        return SummaryState::notSummarizable;
    if (m_summaryFailed)
        return SummaryState::failed;
    return SummaryState::generating;
}

QString KnowledgeDetailModel::summaryStateName() const
{
    switch (summaryState()) {
    case SummaryState::summary:
        return QStringLiteral("summary");
    case SummaryState::longSummary:
        return QStringLiteral("longSummary");
    case SummaryState::notSummarizable:
        return QStringLiteral("notSummarizable");
    case SummaryState::failed:
        return QStringLiteral("failed");
    case SummaryState::generating:
        return QStringLiteral("generating");
    }
    return {};
}

QString KnowledgeDetailModel::failureMessage() const
{
    if (!m_store)
        return {};
    const std::optional<QString> &message = m_store->lastExtractionFailureMessage();
    return message && !message->isEmpty() ? L10n::format(*message) : QString();
}

KnowledgeDetailModel::TextState KnowledgeDetailModel::textState() const
{
    // Text wins over the kind: an image item with extracted text reports text, and image is left
    // for one without any.
    if (!displayedText().isEmpty())
        return TextState::text;
    return m_item.kind == KnowledgeItem::Kind::fileImage ? TextState::image : TextState::none;
}

QString KnowledgeDetailModel::textStateName() const
{
    switch (textState()) {
    case TextState::text:
        return QStringLiteral("text");
    case TextState::image:
        return QStringLiteral("image");
    case TextState::none:
        return QStringLiteral("none");
    }
    return {};
}

QString KnowledgeDetailModel::displayedText() const
{
    // Tests for presence, not content: an obtained text that is empty still replaces the opened
    // item's text, while an unset one falls back to it.
    if (m_generatedText)
        return *m_generatedText;
    return m_item.extractedText.value_or(QString());
}

template<typename Change>
void KnowledgeDetailModel::changing(Change change)
{
    // These are copies taken before the change. The state is compared as well as the summary
    // because a failure moves generating to failed while the summary text is empty both times.
    const SummaryState state = summaryState();
    const QString summary = summaryText();
    const QString text = displayedText();
    change();
    if (summaryState() != state || summaryText() != summary)
        Q_EMIT summaryChanged();
    if (displayedText() != text)
        Q_EMIT displayedTextChanged();
}

void KnowledgeDetailModel::appeared()
{
    if (m_item.needsSummary() && !m_generatingSummary)
        generateSummary(false);
}

void KnowledgeDetailModel::retrySummary()
{
    if (!m_generatingSummary)
        generateSummary(true);
}

void KnowledgeDetailModel::generateSummary(bool retry)
{
    // The flag is set before the task starts, so a second appeared() or retrySummary() during the
    // request does nothing. Clearing the failure takes the display from failed back to generating.
    changing([this] {
        m_generatingSummary = true;
        m_summaryFailed = false;
    });
    // The task is static and gets guarded pointers and a copied id, because this model may be
    // destroyed while the request is awaited.
    Async::spawn(summaryTask(this, m_store, m_item.id, retry), "library knowledge summary");
}

QCoro::Task<> KnowledgeDetailModel::summaryTask(QPointer<KnowledgeDetailModel> self, QPointer<ContextStore> store,
                                                   QUuid id, bool retry)
{
    if (!store)
        co_return;
    // Must come before the request below, which is to run with the item no longer among the failed
    // ones.
    if (retry)
        store->forgetFailedURLFill(id);
    const std::optional<QString> summary = co_await store->summarizeKnowledgeItem(id);
    // A view closed meanwhile is gone; the store kept whatever the request brought.
    if (!self)
        co_return;
    self->changing([&] {
        if (summary) {
            self->m_generatedSummary = summary;
            // Stays unset when the store is gone or no longer holds the item; displayedText() then
            // shows the opened item's text.
            std::optional<QString> text;
            if (store) {
                for (const KnowledgeItem &stored : store->knowledgeItems()) {
                    if (stored.id == id)
                        text = stored.extractedText;
                }
            }
            self->m_generatedText = text;
        } else {
            self->m_summaryFailed = true;
        }
        self->m_generatingSummary = false;
    });
}

void KnowledgeDetailModel::refetch()
{
    if (m_refetching)
        return;
    m_refetching = true;
    m_refetchMessage.reset();
    Q_EMIT refetchChanged();
    Async::spawn(refetchTask(this, m_store, m_item.id), "library knowledge refetch");
}

QCoro::Task<> KnowledgeDetailModel::refetchTask(QPointer<KnowledgeDetailModel> self, QPointer<ContextStore> store, QUuid id)
{
    if (!store)
        co_return;
    const std::optional<QString> failure = co_await store->refetchKnowledgeItem(id);
    if (!self)
        co_return;
    // A failure only sets the message; the summary and text on screen stay as they were.
    if (failure) {
        self->m_refetchMessage = failure;
    } else {
        self->changing([&] {
            if (!store)
                return;
            for (const KnowledgeItem &stored : store->knowledgeItems()) {
                if (stored.id != id)
                    continue;
                self->m_generatedText = stored.extractedText;
                // An empty stored summary does not replace one already obtained, whereas the text
                // above is taken over even when unset.
                if (stored.summary && !stored.summary->isEmpty())
                    self->m_generatedSummary = stored.summary;
            }
        });
        self->m_refetchMessage = L10n::format(QStringLiteral("已重新抓取"));
    }
    // Cleared before the signal, since the one signal covers both the flag and the message and its
    // listeners read both.
    self->m_refetching = false;
    Q_EMIT self->refetchChanged();
}

void KnowledgeDetailModel::rename(const QString &title)
{
    if (m_store)
        m_store->renameKnowledgeItem(m_item.id, title);
}
