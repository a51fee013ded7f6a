/*
 * Gives a phrase known on both sides one id, so that pending edits reach the right server item.
 * phraseItems settles the ids of the server's items first; its result is what the other two
 * functions expect as the server list. Pending operations are then moved onto those ids, and
 * phrases the server lacks by name become upserts. The functions work on their arguments alone and
 * keep no state.
 */
#include "sync/PhraseReconcile.h"

#include "sync/StableUUID.h"

#include <QHash>
#include <QSet>

namespace {

QString trimmedOfSpacesAndTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

QString stableIdText(const QString &text)
{
    return stableUUID(text).toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

QList<PhraseItem> phraseItems(const QList<PhraseServerList::Item> &server, const QList<PhraseItem> &local)
{
    QHash<QString, QString> nameToLocalId;
    for (const PhraseItem &item : local) {
        const QString name = item.name.toLower();
        // The first of several local phrases with the same name gives the id.
        if (!nameToLocalId.contains(name))
            nameToLocalId.insert(name, item.id);
    }
    QSet<QString> used;
    QList<PhraseItem> items;
    for (qsizetype i = 0; i < server.size(); ++i) {
        const PhraseServerList::Item &each = server[i];
        const QString trimmed = each.id ? trimmedOfSpacesAndTabs(*each.id) : QString();
        QString id;
        if (!trimmed.isEmpty()) {
            id = trimmed;
        } else {
            const QString name = each.name.toLower();
            id = nameToLocalId.value(name, stableIdText(QStringLiteral("phrase:") + name));
            // Two server items named "Hi" without ids, at positions 0 and 3 and with no local
            // match, get the UUIDs of "phrase:hi" and "phrase:hi#3". The same text gives the same
            // id on the next fetch.
            if (used.contains(id.toLower()))
                id = stableIdText(QStringLiteral("phrase:") + name + QLatin1Char('#') + QString::number(i));
        }
        used.insert(id.toLower());
        items.append({id, each.name, each.body});
    }
    return items;
}

QList<PhraseOp> remapPhraseOps(const QList<PhraseOp> &ops, const QList<PhraseItem> &local,
                               const QList<PhraseItem> &server)
{
    QSet<QString> serverIds;
    QHash<QString, QString> serverIdByName;
    for (const PhraseItem &item : server) {
        serverIds.insert(item.id.toLower());
        const QString name = item.name.toLower();
        if (!serverIdByName.contains(name))
            serverIdByName.insert(name, item.id);
    }
    // From a local id the server does not know to the id of its phrase with the same name. An id
    // the server knows needs no alias, whatever its name is now.
    QHash<QString, QString> alias;
    for (const PhraseItem &item : local) {
        const QString id = item.id.toLower();
        const QString name = item.name.toLower();
        if (!serverIds.contains(id) && serverIdByName.contains(name))
            alias.insert(id, serverIdByName.value(name));
    }
    // Tries the id itself, then a known alias, then the operation's name. Say the server has S1
    // "Hi", and local phrase L1 was saved as "Hi" and then renamed "Hello", which the server
    // lacks. The first upsert finds S1 by name and records L1 as its alias; the second follows
    // that alias, though its own name matches nothing.
    auto retarget = [&](const QString &id, const std::optional<QString> &name) {
        const QString key = id.toLower();
        if (serverIds.contains(key))
            return id;
        if (alias.contains(key))
            return alias.value(key);
        if (name && serverIdByName.contains(name->toLower())) {
            const QString target = serverIdByName.value(name->toLower());
            alias.insert(key, target);
            return target;
        }
        return id;
    };
    QList<PhraseOp> remapped;
    for (PhraseOp op : ops) {
        switch (op.kind) {
        case PhraseOp::Kind::upsert:
            op.id = retarget(op.id, op.name);
            break;
        case PhraseOp::Kind::remove:
            op.id = retarget(op.id, op.localName);
            break;
        case PhraseOp::Kind::reorder:
            // A reorder carries no names, so it can follow just the aliases known so far; other
            // ids stay as they are.
            for (QString &id : op.ids)
                id = alias.value(id.toLower(), id);
            break;
        }
        remapped.append(op);
    }
    return remapped;
}

QList<PhraseOp> topUpPhraseOps(const QList<PhraseItem> &local, const QList<PhraseItem> &server,
                               const QList<PhraseOp> &pending)
{
    QSet<QString> serverNames;
    for (const PhraseItem &item : server)
        serverNames.insert(item.name.toLower());
    QSet<QString> pendingUpserts;
    for (const PhraseOp &op : pending) {
        if (op.kind == PhraseOp::Kind::upsert)
            pendingUpserts.insert(op.id.toLower());
    }
    QList<PhraseOp> ups;
    for (const PhraseItem &item : local) {
        // The pending check is by id: a renamed phrase is missing from the server by name, yet its
        // queued upsert already carries it.
        if (!serverNames.contains(item.name.toLower()) && !pendingUpserts.contains(item.id.toLower()))
            ups.append(PhraseOp::upsert(item.id, item.name, item.body));
    }
    return ups;
}
