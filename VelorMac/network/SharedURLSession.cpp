#include "network/SharedURLSession.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QThread>

namespace SharedURLSession {

QNetworkAccessManager &shared()
{
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
    // Redirects only to equally safe places (never https → http); each request sets its own
    // time-out. Lives until the process ends.
    static QNetworkAccessManager *manager = [] {
        auto *created = new QNetworkAccessManager();
        created->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        created->setStrictTransportSecurityEnabled(true);
        return created;
    }();
    return *manager;
}

} // namespace SharedURLSession
