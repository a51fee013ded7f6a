/*
 * Answers the fetch and push calls of a settings sync from queues of steps that a test fills
 * beforehand. A call is recorded first, then its step is played and the body decoded, so a
 * malformed body or a scripted error reaches the caller as an exception.
 */
#include "ScriptedSettingsBackend.h"

#include <stdexcept>

namespace {

// Plays one scripted answer: runs what happens while it is in flight, waits at its gate, then
// throws its error or gives its body.
QCoro::Task<QByteArray> play(ScriptedSettingsBackend::Step step)
{
    if (step.during)
        step.during();
    if (step.gate)
        co_await step.gate->wait();
    if (step.error)
        std::rethrow_exception(step.error);
    co_return step.body;
}

} // namespace

QString ScriptedSettingsBackend::sessionToken() const
{
    if (!signedIn)
        throw std::runtime_error("signed out");
    return token;
}

QCoro::Task<SettingsServerList> ScriptedSettingsBackend::fetchSettings()
{
    ++fetchCount;
    Step step = fetches.isEmpty() ? answer(R"({"rev":0,"items":[]})") : fetches.takeFirst();
    co_return SettingsServerList::decode(co_await play(std::move(step)));
}

QCoro::Task<SettingsPushResult> ScriptedSettingsBackend::pushSettings(SettingsMutation mutation)
{
    pushed.append(mutation);
    Step step;
    if (!pushes.isEmpty()) {
        step = pushes.takeFirst();
    } else {
        Json::Value applied = Json::Value::array();
        for (const QString &key : mutation.keys())
            applied.push_back(Json::Value{{"key", Json::utf8(key)}});
        // This push is already counted, so with none before it the answer is revision 101, then
        // 102 for the next.
        step = answer(Json::encode(Json::Value{{"rev", 100 + pushed.size()}, {"applied", applied}}));
    }
    co_return SettingsPushResult::decode(co_await play(std::move(step)));
}
