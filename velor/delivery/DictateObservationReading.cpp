/*
 * Reads the field of a delivered dictation for an observation without holding up the GUI thread.
 * Each read is a job on the accessibility layer's queue, and its value returns through a promise
 * that the awaiting coroutine is waiting for. of() hands out the implementation behind the
 * interface.
 */
#include "delivery/DictateObservationReading.h"

#include "core/Async.h"
#include "core/SharedTask.h"
#include "delivery/DictateObservationTarget.h"

namespace {

class TargetReading final : public DictateObservationReading {
public:
    // The target is copied, so the caller's object is needed only during this call; the other two
    // are kept as references.
    TargetReading(const DictateObservationTarget &target, Accessibility &accessibility, Workspace &workspace)
        : m_target(std::make_shared<const DictateObservationTarget>(target)), m_accessibility(accessibility),
          m_workspace(workspace)
    {
    }

    std::optional<qint32> processIdentifier() const override { return m_target->processIdentifier; }
    QString before() const override { return m_target->before; }
    QString after() const override { return m_target->after; }
    QCoro::Task<ObservedFieldValue> readFocused() override { return read(true); }
    QCoro::Task<ObservedFieldValue> readIgnoringFocus() override { return read(false); }

private:
    // The accessibility layer and the workspace live as long as the process; the target is shared
    // with the job, which may outlive this reading.
    QCoro::Task<ObservedFieldValue> read(bool focused)
    {
        auto created = SharedTask<ObservedFieldValue>::create();
        SharedTask<ObservedFieldValue> task = created.first;
        SharedTask<ObservedFieldValue>::Promise promise = created.second;
        // The job captures the shared target and the two references, not `this`, so it can finish
        // after the reading is destroyed.
        m_accessibility.runOnQueue([target = m_target, &accessibility = m_accessibility, &workspace = m_workspace,
                                    focused, promise]() mutable {
            ObservedFieldValue value = focused ? target->readFocused(accessibility, workspace)
                                                   : target->readIgnoringFocus(accessibility, workspace);
            // The promise is fulfilled on the GUI thread rather than on the queue, because the
            // observation that awaits it works with GUI-thread state.
            Async::postToGuiThread([promise, value = std::move(value)]() mutable { promise.setValue(std::move(value)); });
        });
        co_return co_await task.value();
    }

    std::shared_ptr<const DictateObservationTarget> m_target;
    Accessibility &m_accessibility;
    Workspace &m_workspace;
};

} // namespace

std::shared_ptr<DictateObservationReading> DictateObservationReading::of(const DictateObservationTarget &target,
                                                                               Accessibility &accessibility,
                                                                               Workspace &workspace)
{
    return std::make_shared<TargetReading>(target, accessibility, workspace);
}
