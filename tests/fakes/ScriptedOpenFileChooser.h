#pragma once

#include "platform/dialogs/OpenFileChooser.h"

#include <QCoreApplication>
#include <QList>

// An open dialog that answers as the test says (a path, a failure, or a cancel) on the next turn
// of the event loop, as the real one answers after the user. Records every request.
class ScriptedOpenFileChooser final : public OpenFileChooser {
public:
    void chooseFile(const Request &request, std::function<void(Answer)> done) override
    {
        requests.append(request);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [answer = answer, done = std::move(done)] { done(answer); },
                                  Qt::QueuedConnection);
    }

    // The answer of the next dialogs (cancelled by default).
    Answer answer;
    QList<Request> requests;
};

// Installs a chooser as the shared one for its lifetime.
class OpenFileChooserScope {
public:
    explicit OpenFileChooserScope(OpenFileChooser *chooser) { OpenFileChooser::setShared(chooser); }
    ~OpenFileChooserScope() { OpenFileChooser::setShared(nullptr); }
    OpenFileChooserScope(const OpenFileChooserScope &) = delete;
    OpenFileChooserScope &operator=(const OpenFileChooserScope &) = delete;
};
