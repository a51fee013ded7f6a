#pragma once

#include "platform/updates/UpdateFramework.h"

#include <QStringList>

#include <memory>

// An update framework for the updater's tests: records what it is asked ("start", "check",
// "probe", "background") and leaves the callbacks to the test, which replays the sequences the
// real framework sends through driver(). `startSucceeds` decides each start.
class ScriptedUpdateFramework final : public UpdateFramework {
public:
    struct Script {
        QStringList calls;
        int created = 0;
        bool startSucceeds = true;
        UpdateUserDriver *driver = nullptr;
        // Runs inside checkForUpdatesInBackground (a check that answers at once).
        std::function<void()> onBackgroundCheck;
    };

    explicit ScriptedUpdateFramework(std::shared_ptr<Script> script) : m_script(std::move(script)) {}

    // A factory for Updater::Services::makeFramework.
    static UpdateFrameworkFactory factory(std::shared_ptr<Script> script)
    {
        return [script](UpdateUserDriver &driver) -> std::unique_ptr<UpdateFramework> {
            ++script->created;
            script->driver = &driver;
            return std::make_unique<ScriptedUpdateFramework>(script);
        };
    }

    void setAutomaticCheckInterval(std::chrono::seconds interval) override
    {
        m_script->calls << QStringLiteral("interval %1").arg(interval.count());
    }
    bool start(QString *error) override
    {
        m_script->calls << QStringLiteral("start");
        if (!m_script->startSucceeds && error)
            *error = QStringLiteral("scripted failure");
        return m_script->startSucceeds;
    }
    void checkForUpdates() override { m_script->calls << QStringLiteral("check"); }
    void checkForUpdateInformation() override { m_script->calls << QStringLiteral("probe"); }
    void checkForUpdatesInBackground() override
    {
        m_script->calls << QStringLiteral("background");
        if (m_script->onBackgroundCheck)
            m_script->onBackgroundCheck();
    }

private:
    std::shared_ptr<Script> m_script;
};

// A found release as the framework reports it.
inline UpdateItem scriptedRelease(const QString &display, const QString &build, const QString &notes = {})
{
    UpdateItem found;
    found.displayVersion = display;
    found.build = build;
    found.notes = notes;
    return found;
}

// Replies and callbacks handed to the updater, counting how often and how each was answered.
struct RecordedReplies {
    QStringList answers;
    UpdateUserDriver::Reply reply(const QString &name)
    {
        return [this, name](UpdateChoice choice) {
            answers << name + (choice == UpdateChoice::install ? QStringLiteral(" install") : QStringLiteral(" dismiss"));
        };
    }
    UpdateUserDriver::Callback callback(const QString &name)
    {
        return [this, name] { answers << name; };
    }
};
