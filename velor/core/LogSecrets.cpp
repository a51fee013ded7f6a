#include "core/LogSecrets.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace LogSecrets {
namespace {

// A short list: a handful of values at most are held at once, so a plain scan per line is the
// cheapest form. The count lets a line skip the lock while nothing is held.
struct Registry {
    std::mutex lock;
    std::vector<QString> values; // longest first, a value once per hold
    std::atomic<int> count{0};
};

Registry &registry()
{
    // Leaked on purpose: lines are still written while statics are destroyed at exit.
    static auto *shared = new Registry;
    return *shared;
}

void add(const QString &value)
{
    Registry &r = registry();
    std::lock_guard locker(r.lock);
    const auto at = std::find_if(r.values.begin(), r.values.end(),
                                 [&](const QString &held) { return held.size() < value.size(); });
    r.values.insert(at, value);
    r.count.store(int(r.values.size()), std::memory_order_release);
}

void remove(const QString &value)
{
    Registry &r = registry();
    std::lock_guard locker(r.lock);
    const auto at = std::find(r.values.begin(), r.values.end(), value);
    if (at != r.values.end())
        r.values.erase(at);
    r.count.store(int(r.values.size()), std::memory_order_release);
}

} // namespace

Held::Held(const QString &value)
{
    if (value.isEmpty())
        return;
    add(value);
    static const char tag = 0;
    m_entry = std::shared_ptr<const void>(&tag, [value](const void *) { remove(value); });
}

QString masked(const QString &line)
{
    Registry &r = registry();
    if (r.count.load(std::memory_order_acquire) == 0)
        return line;
    QString result = line;
    std::lock_guard locker(r.lock);
    for (const QString &value : r.values) {
        if (result.contains(value))
            result.replace(value, kPlaceholder);
    }
    return result;
}

} // namespace LogSecrets
