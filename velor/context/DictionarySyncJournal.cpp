/*
 * Keeps the dictionary changes that wait for the server as a JSON list in the preferences, and
 * works out what they do to a word list. A change comes from comparing two lists or from recording
 * a single deletion. Editing the stored list means reading it whole, altering the copy and writing
 * it back, so the pending changes live in the preferences alone. Changes are replayed oldest
 * first, and within one change deletions go before additions, so a word named in both is removed
 * and appended anew.
 */
#include "context/DictionarySyncJournal.h"

#include <QHash>

#include <vector>

#include "platform/preferences/Preferences.h"

#include <QSet>
#include <QUuid>

#include <algorithm>

QString newUpperCaseUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QStringList DictionaryMutation::apply(const QStringList &words) const
{
    const QSet<QString> deleted(deletedTerms.begin(), deletedTerms.end());
    QStringList result;
    for (const QString &word : words) {
        if (!deleted.contains(word))
            result.append(word);
    }
    // Each appended word joins this set at once, so a repeat inside addedTerms, which diff keeps,
    // is appended only once.
    QSet<QString> present(result.begin(), result.end());
    for (const QString &word : addedTerms) {
        if (present.contains(word))
            continue;
        present.insert(word);
        result.append(word);
    }
    return result;
}

std::optional<DictionaryMutation> DictionaryMutation::diff(const QStringList &oldWords, const QStringList &newWords)
{
    // Sets compare membership, not counts: going from [a, a] to [a] adds and deletes nothing, so
    // the result is none.
    const QSet<QString> oldSet(oldWords.begin(), oldWords.end());
    const QSet<QString> newSet(newWords.begin(), newWords.end());
    DictionaryMutation mutation;
    for (const QString &word : newWords) {
        if (!oldSet.contains(word))
            mutation.addedTerms.append(word);
    }
    for (const QString &word : oldWords) {
        if (!newSet.contains(word))
            mutation.deletedTerms.append(word);
    }
    if (mutation.addedTerms.isEmpty() && mutation.deletedTerms.isEmpty())
        return std::nullopt;
    mutation.mutationId = newUpperCaseUuid();
    return mutation;
}

namespace {

Json::Ordered textArray(const QStringList &texts)
{
    Json::Ordered array = Json::Ordered::array();
    for (const QString &text : texts)
        array.push_back(Json::utf8(text));
    return array;
}

} // namespace

Json::Ordered DictionaryMutation::encode() const
{
    Json::Ordered json = Json::Ordered::object();
    json["mutationId"] = Json::utf8(mutationId);
    json["addedTerms"] = textArray(addedTerms);
    json["deletedTerms"] = textArray(deletedTerms);
    return json;
}

DictionaryMutation DictionaryMutation::decode(const Json::Value &json)
{
    return {Json::require<QString>(json, "mutationId"), Json::require<QStringList>(json, "addedTerms"),
            Json::require<QStringList>(json, "deletedTerms")};
}

DictionarySyncJournal::DictionarySyncJournal(Preferences &preferences, QString key)
    : m_preferences(preferences), m_key(std::move(key))
{
}

QList<DictionaryMutation> DictionarySyncJournal::load() const
{
    const std::optional<QByteArray> data = m_preferences.dataValue(m_key);
    if (!data)
        return {};
    const std::optional<Json::Value> json = Json::parse(*data);
    if (!json || !json->is_array())
        return {};
    QList<DictionaryMutation> mutations;
    try {
        // One element that fails to decode empties the whole result; the elements decoded before
        // it are not returned.
        for (const Json::Value &element : *json)
            mutations.append(DictionaryMutation::decode(element));
    } catch (const Json::DecodingError &) {
        return {};
    }
    return mutations;
}

void DictionarySyncJournal::save(const QList<DictionaryMutation> &mutations)
{
    Json::Ordered array = Json::Ordered::array();
    for (const DictionaryMutation &mutation : mutations)
        array.push_back(mutation.encode());
    // The list and its new token are both set before the one flush that writes them to disk.
    m_preferences.setValue(m_key, Json::encode(array));
    m_preferences.setValue(m_key + QStringLiteral(".generation"), newUpperCaseUuid());
    m_preferences.flush();
}

std::optional<QString> DictionarySyncJournal::generation() const
{
    return m_preferences.stringValue(m_key + QStringLiteral(".generation"));
}

QStringList DictionarySyncJournal::applyPending(const QStringList &words) const
{
    // The same as applying each mutation in turn, in one pass over the list: every word keeps the
    // places it holds, a deletion drops them all, an addition appends a word that has none.
    QStringList list = words;
    // The flags run parallel to the list: a deleted word stays in it with a false flag, so the
    // indices held in places remain valid during the replay.
    std::vector<bool> kept(list.size(), true);
    QHash<QString, QList<qsizetype>> places;
    for (qsizetype i = 0; i < list.size(); ++i)
        places[list[i]].append(i);
    for (const DictionaryMutation &mutation : load()) {
        for (const QString &word : mutation.deletedTerms) {
            const auto found = places.find(word);
            if (found == places.end())
                continue;
            for (const qsizetype i : std::as_const(*found))
                kept[i] = false;
            // Forgetting the word lets a later addition append it again. With words [a, b],
            // deleting a and then adding a gives the list [a, b, a] with flags false, true, true,
            // so the result is [b, a].
            places.erase(found);
        }
        for (const QString &word : mutation.addedTerms) {
            if (places.contains(word))
                continue;
            // The index is taken before the append, while the list's size is still the place the
            // word is about to get.
            places[word].append(list.size());
            list.append(word);
            kept.push_back(true);
        }
    }
    QStringList result;
    result.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (kept[i])
            result.append(list[i]);
    }
    return result;
}

void DictionarySyncJournal::recordDeletion(const QString &word)
{
    QList<DictionaryMutation> mutations = load();
    // Going last, the deletion also takes effect on a word that an earlier pending change adds.
    mutations.append({newUpperCaseUuid(), {}, {word}});
    save(mutations);
}

void DictionarySyncJournal::remove(const QString &mutationId)
{
    QList<DictionaryMutation> mutations = load();
    const auto matches = [&](const DictionaryMutation &mutation) { return mutation.mutationId == mutationId; };
    // Returning here leaves the token alone; saving an unchanged list would renew it and look like
    // a change to whoever compares tokens.
    if (std::none_of(mutations.begin(), mutations.end(), matches))
        return;
    mutations.removeIf(matches);
    save(mutations);
}
