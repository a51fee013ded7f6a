#pragma once

#include "platform/dialogs/OpenFileChooser.h"

#include <QCoreApplication>
#include <QList>

// An open dialog that answers as the test says (a path, a failure, or a cancel; the several files
// chosen, none for cancel) on the next turn of the event loop, as the real one answers after the
// user. Records every request.
class ScriptedOpenFileChooser final : public OpenFileChooser {
public:
    void chooseFile(const Request &request, std::function<void(Answer)> done) override
    {
        requests.append(request);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [answer = answer, done = std::move(done)] { done(answer); },
                                  Qt::QueuedConnection);
    }

    void chooseFiles(const Request &request, std::function<void(QStringList)> done) override
    {
        requests.append(request);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [files = files, done = std::move(done)] { done(files); },
                                  Qt::QueuedConnection);
    }

    // The answer of the next one-file dialogs (cancelled by default).
    Answer answer;
    // The answer of the next several-file dialogs (cancelled by default).
    QStringList files;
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
