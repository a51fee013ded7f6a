#pragma once

#include "platform/accessibility/Accessibility.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// AT-SPI 2 through libatspi. libatspi is not thread-safe, so one thread owns it: it runs its own
// GLib main context (where the accessibility bus is dispatched and focus events arrive) and every
// call is made there. A call from another thread posts to it and waits at most the call's time-out
// plus a little; a call that outlives that answers cannotComplete and finishes unobserved.
//
// The focused element: AT-SPI has no system-wide query, so it is the last object that reported
// object:state-changed:focused, checked to still be focused and to belong to the frontmost
// application; without one, a bounded search of that application's active window. While a focus
// hold stands, the element held (found the same way when the hold began, or the last one that
// reported the focus and lost it no earlier) answers instead, whatever its focused state says now.
// This process's own windows are never read over the bus (a call into our own bridge would wait on
// itself).
class AtspiAccessibility final : public Accessibility {
public:
    // `frontmostProcess` answers from any thread.
    explicit AtspiAccessibility(std::function<std::optional<qint32>()> frontmostProcess);
    ~AtspiAccessibility() override;
    AtspiAccessibility(const AtspiAccessibility &) = delete;
    AtspiAccessibility &operator=(const AtspiAccessibility &) = delete;

    // How many connections of its own to an application libatspi was refused in this process
    // (it talks to them over the accessibility bus instead).
    static int refusedDirectConnections();

    AccessibilityResult focusedElement() override;
    void holdFocus(quint64 sinceNs) override;
    void releaseFocus() override;
    AccessibilityResult copyAttribute(const AccessibilityElement &element, const QString &name,
                                      std::optional<double> timeout = {}) override;
    AccessibilityResult copyParameterizedAttribute(const AccessibilityElement &element, const QString &name,
                                                   const AccessibilityValue &parameter,
                                                   std::optional<double> timeout = {}) override;
    AccessibilityError setAttribute(const AccessibilityElement &element, const QString &name,
                                    const AccessibilityValue &value, std::optional<double> timeout = {}) override;
    std::optional<qint32> processIdentifier(const AccessibilityElement &element) override;
    AccessibilityError requestHostAccessibility(qint32 pid, double timeout) override;
    void setMessagingTimeout(double seconds) override { m_timeout = seconds; }
    [[nodiscard]] double messagingTimeout() const override { return m_timeout; }
    void runOnQueue(std::function<void()> job) override;

    struct Thread;

private:
    // Runs `job` on the accessibility thread and waits up to `wait` seconds for it.
    AccessibilityResult call(double timeout, std::function<AccessibilityResult(double timeout)> job);

    std::function<std::optional<qint32>()> m_frontmostProcess;
    std::atomic<double> m_timeout{0.3};
    std::unique_ptr<Thread> m_thread;
};
