#pragma once

#include "platform/dialogs/OpenFileChooser.h"

#include <QCoreApplication>
#include <QList>

// An open dialog that answers as the test says (the chosen paths; none for cancel) on the next
// turn of the event loop, as the real one answers after the user. Records every request, and
// installs itself as the shared chooser while it lives.
class ScriptedOpenFileChooser final : public OpenFileChooser {
public:
    ScriptedOpenFileChooser() { OpenFileChooser::setShared(this); }
    ~ScriptedOpenFileChooser() override { OpenFileChooser::setShared(nullptr); }
    ScriptedOpenFileChooser(const ScriptedOpenFileChooser &) = delete;
    ScriptedOpenFileChooser &operator=(const ScriptedOpenFileChooser &) = delete;

    void chooseFiles(const Request &request, std::function<void(QStringList)> done) override
    {
        requests.append(request);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [answer = answer, done = std::move(done)] { done(answer); },
                                  Qt::QueuedConnection);
    }

    QStringList answer;
    QList<Request> requests;
};
