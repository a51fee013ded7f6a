/*
 * Turns edits of the word list into journal mutations, sends them to the server one at a time and
 * takes the server's lists back in. An edit changes the published list, persistDictionary derives
 * the mutation by comparing that list with the stored one, and pushChain sends the head of the
 * journal and stores the reply. syncDictionary empties the journal before it fetches, so a fetched
 * list does not undo unsent edits. The store or its state may change during a wait, so the push
 * generation and snapshots are compared again afterwards.
 */
#include "context/ContextStore.h"

#include "app/L10n.h"
#include "core/Async.h"
#include "core/Json.h"
#include "core/Text.h"

#include "platform/preferences/Preferences.h"

#include <chrono>

namespace {

const QString kSourceAuto = QStringLiteral("auto");
const QString kSourceManual = QStringLiteral("manual");

// Absent data, broken JSON and JSON that is not a list of strings all give an empty list, so
// callers cannot tell these cases from an empty dictionary.
QStringList decodeWords(const std::optional<QByteArray> &data)
{
    if (!data)
        return {};
    const std::optional<Json::Value> json = Json::parse(*data);
    if (!json)
        return {};
    return Json::as<QStringList>(*json).value_or(QStringList());
}

QMap<QString, QString> decodeSources(const std::optional<QByteArray> &data)
{
    QMap<QString, QString> sources;
    const std::optional<Json::Value> json = data ? Json::parse(*data) : std::nullopt;
    if (!json || !json->is_object())
        return sources;
    for (auto it = json->begin(); it != json->end(); ++it) {
        // One origin that is not a string voids the whole map, not just its own entry;
        // dictionaryTerms then reports the words as manual.
        if (!it.value().is_string())
            return {};
        sources.insert(Json::text(it.key()), Json::text(it.value().get<std::string>()));
    }
    return sources;
}

QByteArray encodeWords(const QStringList &words)
{
    Json::Ordered array = Json::Ordered::array();
    for (const QString &word : words)
        array.push_back(Json::utf8(word));
    return Json::encode(array);
}

QByteArray encodeSources(const QMap<QString, QString> &sources)
{
    Json::Ordered object = Json::Ordered::object();
    for (auto it = sources.begin(); it != sources.end(); ++it)
        object[Json::utf8(it.key())] = Json::utf8(it.value());
    return Json::encode(object);
}

} // namespace

void ContextStore::saveDictionary(const QStringList &entries, Preferences &defaults)
{
    defaults.setValue(kDictionaryKey, PreferenceValue(encodeWords(entries)));
    defaults.flush();
}

// Removes entries and adds none, so persistDictionary can tell from the sizes alone whether any
// origin was dropped.
QMap<QString, QString> ContextStore::filterSources(const QMap<QString, QString> &sources, const QStringList &keeping)
{
    const QSet<QString> words(keeping.begin(), keeping.end());
    QMap<QString, QString> kept;
    for (auto it = sources.begin(); it != sources.end(); ++it) {
        if (words.contains(it.key()))
            kept.insert(it.key(), it.value());
    }
    return kept;
}

QStringList ContextStore::storedDictionary() const { return decodeWords(m_defaults.dataValue(kDictionaryKey)); }

// Lays the journal's unsent mutations over the stored list, so an edit the server has not accepted
// yet stays visible after a reload.
void ContextStore::reloadDictionary()
{
    m_dictionaryEntries = m_journal.applyPending(storedDictionary());
    m_dictionarySources = decodeSources(m_defaults.dataValue(kDictionarySourcesKey));
    Q_EMIT dictionaryChanged();
}

void ContextStore::storeDictionaryAndReload(const QStringList &entries)
{
    saveDictionary(entries, m_defaults);
    reloadDictionary();
}

QList<DictionaryTerm> ContextStore::dictionaryTerms() const
{
    QList<DictionaryTerm> terms;
    for (const QString &word : m_dictionaryEntries)
        terms.append({word, m_dictionarySources.value(word) == kSourceAuto ? DictionaryTermSource::autoLearned
                                                                             : DictionaryTermSource::manual});
    return terms;
}

// Returns the number of new words. Known words are skipped silently if at least one is new: with A
// in the list, a paste split into A and B adds B and returns 1. If all are known, the error
// message says so.
int ContextStore::addDictionaryTerms(const QString &pasted)
{
    const QStringList split = splitTerms(pasted);
    if (split.isEmpty())
        return 0;
    QSet<QString> present(m_dictionaryEntries.begin(), m_dictionaryEntries.end());
    QStringList added;
    for (const QString &word : split) {
        if (present.contains(word))
            continue;
        present.insert(word);
        added.append(word);
    }
    if (!added.isEmpty()) {
        m_dictionaryEntries += added;
        persistDictionary();
        setErrorMessage(std::nullopt);
        return int(added.size());
    }
    if (split.size() == 1)
        setErrorMessage(L10n::format(QStringLiteral("词典中已有「{0}」"), {split.first()}));
    else
        setErrorMessage(L10n::format(QStringLiteral("这 {0} 个词都已在词典中"), {qint64(split.size())}));
    return 0;
}

