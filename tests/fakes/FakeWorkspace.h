/*
 * Models a desktop in memory: a frontmost application, a set of running process identifiers and
 * what is known of each application. One mutex guards this state and the activation records, so
 * queries may come from other threads while the test changes it. Changes are made under the lock
 * and signals go out after it is released, so a connected slot can query the workspace again.
 */
#pragma once

#include "platform/windows/Workspace.h"

#include <QHash>
#include <QSet>

#include <mutex>

// A desktop whose frontmost application the test chooses; activate() and terminate() emit the
// signals a real one would.
class FakeWorkspace final : public Workspace {
    Q_OBJECT

public:
    using Workspace::Workspace;

    [[nodiscard]] std::optional<RunningApplication> frontmostApplication() const override
    {
        std::lock_guard lock(m_lock);
        return m_frontmost;
    }
    [[nodiscard]] bool isRunning(qint32 processIdentifier) const override
    {
        std::lock_guard lock(m_lock);
        return m_running.contains(processIdentifier);
    }

    [[nodiscard]] std::optional<RunningApplication> runningApplication(qint32 processIdentifier) const override
    {
        std::lock_guard lock(m_lock);
        // m_known keeps an application after terminate(), so m_running decides whether it still
        // exists.
        if (!m_running.contains(processIdentifier))
            return std::nullopt;
        return m_known.value(processIdentifier, RunningApplication{processIdentifier, {}, {}, {}});
    }
    // Activation requests; an application the test made known comes to the front when `activates`.
    bool activate(qint32 processIdentifier) override
    {
        std::optional<RunningApplication> app;
        {
            std::lock_guard lock(m_lock);
            // Recorded before the checks, so refused requests appear in the list too.
            activations << processIdentifier;
            if (!activates || !m_running.contains(processIdentifier))
                return false;
            app = m_known.value(processIdentifier, RunningApplication{processIdentifier, {}, {}, {}});
        }
        // The overload takes the mutex again, so the application is copied inside the block and
        // used outside it; calling with the lock held would lock a non-recursive mutex twice.
        activate(*app);
        return true;
    }
    bool activateWindow(quint64 windowId) override
    {
        std::lock_guard lock(m_lock);
        // Only the request is recorded; activeWindow and the frontmost application stay as they
        // are.
        windowActivations << windowId;
        return true;
    }
    [[nodiscard]] std::optional<QString> activeWindowTitle(qint32 processIdentifier) const override
    {
        std::lock_guard lock(m_lock);
        // Only the frontmost application has a title, so another process gets none even while it
        // runs.
        if (!m_frontmost || m_frontmost->processIdentifier != processIdentifier)
            return std::nullopt;
        return title;
    }

    [[nodiscard]] std::optional<quint64> activeWindowId() const override
    {
        std::lock_guard lock(m_lock);
        return activeWindow;
    }

    bool activates = true;
    std::optional<quint64> activeWindow;
    std::optional<QString> title;
    QList<qint32> activations;
    QList<quint64> windowActivations;

    // A running application that is not in front.
    void addRunning(const RunningApplication &application)
    {
        std::lock_guard lock(m_lock);
        m_running.insert(application.processIdentifier);
        m_known.insert(application.processIdentifier, application);
    }

    // Changes the front without a signal; an empty value leaves no application in front but keeps
    // the running ones running.
    void setFrontmost(const std::optional<RunningApplication> &application)
    {
        std::lock_guard lock(m_lock);
        m_frontmost = application;
        if (application) {
            m_running.insert(application->processIdentifier);
            m_known.insert(application->processIdentifier, *application);
        }
    }
    void activate(const RunningApplication &application)
    {
        setFrontmost(application);
        Q_EMIT didActivateApplication(application);
    }
    void terminate(qint32 processIdentifier)
    {
        {
            std::lock_guard lock(m_lock);
            m_running.remove(processIdentifier);
            if (m_frontmost && m_frontmost->processIdentifier == processIdentifier)
                m_frontmost.reset();
        }
        // Sent even for a process that was not running.
        Q_EMIT didTerminateApplication(processIdentifier);
    }

private:
    mutable std::mutex m_lock;
    std::optional<RunningApplication> m_frontmost;
    QSet<qint32> m_running;
    QHash<qint32, RunningApplication> m_known;
};
