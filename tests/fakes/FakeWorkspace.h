#pragma once

#include "platform/windows/Workspace.h"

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

    void setFrontmost(const std::optional<RunningApplication> &application)
    {
        std::lock_guard lock(m_lock);
        m_frontmost = application;
        if (application)
            m_running.insert(application->processIdentifier);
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
        Q_EMIT didTerminateApplication(processIdentifier);
    }

private:
    mutable std::mutex m_lock;
    std::optional<RunningApplication> m_frontmost;
    QSet<qint32> m_running;
};
