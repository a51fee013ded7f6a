#include "remoteconfig/RemoteConfigDataVersions.h"

#include <atomic>
#include <mutex>

namespace {

// Until the networking core installs its bookkeeping: only the last-announcement time.
class InMemoryDataVersions final : public RemoteConfigDataVersions {
public:
    std::optional<qint64> lastHeaderMs() const override
    {
        std::lock_guard locker(m_lock);
        return m_lastHeaderMs;
    }
    void setLastHeaderMs(qint64 ms) override
    {
        std::lock_guard locker(m_lock);
        m_lastHeaderMs = ms;
    }
    void registerConfigHandler(Handler) override {}
    bool isApplied(const Refresh &) const override { return false; }
    void complete(const Refresh &, bool) override {}

private:
    mutable std::mutex m_lock;
    std::optional<qint64> m_lastHeaderMs;
};

InMemoryDataVersions &standIn()
{
    static InMemoryDataVersions instance;
    return instance;
}

std::atomic<RemoteConfigDataVersions *> installed{nullptr};

} // namespace

RemoteConfigDataVersions &RemoteConfigDataVersions::shared()
{
    RemoteConfigDataVersions *bookkeeping = installed.load();
    return bookkeeping ? *bookkeeping : standIn();
}

void RemoteConfigDataVersions::setShared(RemoteConfigDataVersions *bookkeeping)
{
    installed.store(bookkeeping);
}
