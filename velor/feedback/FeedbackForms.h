#pragma once

#include "history/InteractionLog.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class BackendClient;
class FeedbackFormModel;
class QJSEngine;
class QQmlEngine;

// What the feedback forms work with. Every member left empty takes the application's own.
struct FeedbackServices {
    // A backend client for one submission: by default on backendBaseURL(), the stored session and
    // the shared network manager.
    std::function<std::unique_ptr<BackendClient>()> makeClient;
    // The entries the record picker chooses from: by default those the history page model holds.
    std::function<QList<InteractionLog>()> historyLogs;
    // The local history's file of a kept recording name (none: no such file); by default none.
    std::function<std::optional<QString>(const std::optional<QString> &)> recordingPath;
    // Velor's own copy to the clipboard: by default the clipboard observer's.
    std::function<void(const QString &)> copyText;
};

// Where the feedback forms get their services and their models: the application installs its
// services once, and each shown form of the feedback page or the settings page makes its own
// model (it keeps nothing when it goes away). GUI thread.
class FeedbackForms final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    [[nodiscard]] static FeedbackForms &shared();
    // QML's FeedbackForms is shared() (owned by C++).
    [[nodiscard]] static FeedbackForms *create(QQmlEngine *, QJSEngine *);

    void setServices(FeedbackServices services) { m_services = std::move(services); }
    // The installed services with the application's defaults filled in.
    [[nodiscard]] FeedbackServices services() const { return completed(m_services); }
    // `services` with the application's own in place of every empty member.
    [[nodiscard]] static FeedbackServices completed(FeedbackServices services);

    // A form without a record and without a completion, owned by `owner`.
    Q_INVOKABLE FeedbackFormModel *make(QObject *owner);

private:
    FeedbackForms() = default;

    FeedbackServices m_services;
};