// A target that does not resolve against the current list gives outOfRange. Any result other than
// replaced leaves the list, the journal and the error message as they were.
DictionaryEntryEdit::Outcome ContextStore::editDictionaryTerm(const DictionaryEntryEdit::Target &target, const QString &text)
{
    using Outcome = DictionaryEntryEdit::Outcome;
    const std::optional<qsizetype> index = target.resolvedIndex(m_dictionaryEntries);
    if (!index)
        return Outcome::of(Outcome::Kind::outOfRange);
    Outcome outcome = DictionaryEntryEdit::apply(text, *index, m_dictionaryEntries);
    if (outcome.kind != Outcome::Kind::replaced)
        return outcome;
    m_dictionaryEntries = outcome.entries;
    persistDictionary();
    setErrorMessage(std::nullopt);
    return outcome;
}

void ContextStore::removeDictionaryEntries(const QSet<QString> &words)
{
    QStringList kept;
    for (const QString &word : m_dictionaryEntries) {
        if (!words.contains(word))
            kept.append(word);
    }
    if (kept.size() == m_dictionaryEntries.size())
        return;
    m_dictionaryEntries = kept;
    persistDictionary();
}

void ContextStore::persistDictionary()
{
    // The stored list is rewritten (and the published one reloaded) whenever the server's words
    // arrive, so the difference to it is exactly what the user changed.
    const QStringList base = storedDictionary();
    // The difference must be taken before the stored list is overwritten below; afterwards both
    // lists are equal and the edit would not reach the journal. Saving the journal first also
    // means that an interruption between the two writes leaves the edit queued.
    if (const std::optional<DictionaryMutation> mutation = DictionaryMutation::diff(base, m_dictionaryEntries)) {
        QList<DictionaryMutation> pending = m_journal.load();
        pending.append(*mutation);
        m_journal.save(pending);
    }
    m_defaults.setValue(kDictionaryKey, PreferenceValue(encodeWords(m_dictionaryEntries)));
    const QMap<QString, QString> pruned = filterSources(m_dictionarySources, m_dictionaryEntries);
    if (pruned.size() != m_dictionarySources.size()) {
        m_dictionarySources = pruned;
        m_defaults.setValue(kDictionarySourcesKey, PreferenceValue(encodeSources(pruned)));
    }
    m_defaults.flush();
    Q_EMIT dictionaryChanged();
    track(Async::detail::discardResult(pushPendingDictionaryMutations()), "dictionary push");
}

// Records the deletion directly, because the comparison in persistDictionary would find nothing if
// the word is not in the local list. After trimming, empty words and those over 100 UTF-16 units
// are ignored.
void ContextStore::removeDictionaryTerm(const QString &word)
{
    const QString term = Text::trimmed(word);
    if (term.isEmpty() || term.size() > 100)
        return;
    m_journal.recordDeletion(term);
    m_dictionaryEntries = m_journal.applyPending(m_dictionaryEntries);
    m_dictionarySources.remove(term);
    m_defaults.setValue(kDictionarySourcesKey, PreferenceValue(encodeSources(m_dictionarySources)));
    saveDictionary(m_dictionaryEntries, m_defaults);
    Q_EMIT dictionaryChanged();
    track(Async::detail::discardResult(pushPendingDictionaryMutations()), "dictionary push");
}

// A new call cancels the earlier run, which stops at its next check, so calls in quick succession
// leave the latest one to finish.
void ContextStore::scheduleLearnedTermsRefresh()
{
    if (m_learningCancel)
        m_learningCancel->cancel();
    m_learningCancel = std::make_unique<CancelSource>();
    m_learningRefreshTask = SharedTask<void>::launch(
        learningRefresh(QPointer<ContextStore>(this), m_dictionaryPushGeneration, m_learningCancel->token()));
}

QCoro::Task<> ContextStore::learningRefresh(QPointer<ContextStore> self, qint64 generation, CancelToken cancel)
{
    const auto outdated = [&] { return !self || cancel.isCancelled() || self->m_dictionaryPushGeneration != generation; };
    co_await self->refreshDictionaryFromServer(std::nullopt, true);
    if (outdated())
        co_return;
    self->reloadDictionary();
    try {
        co_await Async::sleepFor(std::chrono::seconds(5), cancel);
    } catch (const CancelledError &) {
        co_return;
    }
    if (outdated())
        co_return;
    co_await self->refreshDictionaryFromServer(std::nullopt, true);
    if (outdated())
        co_return;
    self->reloadDictionary();
}

