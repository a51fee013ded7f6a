/*
 * Edits the store's knowledge items: adds typed text, links and imported files, renames and
 * deletes them, switches them on or off, and asks the backend to summarise or refetch them. A new
 * item ends in insertKnowledgeItem; renaming and deleting change a copy of the list, hand it to
 * setKnowledgeItems and then call persistKnowledge. Server status is kept apart from the items, in
 * preferences under kServerStateKey, and publishKnowledgeStates brings it into memory. The
 * coroutines hold the store through a QPointer and test it after a wait before touching members,
 * because it can be destroyed while they are suspended.
 */
#include "context/ContextStore.h"

#include "app/L10n.h"
#include "backend/BackendError.h"
#include "context/FileProcessor.h"
#include "context/WebLink.h"
#include "core/Text.h"

#include "platform/files/FileSystem.h"
#include "platform/preferences/Preferences.h"
#include "platform/time/Clock.h"

#include <QDir>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

namespace {

constexpr qsizetype kTextLimit = 32768;
constexpr qsizetype kTitleLimit = 120;
constexpr qsizetype kMinPDFTextCharacters = 200;
constexpr int kMaxRenderedPages = 3;
constexpr double kMaxPixelSide = 1024.0;
constexpr double kJpegQuality = 0.7;

// Seconds between 1970-01-01 and 2001-01-01, the reference date of the items' dates.
constexpr double kReferenceDateOffset = 978307200.0;

// Item dates count from 2001, so a Unix time of 978307260 becomes 60.0; storing the plain Unix
// time would put an item 31 years ahead.
double now() { return Clock::shared().nowSecondsSince1970() - kReferenceDateOffset; }

QString busyText() { return L10n::format(QStringLiteral("现在使用的人比较多，请稍等几秒再试")); }

// Status maps are keyed by the lower-case id, unlike the upper-case image folder names; a key in
// the other case would make a second entry for the same item.
QString statusKey(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toLower(); }

} // namespace

// Reports its own failure: it clears the container flag and sets the error message, so callers
// need only return false.
bool ContextStore::checkLocalContainer()
{
    if (container())
        return true;
    setHasLocalContainer(false);
    setErrorMessage(L10n::format(QStringLiteral("当前无法写入本地资料容器")));
    return false;
}

// Returns -1 for an unknown id. The index holds only until the list changes, so look it up again
// after a wait.
qsizetype ContextStore::knowledgeIndex(const QUuid &id) const
{
    for (qsizetype i = 0; i < m_knowledgeItems.size(); ++i) {
        if (m_knowledgeItems.at(i).id == id)
            return i;
    }
    return -1;
}

// Hands out a copy, which lets the coroutines below keep using the item across a wait while the
// list changes.
std::optional<KnowledgeItem> ContextStore::knowledgeItem(const QUuid &id) const
{
    const qsizetype index = knowledgeIndex(id);
    return index < 0 ? std::nullopt : std::optional(m_knowledgeItems.at(index));
}

// Rereads the states from preferences, so a change must be saved there before this call or it is
// lost from view. The signal goes out even when nothing differs.
void ContextStore::publishKnowledgeStates()
{
    m_knowledgeStates = KnowledgeItemStatus::loadAll(&m_defaults, kServerStateKey);
    Q_EMIT knowledgeChanged();
}

void ContextStore::setLastExtractionFailureMessage(std::optional<QString> message)
{
    if (m_lastExtractionFailureMessage == message)
        return;
    m_lastExtractionFailureMessage = std::move(message);
    Q_EMIT lastExtractionFailureMessageChanged();
}

// Items with no count, or a count of zero or less, are skipped: 300, none and -5 add up to 300.
qint64 ContextStore::knowledgeByteTotal() const
{
    qint64 total = 0;
    for (const KnowledgeItem &item : m_knowledgeItems) {
        if (item.extractedByteCount && *item.extractedByteCount > 0)
            total += *item.extractedByteCount;
    }
    return total;
}

