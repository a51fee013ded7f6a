#pragma once

#include "announcements/AnnouncementsAPI.h"

#include <QCoroSignal>
#include <QMap>
#include <QObject>

// The announcements requests as the test scripts them. Every call is recorded. A call whose
// answer is queued (answerPosts / lists / images) returns it at once; otherwise it waits until
// the test answers it (answerHeldPost / answerHeldList), so the test decides what happens while a
// request is in flight. postReceived / listRequested fire as each call arrives.
class ScriptedAnnouncementsAPI final : public QObject, public AnnouncementsRequesting {
    Q_OBJECT

public:
    // The batches received, in order.
    QList<QList<AnnouncementEvent>> posts;
    // Queued answers of the next uploads (true: keep the events for later).
    QList<bool> postAnswers;
    int listRequests = 0;
    // Queued answers of the next list fetches.
    QList<std::optional<AnnouncementList>> lists;
    // Image bytes by location; a location without an entry gives none.
    QMap<QString, QByteArray> images;
    QStringList imageRequests;

    // Answers the oldest upload still waiting.
    void answerHeldPost(bool retryLater)
    {
        m_postReleases.insert(m_nextHeldPost++, retryLater);
        Q_EMIT released();
    }
    void answerHeldList(std::optional<AnnouncementList> list)
    {
        m_listReleases.insert(m_nextHeldList++, std::move(list));
        Q_EMIT released();
    }
    [[nodiscard]] int heldPosts() const { return m_heldPosts - m_nextHeldPost; }

    QCoro::Task<std::optional<AnnouncementList>> fetchList(AnnouncementPlacement) override
    {
        ++listRequests;
        Q_EMIT listRequested();
        if (!lists.isEmpty())
            co_return lists.takeFirst();
        const int index = m_heldLists++;
        while (!m_listReleases.contains(index))
            co_await qCoro(this, &ScriptedAnnouncementsAPI::released);
        co_return m_listReleases.take(index);
    }

    QCoro::Task<bool> postEvents(QList<AnnouncementEvent> events) override
    {
        if (events.isEmpty())
            co_return false;
        posts.append(events);
        Q_EMIT postReceived();
        if (!postAnswers.isEmpty())
            co_return postAnswers.takeFirst();
        const int index = m_heldPosts++;
        while (!m_postReleases.contains(index))
            co_await qCoro(this, &ScriptedAnnouncementsAPI::released);
        co_return m_postReleases.take(index);
    }

    QCoro::Task<std::optional<QByteArray>> imageData(QString location) override
    {
        imageRequests.append(location);
        if (images.contains(location))
            co_return images.value(location);
        co_return std::nullopt;
    }

Q_SIGNALS:
    void postReceived();
    void listRequested();
    void released();

private:
    int m_heldPosts = 0;
    int m_nextHeldPost = 0;
    QMap<int, bool> m_postReleases;
    int m_heldLists = 0;
    int m_nextHeldList = 0;
    QMap<int, std::optional<AnnouncementList>> m_listReleases;
};
