/*
 * Keeps one set of services for the whole process and fills its gaps each time it is read, so a
 * later setServices() reaches only the form models made after it.
 */
#include "feedback/FeedbackForms.h"

#include "backend/BackendClient.h"
#include "delivery/ClipboardObserver.h"
#include "feedback/FeedbackFormModel.h"
#include "history/HistoryStore.h"

#include <QQmlEngine>

FeedbackForms &FeedbackForms::shared()
{
    static FeedbackForms *forms = new FeedbackForms(); // lives for the process
    return *forms;
}

FeedbackForms *FeedbackForms::create(QQmlEngine *, QJSEngine *)
{
    // The QML engine would otherwise take ownership of the object create() returns and delete it,
    // while C++ still reaches it through shared().
    QQmlEngine::setObjectOwnership(&shared(), QQmlEngine::CppOwnership);
    return &shared();
}

FeedbackServices FeedbackForms::completed(FeedbackServices services)
{
    if (!services.makeClient)
        services.makeClient = [] { return std::make_unique<BackendClient>(); };
    if (!services.historyLogs)
        services.historyLogs = [] { return HistoryStore::shared().logs(); };
    if (!services.recordingPath)
        services.recordingPath = [](const std::optional<QString> &) { return std::optional<QString>(); };
    if (!services.copyText)
        services.copyText = [](const QString &text) { ClipboardObserver::shared().copyText(text); };
    return services;
}

FeedbackFormModel *FeedbackForms::make(QObject *owner)
{
    // Without an owner nothing would delete the model, so none is made.
    if (!owner)
        return nullptr;
    return new FeedbackFormModel(services(), std::nullopt, {}, owner);
}
