#pragma once

#include "platform/dialogs/SaveFileChooser.h"

#include <QCoreApplication>
#include <QList>

// A save dialog that answers as the test says (a path, or none for cancel) on the next turn of the
// event loop, as the real one answers after the user. Records every request.
class ScriptedSaveFileChooser final : public SaveFileChooser {
public:
    void chooseSaveLocation(const Request &request, std::function<void(std::optional<QString>)> done) override
    {
        requests.append(request);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [answer = answer, done = std::move(done)] { done(answer); },
                                  Qt::QueuedConnection);
    }

    // The answer of the next dialogs: a path, or none (cancelled).
    std::optional<QString> answer;
    QList<Request> requests;
};

// Installs a chooser as the shared one for its lifetime.
class SaveFileChooserScope {
public:
    explicit SaveFileChooserScope(SaveFileChooser *chooser) { SaveFileChooser::setShared(chooser); }
    ~SaveFileChooserScope() { SaveFileChooser::setShared(nullptr); }
    SaveFileChooserScope(const SaveFileChooserScope &) = delete;
    SaveFileChooserScope &operator=(const SaveFileChooserScope &) = delete;
};