// Blank input returns false without a message, while a missing container sets one.
bool ContextStore::addTextKnowledge(const QString &title, const QString &text)
{
    const QString trimmedTitle = Text::trimmed(title);
    QString body = Text::trimmed(text);
    if (trimmedTitle.isEmpty() || body.isEmpty())
        return false;
    if (!checkLocalContainer())
        return false;
    // The cut comes before the byte count below, so the count describes the stored text. It is in
    // UTF-8 bytes: "资料" counts as 6, not 2.
    body = FileProcessor::truncated(body, kTextLimit);
    KnowledgeItem item;
    item.id = QUuid::createUuid();
    item.kind = KnowledgeItem::Kind::text;
    item.title = trimmedTitle;
    item.addedAt = now();
    item.source = QStringLiteral("手动添加"); // l10n-ignore (stored with the item)
    item.extractedText = body;
    item.extractedByteCount = body.toUtf8().size();
    insertKnowledgeItem(item);
    setErrorMessage(std::nullopt);
    return true;
}

bool ContextStore::addURLKnowledge(const QString &title, const QString &link)
{
    const QString trimmedTitle = Text::trimmed(title);
    const std::optional<QString> normalized = normalizedWebLink(link);
    // A blank title and a rejected link share this one message.
    if (trimmedTitle.isEmpty() || !normalized) {
        setErrorMessage(L10n::format(QStringLiteral("请输入有效的 http 或 https 链接")));
        return false;
    }
    if (!checkLocalContainer())
        return false;
    KnowledgeItem item;
    item.id = QUuid::createUuid();
    item.kind = KnowledgeItem::Kind::url;
    item.title = trimmedTitle;
    item.addedAt = now();
    item.source = QStringLiteral("手动添加"); // l10n-ignore (stored with the item)
    // Only the normalised link is stored. No text or byte count is set here, so knowledgeByteTotal
    // passes over the new item.
    item.url = *normalized;
    insertKnowledgeItem(item);
    setErrorMessage(std::nullopt);
    return true;
}

// The path is taken by value because the coroutine suspends; a reference could outlive the
// caller's string.
QCoro::Task<bool> ContextStore::importKnowledgeFile(QString path)
{
    if (!checkLocalContainer())
        co_return false;
    const QString extension = FileProcessor::extensionOf(path);
    const QString name = path.section(QLatin1Char('/'), -1);

    // The extension picks the route once, and the route then settles the extractor, the failure
    // text and whether the item reuses the folder's id.
    enum class Route { text, pdf, presentation };
    Route route;
    QString failureKey;
    if (FileProcessor::textExtensions.contains(extension)) {
        route = Route::text;
        failureKey = QStringLiteral("无法读取文件:{0}");
    } else if (FileProcessor::pdfExtensions.contains(extension)) {
        route = Route::pdf;
        failureKey = QStringLiteral("PDF 处理失败:{0}");
    } else if (FileProcessor::presentationExtensions.contains(extension)) {
        route = Route::presentation;
        failureKey = QStringLiteral("PPTX 处理失败:{0}");
    } else {
        setErrorMessage(extension.isEmpty() ? L10n::format(QStringLiteral("不支持这个文件"))
                                            : L10n::format(QStringLiteral("不支持的文件类型:{0}"), {extension}));
        co_return false;
    }

    // A PDF's pictures go to kb-images/<ID>, and the item takes that id.
    const QUuid id = QUuid::createUuid();
    const QString imageDirectory = QDir(QDir(*container()).filePath(KnowledgeFile::kImagesFolder))
                                       .filePath(id.toString(QUuid::WithoutBraces).toUpper());
    QPointer<ContextStore> self(this);
    // Remembered so that a change of sync generation during the extraction can be noticed
    // afterwards.
    const QUuid generation = m_syncGeneration;
    // The worker captures plain values and not the store, so the store may be destroyed while the
    // extraction runs.
    const FileProcessor::Extraction extraction = co_await QtConcurrent::run([route, path, imageDirectory] {
        switch (route) {
        case Route::text:
            return FileProcessor::extractPlainText(path, kTextLimit);
        case Route::pdf:
            return FileProcessor::extractPDF(path, imageDirectory, kTextLimit, kMinPDFTextCharacters, kMaxRenderedPages,
                                             kMaxPixelSide, kJpegQuality);
        case Route::presentation:
            break;
        }
        return FileProcessor::extractPresentation(path, kTextLimit);
    });
    // Signed out (or another account) meanwhile: the file belongs to no list now.
    if (!self || m_syncGeneration != generation) {
        // Rendered pages would be left on disk with no item to own them, so their folder is
        // removed. This path must not use the store, which may be gone.
        if (extraction.renderedPagePaths)
            FileSystem::shared().remove(imageDirectory);
        co_return false;
    }

    KnowledgeItem item;
    // A PDF item must keep the id its picture folder is named after; other routes have no folder
    // and take a fresh one.
    item.id = route == Route::pdf ? id : QUuid::createUuid();
    item.title = name;
    item.fileName = name;
    item.addedAt = now();
    item.source = QStringLiteral("Files");
    // Text comes first: rendered pages make a picture item only when the extraction gave no text,
    // and with neither the import fails with the reason.
    if (extraction.text) {
        item.kind = KnowledgeItem::Kind::file;
        item.extractedText = *extraction.text;
        item.extractedByteCount = extraction.text->toUtf8().size();
        item.pageCount = extraction.pageCount;
    } else if (route == Route::pdf && extraction.renderedPagePaths) {
        item.kind = KnowledgeItem::Kind::fileImage;
        item.pageCount = extraction.pageCount;
        item.renderedPagePaths = *extraction.renderedPagePaths;
    } else {
        const QString reason = extraction.error ? extraction.error->description : L10n::format(QStringLiteral("未知错误"));
        setErrorMessage(L10n::format(failureKey, {reason}));
        co_return false;
    }
    insertKnowledgeItem(item);
    setErrorMessage(std::nullopt);
    co_return true;
}

