#include "feedback/MacFeedbackForms.h"

#include "backend/MacBackendClient.h"
#include "delivery/MacClipboardObserver.h"
#include "feedback/MacFeedbackFormModel.h"
#include "history/MacHistoryStore.h"

#include <QQmlEngine>

MacFeedbackForms &MacFeedbackForms::shared()
{
    static MacFeedbackForms *forms = new MacFeedbackForms(); // lives for the process
    return *forms;
}

MacFeedbackForms *MacFeedbackForms::create(QQmlEngine *, QJSEngine *)
{
    QQmlEngine::setObjectOwnership(&shared(), QQmlEngine::CppOwnership);
    return &shared();
}

MacFeedbackServices MacFeedbackForms::completed(MacFeedbackServices services)
{
    if (!services.makeClient)
        services.makeClient = [] { return std::make_unique<MacBackendClient>(); };
    if (!services.historyLogs)
        services.historyLogs = [] { return MacHistoryStore::shared().logs(); };
    if (!services.recordingPath)
        services.recordingPath = [](const std::optional<QString> &) { return std::optional<QString>(); };
    if (!services.copyText)
        services.copyText = [](const QString &text) { MacClipboardObserver::shared().copyText(text); };
    return services;
}

MacFeedbackFormModel *MacFeedbackForms::make(QObject *owner)
{
    if (!owner)
        return nullptr;
    return new MacFeedbackFormModel(services(), std::nullopt, {}, owner);
}
