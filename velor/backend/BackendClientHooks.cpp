// The response hooks of the backend client, in a file of their own: the event-stream collectors
// call them without needing the rest of the client.
#include "backend/BackendClient.h"

#include "network/SessionKeychain.h"
#include "network/SyncVersions.h"
#include "platform/time/Clock.h"

#include <QCoreApplication>
#include <QThread>

void BackendClient::handleResponseHooks(
    const std::optional<HTTPResponse> &response, const QNetworkRequest &sentRequest)
{
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
    SessionKeychain::handleResponse(response, &sentRequest);
    SyncVersions::ingest(response, Clock::shared().now());
}
