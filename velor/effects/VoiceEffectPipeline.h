#pragma once

#include "core/Async.h"
#include "core/Background.h"

#include <QQuickWindow>
#include <QSGRendererInterface>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// The one set of GPU resources of an effect, built at most once per process on a worker thread.
// Callers ask with prepare() on the GUI thread; callers that asked while the build ran are
// answered on the GUI thread in the order they asked, later callers at once. A failed build stays
// failed: every later caller hears "none" without a second build.
template<typename Resources>
class VoiceEffectPipeline {
public:
    using Completion = std::function<void(const std::optional<Resources> &)>;
    // Runs on the worker; told the graphics interface Qt Quick renders through.
    using Build = std::function<std::optional<Resources>(QSGRendererInterface::GraphicsApi)>;

    explicit VoiceEffectPipeline(Build build) : m_state(std::make_shared<State>(std::move(build))) {}
    VoiceEffectPipeline(const VoiceEffectPipeline &) = delete;
    VoiceEffectPipeline &operator=(const VoiceEffectPipeline &) = delete;

    // GUI thread. Starts the build on the first call; `completion` (may be empty) hears the outcome.
    void prepare(Completion completion = {})
    {
        State &state = *m_state;
        std::unique_lock lock(state.lock);
        if (state.finished) {
            const std::optional<Resources> outcome = state.resources;
            lock.unlock();
            if (completion)
                completion(outcome);
            return;
        }
        if (completion)
            state.waiters.push_back(std::move(completion));
        if (state.started)
            return;
        state.started = true;
        lock.unlock();
        // The settings Qt Quick reads on first use are read here, on the GUI thread. The software
        // scene graph is chosen apart from the graphics interface it would otherwise use.
        const bool software = QQuickWindow::sceneGraphBackend() == QLatin1String("software")
                              || qEnvironmentVariable("QT_QUICK_BACKEND") == QLatin1String("software");
        const QSGRendererInterface::GraphicsApi api =
            software ? QSGRendererInterface::Software : QQuickWindow::graphicsApi();
        // The worker keeps the state alive: a pipeline may go before its build ends (tests).
        Background::pool().start([shared = m_state, api] { finish(shared, shared->build(api)); });
    }

    // The outcome once the build has finished; none before it or after a failed build. Any thread.
    [[nodiscard]] std::optional<Resources> resources() const
    {
        std::lock_guard lock(m_state->lock);
        return m_state->resources;
    }
    [[nodiscard]] bool isFinished() const
    {
        std::lock_guard lock(m_state->lock);
        return m_state->finished;
    }

private:
    struct State {
        explicit State(Build b) : build(std::move(b)) {}
        const Build build;
        std::mutex lock; // guards the four fields below
        bool started = false;
        bool finished = false;
        std::optional<Resources> resources;
        std::vector<Completion> waiters;
    };

    static void finish(const std::shared_ptr<State> &state, std::optional<Resources> outcome)
    {
        std::vector<Completion> waiters;
        {
            std::lock_guard lock(state->lock);
            state->resources = outcome;
            state->finished = true;
            waiters.swap(state->waiters);
        }
        Async::postToGuiThread([waiters = std::move(waiters), outcome = std::move(outcome)] {
            for (const Completion &waiter : waiters)
                waiter(outcome);
        });
    }

    std::shared_ptr<State> m_state;
};
