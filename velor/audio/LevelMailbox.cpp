/*
 * Passes the newest level update between threads through one locked slot. Posting overwrites the
 * slot and signals an eventfd, whose notifier takes the slot and delivers it. Without an eventfd,
 * attaching does nothing and the slot has to be polled.
 */
#include "audio/LevelMailbox.h"

#include <QSocketNotifier>

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

LevelMailbox::LevelMailbox() : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

LevelMailbox::~LevelMailbox()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void LevelMailbox::post(double level, const FrequencyBands::Values &bands, const QUuid &startID)
{
    bool wake = false;
    {
        std::lock_guard locker(m_lock);
        // Posting 0.3 and then 0 before a take leaves level 0 with heardSignal true; another
        // startID starts the flag afresh.
        const bool sameStart = m_full && m_slot.startID == startID;
        m_slot.heardSignal = (sameStart && m_slot.heardSignal) || level > 0;
        m_slot.level = level;
        m_slot.bands = bands;
        m_slot.startID = startID;
        m_full = true;
        // Only the first post since the last take signals.
        wake = !std::exchange(m_woken, true);
    }
    if (wake && m_fd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_fd, &one, sizeof one);
    }
}

bool LevelMailbox::take(Update *update)
{
    std::lock_guard locker(m_lock);
    if (m_fd >= 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(m_fd, &count, sizeof count);
    }
    m_woken = false;
    // A post signals after releasing the lock, so its values may already be taken when the wake-up
    // comes.
    if (!m_full)
        return false;
    *update = m_slot;
    m_full = false;
    return true;
}

void LevelMailbox::attach(QObject *context, std::function<void(const Update &)> deliver)
{
    if (m_fd < 0)
        return;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, context);
    QObject::connect(m_notifier, &QSocketNotifier::activated, context, [this, deliver = std::move(deliver)] {
        Update update;
        if (take(&update))
            deliver(update);
    });
}

void LevelMailbox::detach()
{
    delete std::exchange(m_notifier, nullptr);
}
