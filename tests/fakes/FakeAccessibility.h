#pragma once

#include "platform/accessibility/Accessibility.h"

#include "core/SerialQueue.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

// A scripted accessibility tree: elements with a role, a text, a selection and a process, one of
// them focused; attributes that fail, hosts that answer slowly, time out after some calls or stall
// until released. Offsets are code points, as on AT-SPI. Calls are counted. Thread-safe: the
// queue (the snapshot thread) reads while the test scripts.
class FakeAccessibility final : public Accessibility {
public:
    struct Node {
        QString role;
        QString subrole;
        QString text;
        bool hasText = true;
        // The selection or caret; none: the element offers no selected range.
        std::optional<AccessibilityRange> selection = AccessibilityRange{0, 0};
        bool offersCharacterCount = true;
        // Range reads fail past the end of the text (instead of answering short).
        bool failsPastEnd = false;
        std::optional<qint32> pid = 4242;
        bool focused = true;
        bool settable = true;
        // Replaces the answer to AXStringForRange (broken edges and the like).
        std::function<std::optional<QString>(qint64 location, qint64 length)> stringForRange;
        // Attributes that answer with an error.
        std::map<QString, AccessibilityError> failing;
    };

    FakeAccessibility();
    ~FakeAccessibility() override;

    // Adds an element; returns its handle.
    AccessibilityElement add(const Node &node);
    // Focuses `element` (none: nothing is focused, as under a key grab; another element ends a
    // focus hold).
    void setFocused(const std::optional<AccessibilityElement> &element);
    void update(const AccessibilityElement &element, const std::function<void(Node &)> &change);
    [[nodiscard]] Node node(const AccessibilityElement &element) const;

    // Every call after the first `calls` answers cannotComplete (a host that stops answering).
    void timeOutAfter(qint64 calls);
    // Each call first runs this (a test moves the fake clock here).
    void setOnCall(std::function<void(const QString &name)> onCall);
    // Calls block until release() or until `upTo` has passed, then answer cannotComplete.
    void stall(std::chrono::milliseconds upTo);
    void release();

    // Host lookups (requestHostAccessibility) answer this.
    std::atomic<AccessibilityError> hostAnswer{AccessibilityError::success};
    std::atomic<int> hostRequests{0};

    [[nodiscard]] qint64 calls() const { return m_calls.load(); }
    void resetCalls() { m_calls = 0; }

    AccessibilityResult focusedElement() override;
    void holdFocus(quint64 sinceNs) override;
    void releaseFocus() override;
    // The element the focus hold keeps, and the start of the last hold.
    [[nodiscard]] std::optional<AccessibilityElement> heldFocus() const;
    [[nodiscard]] std::optional<quint64> holdSince() const;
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

    // Waits until every job queued so far has run.
    void drainQueue() { m_queue.barrier(); }

private:
    // Counts the call and applies the scripted failures; an error means the call fails with it.
    std::optional<AccessibilityError> enter(const QString &name);

    mutable std::mutex m_lock;
    std::condition_variable m_released;
    bool m_stalled = false;
    std::chrono::milliseconds m_stallLimit{0};
    std::map<QString, Node> m_nodes;
    std::optional<AccessibilityElement> m_focused;
    std::optional<AccessibilityElement> m_held;
    std::optional<quint64> m_holdSince;
    int m_nextId = 1;
    std::optional<qint64> m_timeOutAfter;
    std::function<void(const QString &)> m_onCall;
    std::atomic<qint64> m_calls{0};
    std::atomic<double> m_timeout{0};
    SerialQueue m_queue{QStringLiteral("ai.velor.mac.ax-snapshot")};
};