QCoro::Task<bool> ContextStore::pushPendingDictionaryMutations()
{
    // Brings the stored list up to date with the journal before anything is sent; otherwise the
    // next persistDictionary would see a queued change as a new difference and journal it twice.
    if (!m_journal.load().isEmpty())
        saveDictionary(m_journal.applyPending(storedDictionary()), m_defaults);
    QPointer<ContextStore> self(this);
    const qint64 generation = m_dictionaryPushGeneration;
    // Each push waits for the one before it, so two of them do not send the same journal entry at
    // once.
    const SharedTask<void> previous = m_dictionaryPushTail;
    // pushChain returns nothing, so it reports an emptied journal through this flag, which both
    // coroutines keep alive.
    auto flag = std::make_shared<bool>(false);
    const SharedTask<void> push = SharedTask<void>::launch(pushChain(self, previous, generation, flag));
    if (!push.isDone())
        m_dictionaryPushTail = push;
    co_await push.completion();
    co_return *flag && self && self->m_dictionaryPushGeneration == generation;
}

// Reads the journal again in each round, so mutations queued while a request runs go out in the
// same pass.
QCoro::Task<> ContextStore::pushChain(QPointer<ContextStore> self, SharedTask<void> previous, qint64 generation,
                                         std::shared_ptr<bool> flag)
{
    if (previous.isValid())
        co_await previous.completion();
    while (true) {
        if (!self || self->m_dictionaryPushGeneration != generation)
            co_return;
        const QList<DictionaryMutation> pending = self->m_journal.load();
        if (pending.isEmpty()) {
            *flag = true;
            co_return;
        }
        // Without consent the journal keeps the change for the first sync after it.
        if (!self->hasDataConsent())
            co_return;
        const DictionaryMutation mutation = pending.first();
        std::shared_ptr<BackendClient> client = self->m_services.makeClient();
        QStringList reply;
        try {
            reply = co_await client->pushDictionaryMutation({}, std::nullopt, mutation);
        } catch (...) {
            // The failed mutation stays at the head of the journal, so later ones do not overtake
            // it and the next push starts with it.
            co_return;
        }
        if (!self || self->m_dictionaryPushGeneration != generation)
            co_return;
        // Goes by id because the journal may have changed during the request, and comes before
        // applyPending so the accepted mutation is not applied again. If the reply is A, B and an
        // addition of C is still queued, A, B, C is stored.
        self->m_journal.remove(mutation.mutationId);
        self->storeDictionaryAndReload(self->m_journal.applyPending(reply));
    }
}

QCoro::Task<bool> ContextStore::syncDictionary(std::shared_ptr<BackendClient> client, CancelToken cancel)
{
    QPointer<ContextStore> self(this);
    if (!co_await pushPendingDictionaryMutations() || !self)
        co_return false;
    const qint64 generation = m_dictionaryPushGeneration;
    std::optional<QByteArray> stored = m_defaults.dataValue(kDictionaryKey);
    std::optional<QString> token = m_journal.generation();
    // Captures stored and token by reference, so renewing them further down moves the baseline
    // past the list this method wrote itself. A different list or journal generation after a wait
    // means the answer may be older than a local edit, and it is dropped.
    const auto changed = [&] {
        return !self || cancel.isCancelled() || self->m_dictionaryPushGeneration != generation
               || self->m_journal.generation() != token || self->m_defaults.dataValue(kDictionaryKey) != stored;
    };

    QStringList server;
    try {
        server = co_await client->fetchDictionary();
    } catch (...) {
        co_return false;
    }
    if (changed())
        co_return false;

    // Once seeded, the server's list replaces the local one outright. Local edits survive this
    // because the journal was emptied above and changed() found none since.
    if (m_defaults.boolValue(kDictionarySeededKey).value_or(false)) {
        storeDictionaryAndReload(server);
    } else {
        // First sync on this computer: the local words first, then the server's new ones.
        QStringList merged = decodeWords(stored);
        // Local words A, B and server words B, C give A, B, C, which is sent along with the
        // server's own list.
        for (const QString &word : server) {
            if (!merged.contains(word))
                merged.append(word);
        }
        QStringList reply;
        try {
            reply = co_await client->pushDictionaryMutation(merged, server, std::nullopt);
        } catch (...) {
            co_return false;
        }
        // Leaving here keeps the seeded flag unset, so the next sync sends the new edit first and
        // then merges again.
        if (changed() || !m_journal.load().isEmpty())
            co_return false;
        storeDictionaryAndReload(reply);
        m_defaults.setValue(kDictionarySeededKey, true);
    }

    // The words' origins; this step never fails the refresh.
    stored = m_defaults.dataValue(kDictionaryKey);
    token = m_journal.generation();
    QList<DictionaryTerm> detail;
    try {
        detail = co_await client->fetchDictionaryDetail();
    } catch (...) {
        co_return true;
    }
    // The words are already stored, so outdated origins are dropped without failing the sync.
    if (changed())
        co_return true;
    const QStringList words = decodeWords(stored);
    const QSet<QString> present(words.begin(), words.end());
    QMap<QString, QString> sources;
    for (const DictionaryTerm &term : detail) {
        if (present.contains(term.term))
            sources.insert(term.term, term.source == DictionaryTermSource::autoLearned ? kSourceAuto : kSourceManual);
    }
    // Replaces the whole stored map; the published m_dictionarySources follows with the next
    // reloadDictionary.
    m_defaults.setValue(kDictionarySourcesKey, PreferenceValue(encodeSources(sources)));
    co_return true;
}
