/*
 * Keeps the queue of unsent deletions in the preferences and holds no copy in memory. enqueue and
 * acknowledge each read the stored map, change it and write it back whole, so two of them must not
 * interleave. Every change ends with a flush.
 */
#include "context/KnowledgeDeletionOutbox.h"

#include "context/DictionarySyncJournal.h"
#include "platform/preferences/Preferences.h"

KnowledgeDeletionOutbox::KnowledgeDeletionOutbox(Preferences &preferences, QString key)
    : m_preferences(preferences), m_key(std::move(key))
{
}

QMap<QString, QString> KnowledgeDeletionOutbox::pending() const
{
    const std::optional<PreferenceValue::Dictionary> dictionary = m_preferences.dictionaryValue(m_key);
    if (!dictionary)
        return {};
    QMap<QString, QString> map;
    for (const auto &[id, value] : *dictionary) {
        const std::optional<QString> token = value.toString();
        if (!token)
            return {};
        map.insert(id, *token);
    }
    return map;
}

void KnowledgeDeletionOutbox::enqueue(const QString &id)
{
    QMap<QString, QString> map = pending();
    // Replaces any token the id already had, so the acknowledgement of an earlier push no longer
    // matches.
    map.insert(id, newUpperCaseUuid());
    store(map);
    renewGeneration();
    m_preferences.flush(); // the server has not heard of this deletion: it must survive a kill
}

void KnowledgeDeletionOutbox::acknowledge(const QMap<QString, QString> &sent)
{
    QMap<QString, QString> map = pending();
    for (auto it = sent.begin(); it != sent.end(); ++it) {
        const auto found = map.constFind(it.key());
        // If a push carried token T1 for an id and the id was queued again as T2 meanwhile, the
        // tokens differ and the entry stays for the next push.
        if (found != map.constEnd() && found.value() == it.value())
            map.remove(it.key());
    }
    store(map);
    m_preferences.flush();
}

void KnowledgeDeletionOutbox::clear()
{
    m_preferences.remove(m_key);
    renewGeneration();
    m_preferences.flush();
}

std::optional<QString> KnowledgeDeletionOutbox::generation() const
{
    return m_preferences.stringValue(m_key + QStringLiteral(".generation"));
}

void KnowledgeDeletionOutbox::store(const QMap<QString, QString> &map)
{
    PreferenceValue::Dictionary dictionary;
    for (auto it = map.begin(); it != map.end(); ++it)
        dictionary.emplace(it.key(), PreferenceValue(it.value()));
    // An empty map is stored as an empty dictionary, whereas clear removes the key.
    m_preferences.setValue(m_key, PreferenceValue(std::move(dictionary)));
}

void KnowledgeDeletionOutbox::renewGeneration()
{
    m_preferences.setValue(m_key + QStringLiteral(".generation"), newUpperCaseUuid());
}
