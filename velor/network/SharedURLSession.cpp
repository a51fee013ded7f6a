#include "network/SharedURLSession.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QThread>

namespace SharedURLSession {

QNetworkAccessManager &shared()
{
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
    // Qt's defaults: redirects only to equally safe places (never https to http), no time-out of
    // its own (each request sets one). Lives until the process ends.
    static QNetworkAccessManager *manager = new QNetworkAccessManager();
    return *manager;
}

} // namespace SharedURLSession
