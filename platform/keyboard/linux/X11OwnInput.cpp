/*
 * Keeps a short list, shared by all threads under one mutex, of key transitions posted by this
 * process; note() appends one and consume() removes the oldest match.
 */
#include "platform/keyboard/linux/X11OwnInput.h"

#include <chrono>
#include <deque>
#include <mutex>

namespace X11OwnInput {
namespace {

struct Entry {
    quint8 keyCode;
    bool press;
    std::chrono::steady_clock::time_point at;
};

std::mutex lock;
std::deque<Entry> entries;
constexpr auto kMaxAge = std::chrono::seconds(2);

// Call with the mutex held. It trims to 64 before note() appends, so the list can reach 65.
void dropOld(std::chrono::steady_clock::time_point now)
{
    while (!entries.empty() && (now - entries.front().at > kMaxAge || entries.size() > 64))
        entries.pop_front();
}

} // namespace

void note(quint8 xKeyCode, bool press)
{
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard guard(lock);
    dropOld(now);
    entries.push_back({xKeyCode, press, now});
}

bool consume(quint8 xKeyCode, bool press)
{
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard guard(lock);
    dropOld(now);
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->keyCode == xKeyCode && it->press == press) {
            // One note answers one event: a key press posted twice can be consumed twice.
            entries.erase(it);
            return true;
        }
    }
    return false;
}

} // namespace X11OwnInput