void ContextStore::renameKnowledgeItem(const QUuid &id, const QString &title)
{
    // The first trim keeps leading blanks from using up the limit, and the second removes a blank
    // left at the cut: if the 120th character is a space, 119 remain.
    const QString newTitle = Text::trimmed(Text::prefixUtf16(Text::trimmed(title), kTitleLimit));
    if (newTitle.isEmpty())
        return;
    const qsizetype index = knowledgeIndex(id);
    // An unknown id or an unchanged title ends here, so nothing is written or signalled.
    if (index < 0 || m_knowledgeItems.at(index).title == newTitle)
        return;
    QList<KnowledgeItem> items = m_knowledgeItems;
    KnowledgeItem &renamed = items[index];
    renamed.title = newTitle;
    const bool offer = renamed.isSyncable();
    setKnowledgeItems(items);
    persistKnowledge(offer);
}

void ContextStore::deleteKnowledgeItem(const QUuid &id)
{
    // This copy outlives the list entry, so its files and id text are still at hand during the
    // removal.
    const std::optional<KnowledgeItem> item = knowledgeItem(id);
    if (!item)
        return;
    KnowledgeFile::removeFiles(container(), *item);
    const bool syncable = item->isSyncable();
    // The deletion is queued before the shortened list is persisted, so it is already recorded
    // when persistKnowledge runs.
    if (syncable)
        m_knowledgeDeletions.enqueue(item->idText());
    QList<KnowledgeItem> items = m_knowledgeItems;
    items.removeIf([&](const KnowledgeItem &candidate) { return candidate.id == id; });
    setKnowledgeItems(items);
    persistKnowledge(syncable);
}

// Stores and publishes the new setting before asking the server, and puts the old one back if the
// request fails. The result is the failure text; no value means success, an ignored call or a
// store destroyed after the reply.
QCoro::Task<std::optional<QString>> ContextStore::setKnowledgeEnabled(bool enabled, QUuid id)
{
    const std::optional<KnowledgeItem> item = knowledgeItem(id);
    // A second toggle during a running one is ignored. It would take the unconfirmed setting as
    // its previous value and, on failure, restore the wrong one.
    if (!item || item->kind == KnowledgeItem::Kind::fileImage || m_knowledgeTogglingIDs.contains(id))
        co_return std::nullopt;
    QPointer<ContextStore> self(this);
    // Kept as an optional, so an item that never had a setting goes back to having none.
    const std::optional<bool> previous = knowledgeStatus(id).enabled;
    setKnowledgeToggling(id, true);
    KnowledgeItemStatus::setEnabled(enabled, id, m_defaults, kServerStateKey);
    publishKnowledgeStates();

    std::shared_ptr<BackendClient> client = m_services.makeClient();
    std::optional<QString> failure;
    try {
        const std::optional<KnowledgeItemStatus> status = co_await client->setKnowledgeEnabled(id, enabled);
        if (!self)
            co_return std::nullopt;
        if (status) {
            // Loaded again after the wait, so status changes saved for other items in the meantime
            // are not overwritten.
            QMap<QString, KnowledgeItemStatus> states = KnowledgeItemStatus::loadAll(&m_defaults, kServerStateKey);
            KnowledgeItemStatus stored = *status;
            // A reply that leaves out the setting would erase it from the stored status, so the
            // requested value is filled in.
            if (!stored.enabled)
                stored.enabled = enabled;
            states.insert(statusKey(id), stored);
            KnowledgeItemStatus::saveAll(states, &m_defaults, kServerStateKey);
        }
    } catch (const KnowledgeRequestFailure &error) {
        failure = error.message();
    } catch (...) {
        failure = busyText();
    }
    // The catch blocks arrive here without having tested the store, and the steps below use its
    // members.
    if (!self)
        co_return failure;
    if (failure)
        KnowledgeItemStatus::setEnabled(previous, id, m_defaults, kServerStateKey);
    publishKnowledgeStates();
    setKnowledgeToggling(id, false);
    co_return failure;
}

