/*
 * Keeps the user's phrases as a JSON array in preferences and feeds their edits to the sync
 * engine. An accepted edit appends its operation to the outbox, changes m_snippets and calls
 * persistSnippets, which saves, signals and starts a two-second delay before an engine pass. The
 * engine reaches back through the adapters built here, reading and writing the preferences copy.
 * Its writes reload m_snippets but add no outbox operation and schedule no new pass.
 */
#include "context/ContextStore.h"

#include "app/L10n.h"
#include "core/Async.h"
#include "core/Json.h"
#include "core/Text.h"
#include "network/ServerPhrase.h"
#include "network/SessionKeychain.h"
#include "settings/ShortSHA256Hex.h"
#include "sync/StableUUID.h"

#include "platform/preferences/Preferences.h"

#include <QLoggingCategory>

#include <chrono>

// The threshold is warning, so the info messages sent through adapters.log stay hidden unless
// logging rules turn the category on.
Q_LOGGING_CATEGORY(lcPhrasesSync, "ai.velor.mac.phrases-sync", QtWarningMsg)

namespace {

// All or nothing: missing data, broken JSON, a value that is no array or one element that fails to
// decode each give an empty list.
QList<Snippet> decodeSnippets(const std::optional<QByteArray> &data)
{
    const std::optional<Json::Value> json = data ? Json::parse(*data) : std::nullopt;
    if (!json || !json->is_array())
        return {};
    QList<Snippet> snippets;
    try {
        for (const Json::Value &element : *json)
            snippets.append(Snippet::decode(element));
    } catch (const std::exception &) {
        return {};
    }
    return snippets;
}

QByteArray encodeSnippets(const QList<Snippet> &snippets)
{
    Json::Ordered array = Json::Ordered::array();
    for (const Snippet &snippet : snippets)
        array.push_back(snippet.encode());
    return Json::encode(array);
}

// Names are compared whole and fully lower-cased (canonically equivalent texts alike).
QString folded(const QString &text) { return text.normalized(QString::NormalizationForm_C).toLower(); }

// Gives the 36-character form without braces, the length writePhraseItems requires before it keeps
// an id.
QString idText(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

const QString kDuplicateName = QStringLiteral("已有同名常用语,请换一个名字");

} // namespace

void ContextStore::saveSnippets(const QList<Snippet> &snippets, Preferences &defaults)
{
    defaults.setValue(kSnippetsKey, PreferenceValue(encodeSnippets(snippets)));
    defaults.flush();
}

// Replaces the list in memory with the stored one, so changes not yet saved are dropped.
void ContextStore::reloadSnippets()
{
    m_snippets = decodeSnippets(m_defaults.dataValue(kSnippetsKey));
    Q_EMIT snippetsChanged();
}

// Returns the first phrase whose folded name matches, so "Thanks" and "THANKS" clash. An edited
// phrase passes its own id as excluded, or it could not keep its name.
std::optional<Snippet> ContextStore::snippet(const QString &name, const std::optional<QUuid> &excluding) const
{
    const QString wanted = folded(name);
    for (const Snippet &candidate : m_snippets) {
        if (folded(candidate.name) == wanted && (!excluding || candidate.id != *excluding))
            return candidate;
    }
    return std::nullopt;
}

bool ContextStore::addSnippet(const QString &name, const QString &body)
{
    const QString trimmedName = Text::trimmed(name), trimmedBody = Text::trimmed(body);
    if (trimmedName.isEmpty() || trimmedBody.isEmpty())
        return false;
    if (snippet(trimmedName)) {
        setErrorMessage(L10n::format(kDuplicateName));
        return false;
    }
    const Snippet added{QUuid::createUuid(), trimmedName, trimmedBody};
    // The operation is saved before the list, so an edit does not reach the stored list ahead of
    // its outbox entry. The other edits below keep the same order.
    PhraseOutbox outbox = m_phraseOutbox.load();
    outbox.open.append(PhraseOp::upsert(idText(added.id), added.name, added.body));
    m_phraseOutbox.save(outbox);
    m_snippets.append(added);
    persistSnippets();
    setErrorMessage(std::nullopt);
    return true;
}

bool ContextStore::updateSnippet(const QUuid &id, const QString &name, const QString &body)
{
    const QString trimmedName = Text::trimmed(name), trimmedBody = Text::trimmed(body);
    if (trimmedName.isEmpty() || trimmedBody.isEmpty())
        return false;
    if (snippet(trimmedName, id)) {
        setErrorMessage(L10n::format(kDuplicateName));
        return false;
    }
    const Snippet updated{id, trimmedName, trimmedBody};
    PhraseOutbox outbox = m_phraseOutbox.load();
    outbox.open.append(PhraseOp::upsert(idText(id), updated.name, updated.body));
    m_phraseOutbox.save(outbox);
    bool replaced = false;
    for (Snippet &existing : m_snippets) {
        if (existing.id == id) {
            existing = updated;
            replaced = true;
            break;
        }
    }
    // An id that is not in the list is added at the end, matching the upsert already recorded.
    if (!replaced)
        m_snippets.append(updated);
    persistSnippets();
    setErrorMessage(std::nullopt);
    return true;
}

void ContextStore::deleteSnippet(const QUuid &id)
{
    const auto found = std::find_if(m_snippets.begin(), m_snippets.end(), [&](const Snippet &s) { return s.id == id; });
    if (found == m_snippets.end())
        return;
    PhraseOutbox outbox = m_phraseOutbox.load();
    // The name must be read before removeIf below, which invalidates the iterator.
    outbox.open.append(PhraseOp::remove(idText(id), found->name));
    m_phraseOutbox.save(outbox);
    m_snippets.removeIf([&](const Snippet &s) { return s.id == id; });
    persistSnippets();
}

void ContextStore::moveSnippet(const QUuid &id, const PhraseMove &move)
{
    // The plan holds the reordered list and the operation that describes it; without a plan
    // nothing is saved or scheduled.
    const auto plan = planSnippetMove(m_snippets, id, move);
    if (!plan)
        return;
    PhraseOutbox outbox = m_phraseOutbox.load();
    outbox.open.append(plan->second);
    m_phraseOutbox.save(outbox);
    m_snippets = plan->first;
    persistSnippets();
}

// Callers save their outbox operation first, since this schedules the pass meant to send it.
void ContextStore::persistSnippets()
{
    saveSnippets(m_snippets, m_defaults);
    Q_EMIT snippetsChanged();
    schedulePhraseSync();
}

// Restarts the delay on each call: edits at 0 and 1 seconds lead to one pass at about 3 seconds,
// not two.
void ContextStore::schedulePhraseSync()
{
    if (m_phraseSyncCancel)
        m_phraseSyncCancel->cancel();
    m_phraseSyncCancel = std::make_unique<CancelSource>();
    m_phraseSyncTask = SharedTask<void>::launch(debouncedPhraseSync(QPointer<ContextStore>(this), m_phraseSyncCancel->token()));
}

QCoro::Task<> ContextStore::debouncedPhraseSync(QPointer<ContextStore> self, CancelToken cancel)
{
    try {
        co_await Async::sleepFor(std::chrono::seconds(2), cancel);
    } catch (const CancelledError &) {
        co_return;
    }
    // Consent is read after the delay, so withdrawing it within the two seconds stops the pass.
    // The token is not handed to run(), so cancelling does not reach a pass through it once it has
    // begun.
    if (!self || cancel.isCancelled() || !self->hasDataConsent())
        co_return;
    // The engine outlives a store destroyed while the pass runs.
    (void)self->phraseSyncEngine();
    const std::shared_ptr<PhraseSyncRunning> engine = self->m_phraseEngine;
    co_await engine->run();
}

// Built on first use and kept, so delayed and direct passes share one engine.
PhraseSyncRunning &ContextStore::phraseSyncEngine()
{
    if (!m_phraseEngine)
        m_phraseEngine = m_services.makePhraseEngine(phraseSyncAdapters());
    return *m_phraseEngine;
}

// Runs a pass at once, without the delay, and passes on the engine's result.
QCoro::Task<bool> ContextStore::runPhraseSync()
{
    (void)phraseSyncEngine();
    const std::shared_ptr<PhraseSyncRunning> engine = m_phraseEngine;
    co_return co_await engine->run();
}

// Reads the stored list rather than m_snippets, the same copy writePhraseItems replaces.
QList<PhraseItem> ContextStore::readPhraseItems() const
{
    QList<PhraseItem> items;
    for (const Snippet &snippet : decodeSnippets(m_defaults.dataValue(kSnippetsKey)))
        items.append({idText(snippet.id), snippet.name, snippet.body});
    return items;
}

// Saves and reloads instead of calling persistSnippets, which would schedule another pass after
// each write by the engine.
void ContextStore::writePhraseItems(const QList<PhraseItem> &items)
{
    QList<Snippet> snippets;
    for (const PhraseItem &item : items) {
        // The length test also catches ids that parse but are written differently, such as the
        // 38-character form with braces. Lower-casing makes "AB1" and "ab1" map to the same local
        // id.
        QUuid id = QUuid::fromString(item.id);
        // A server id that is no UUID always maps to the same local one.
        if (id.isNull() || item.id.size() != 36)
            id = stableUUID(QStringLiteral("phrase-id:") + item.id.toLower());
        snippets.append({id, item.name, item.body});
    }
    saveSnippets(snippets, m_defaults);
    reloadSnippets();
}

// The callbacks capture copies and a QPointer, not the bare store, because the engine holding them
// can outlive it.
PhraseSyncAdapters ContextStore::phraseSyncAdapters()
{
    PhraseSyncAdapters adapters;
    const auto makeClient = m_services.makeClient;
    adapters.fetch = [makeClient]() -> QCoro::Task<PhraseServerList> {
        // The local pointer keeps the client alive until the awaited request is done.
        std::shared_ptr<BackendClient> client = makeClient();
        co_return co_await client->fetchPhrases();
    };
    adapters.push = [makeClient](PhraseMutation mutation) -> QCoro::Task<PhraseServerList> {
        std::shared_ptr<BackendClient> client = makeClient();
        co_return co_await client->pushPhraseMutation(std::move(mutation));
    };
    // Only names and bodies are sent; the ids are dropped.
    adapters.putLegacy = [makeClient](QList<PhraseItem> items) -> QCoro::Task<> {
        QList<ServerPhrase> phrases;
        for (const PhraseItem &item : items)
            phrases.append({item.name, item.body});
        std::shared_ptr<BackendClient> client = makeClient();
        co_await client->putPhrases(std::move(phrases));
    };
    QPointer<ContextStore> self(this);
    // Once the store is gone, reading gives an empty list and writing does nothing.
    adapters.read = [self]() { return self ? self->readPhraseItems() : QList<PhraseItem>(); };
    adapters.write = [self](QList<PhraseItem> items) {
        if (self)
            self->writePhraseItems(items);
    };
    const auto token = m_services.sessionToken;
    // The tag is a short hash of the account key, so the session token itself is not handed on.
    // Without a token there is no tag.
    adapters.currentAccountTag = [token]() -> QCoro::Task<std::optional<QString>> {
        const std::optional<QString> value = token ? token() : std::nullopt;
        if (!value)
            co_return std::nullopt;
        co_return shortSHA256Hex(SessionKeychain::accountKey(*value));
    };
    adapters.log = [](const QString &message) { qCInfo(lcPhrasesSync).noquote() << message; };
    return adapters;
}
