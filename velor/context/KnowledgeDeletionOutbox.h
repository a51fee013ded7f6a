#pragma once

#include <QMap>
#include <QString>

#include <optional>

class Preferences;

// Knowledge items deleted here whose deletion the server has not accepted yet: a preferences
// dictionary of strings, item id (upper-case UUID text) → deletion token (a new UUID each time the
// id is queued). The token lets an accepted push remove only what it carried: an id queued again
// while the push was in flight stays. The change token under key + ".generation" is renewed by
// enqueue and clear, never by acknowledge. Main thread only.
class KnowledgeDeletionOutbox {
public:
    static inline const QString kKey = QStringLiteral("velor.mac.knowledge.pendingDeletedIds");

    KnowledgeDeletionOutbox(Preferences &preferences, QString key = kKey);

    // The stored map; empty when absent, not a dictionary, or holding any value that is no string.
    [[nodiscard]] QMap<QString, QString> pending() const;
    void enqueue(const QString &id);
    // Removes the entries of `sent` still holding the token sent; stores the map in any case.
    void acknowledge(const QMap<QString, QString> &sent);
    void clear();
    [[nodiscard]] std::optional<QString> generation() const;

private:
    void store(const QMap<QString, QString> &map);
    void renewGeneration();

    Preferences &m_preferences;
    QString m_key;
};