// Returns a stored summary without a request when none is needed. No value covers an unknown item,
// a failed request and a blank reply.
QCoro::Task<std::optional<QString>> ContextStore::summarizeKnowledgeItem(QUuid id)
{
    const std::optional<KnowledgeItem> item = knowledgeItem(id);
    if (!item)
        co_return std::nullopt;
    if (!item->needsSummary()) {
        if (item->summary && !item->summary->isEmpty())
            co_return item->summary;
        co_return std::nullopt;
    }
    const bool web = item->kind == KnowledgeItem::Kind::url;
    // A link whose request failed is not asked for again as long as its id stays in this set.
    if (web && m_failedURLFillIds.contains(id))
        co_return std::nullopt;

    QPointer<ContextStore> self(this);
    const bool urlFill = item->needsURLFill();
    std::shared_ptr<BackendClient> client = m_services.makeClient();
    BackendClient::KnowledgeExtraction result;
    std::optional<QString> failure;
    bool failed = false;
    try {
        // Either the link or the text is sent, not both. A placeholder title goes out as an empty
        // string so that it isn't taken for a real one.
        result = co_await client->summarizeKnowledge(item->hasPlaceholderTitle() ? QString() : item->title,
                                                     urlFill ? std::nullopt : item->extractedText,
                                                     urlFill ? item->url : std::nullopt);
    } catch (const BackendError &error) {
        failed = true;
        // Only network errors carry a text to show. Other failures leave it empty, which clears
        // the earlier message below.
        if (error.kind() == BackendError::Kind::network)
            failure = error.text();
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return std::nullopt;
    if (failed) {
        setLastExtractionFailureMessage(failure);
        if (web)
            m_failedURLFillIds.insert(id);
        co_return std::nullopt;
    }
    setLastExtractionFailureMessage(std::nullopt);
    // A blank summary leaves the item as it was, though the earlier failure message is already
    // cleared.
    if (Text::isBlank(result.summary))
        co_return std::nullopt;
    m_failedURLFillIds.remove(id);
    // Passed by id rather than index, since the list may have changed during the request.
    applyExtraction(result, id);
    co_return result.summary;
}

QCoro::Task<std::optional<QString>> ContextStore::refetchKnowledgeItem(QUuid id)
{
    const std::optional<KnowledgeItem> item = knowledgeItem(id);
    if (!item || item->kind != KnowledgeItem::Kind::url)
        co_return L10n::format(QStringLiteral("只有网页可以重新抓取"));
    QPointer<ContextStore> self(this);
    std::shared_ptr<BackendClient> client = m_services.makeClient();
    try {
        // The handlers below return without touching the store, so its check can wait until after
        // them.
        co_await client->refetchKnowledge(id);
    } catch (const KnowledgeRequestFailure &error) {
        co_return error.message();
    } catch (...) {
        co_return busyText();
    }
    if (!self)
        co_return std::nullopt;
    // Read after the wait, so only the index status changes and the other fields keep their
    // current values.
    KnowledgeItemStatus status = knowledgeStatus(id);
    status.indexStatus = KnowledgeItemStatus::IndexStatus::pending;
    QMap<QString, KnowledgeItemStatus> states = KnowledgeItemStatus::loadAll(&m_defaults, kServerStateKey);
    states.insert(statusKey(id), status);
    KnowledgeItemStatus::saveAll(states, &m_defaults, kServerStateKey);
    // Published before the refresh, so observers see the pending status while the server is being
    // asked.
    publishKnowledgeStates();
    co_await refreshKnowledgeFromServer(std::nullopt, true);
    if (self)
        reloadKnowledge();
    co_return std::nullopt;
}
