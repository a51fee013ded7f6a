/*
 * Plays short interaction cues, one playback slot per player. A play request starts the engine if
 * needed, takes the decoded cue from a cache or loads it from a WAV file, and schedules it under a
 * fresh generation number. The table of playing generations is shared with the played-back handler
 * and guarded by a lock; a notice clears an entry only if its number still matches. Stopping the
 * engine keeps the decoded cues, while a reset drops them too.
 */
#include "shortcuts/ChimeEngine.h"

#include "core/Log.h"

#include "platform/audio/AudioOutput.h"

#include <QFile>
#include <QMutex>

namespace {

QMutex foldersLock;
QString bundleFolder;
QString systemFolder;

// Takes the configured folder by reference, so the global string is read only once the lock is
// held. An empty one selects the built-in resource folder.
QString folder(const QString &configured, const char *builtIn)
{
    QMutexLocker locker(&foldersLock);
    return configured.isEmpty() ? QString::fromLatin1(builtIn) : configured;
}

struct CueSource {
    const char *bundled; // nullptr: no bundled file
    const char *system;  // nullptr: no fall-back
};

// For example, start tries "Click On" in the bundle folder and then "Pop" in the system folder,
// while cancel goes straight to "Pop". Silence has neither.
CueSource sourceFor(ChimeEngine::Player player)
{
    using Player = ChimeEngine::Player;
    switch (player) {
    case Player::start:
        return {"Click On", "Pop"};
    case Player::stop:
        return {"Click Off", "Bottle"};
    case Player::cancel:
        return {nullptr, "Pop"};
    case Player::silence:
        break;
    }
    return {nullptr, nullptr};
}

} // namespace

ChimeEngine &ChimeEngine::shared()
{
    // Lives for the whole process: played-back notices may arrive while it exits.
    static auto *engine = new ChimeEngine;
    return *engine;
}

// Cues already decoded keep coming from the cache; new folders reach them only after reset().
void ChimeEngine::setSoundFolders(const QString &bundle, const QString &system)
{
    QMutexLocker locker(&foldersLock);
    bundleFolder = bundle;
    systemFolder = system;
}

void ChimeEngine::reset()
{
    stop();
    m_cues.clear();
}

// Does nothing while the engine runs. Otherwise it clears the remains of the old engine and builds
// a new one, which becomes m_engine only after it has started, so a failed start leaves none
// behind.
bool ChimeEngine::start()
{
    if (m_engine && m_engine->isRunning())
        return true;
    stop();
    std::unique_ptr<audio::CuePlayback> engine = audio::AudioOutput::shared().createCuePlayback();
    if (engine) {
        engine->setPlayedBackHandler([this](int slot, std::uint64_t generation) {
            std::lock_guard locker(m_lock);
            auto &entry = m_playing[std::size_t(slot)];
            // A newer scheduling of the same cue keeps its entry.
            if (entry && *entry == generation)
                entry.reset();
        });
    }
    // Load the cues before the stream runs, so a chime costs only its scheduling.
    for (Player player : {Player::start, Player::stop, Player::cancel})
        cue(player);
    // This text is logged when no playback object could be created; otherwise start() is given the
    // string to fill.
    QString error = QStringLiteral("no playback available");
    if (!engine || !engine->start(&error)) {
        qCWarning(lcInteractionSound).noquote() << QStringLiteral("MAC-CHIME engine start failed: %1").arg(error);
        return false;
    }
    m_engine = std::move(engine);
    return true;
}

void ChimeEngine::stop()
{
    {
        // The lock is released before the engine stops, because the played-back handler takes the
        // same lock.
        std::lock_guard locker(m_lock);
        m_playing.fill(std::nullopt);
    }
    if (m_engine) {
        m_engine->stop();
        m_engine.reset();
    }
}

bool ChimeEngine::isRunning()
{
    return m_engine && m_engine->isRunning();
}

QString ChimeEngine::resolveFile(Player player)
{
    const CueSource source = sourceFor(player);
    if (source.bundled) {
        const QString path = folder(bundleFolder, ":/Velor/resources/sounds") + QLatin1Char('/')
            + QLatin1String(source.bundled) + QStringLiteral(".wav");
        if (QFile::exists(path))
            return path;
        qCWarning(lcInteractionSound).noquote()
            << QStringLiteral("MAC-CHIME bundled cue missing name=%1").arg(QLatin1String(source.bundled));
    }
    if (source.system) {
        const QString path = folder(systemFolder, ":/Velor/resources/system-sounds") + QLatin1Char('/')
            + QLatin1String(source.system) + QStringLiteral(".wav");
        if (QFile::exists(path))
            return path;
    }
    // An empty path tells cue() that there is no file to load.
    return {};
}

std::shared_ptr<const audio::PcmCue> ChimeEngine::cue(Player player)
{
    if (const auto cached = m_cues.find(player); cached != m_cues.end())
        return cached->second;
    if (player == Player::silence)
        return nullptr;
    std::shared_ptr<const audio::PcmCue> decoded;
    const QString path = resolveFile(player);
    if (!path.isEmpty()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            QString error;
            decoded = audio::decodeWavCue(file.readAll(), &error);
        }
    }
    if (!decoded) {
        // Nothing is cached: the next request tries again.
        qCWarning(lcInteractionSound).noquote()
            << QStringLiteral("MAC-CHIME cue load failed key=%1").arg(InteractionSoundOutput::name(player));
        return nullptr;
    }
    m_cues.emplace(player, decoded);
    return decoded;
}

// Restarts the player's own cue if it is already sounding and leaves other slots alone. Silence
// has no cue, so it returns false, though the engine has been started by then.
bool ChimeEngine::play(Player player, bool looping, float volume)
{
    if (!start())
        return false;
    std::shared_ptr<const audio::PcmCue> sound = cue(player);
    if (!sound || !m_engine)
        return false;
    const int slot = int(player);
    m_engine->stopSlot(slot);
    std::uint64_t generation = 0;
    {
        // Recorded before scheduling, so a played-back notice that comes at once finds its entry.
        // If the cue had generation 4 and is now 5, a late notice for 4 changes nothing.
        std::lock_guard locker(m_lock);
        generation = ++m_generation;
        m_playing[std::size_t(slot)] = generation;
    }
    if (!m_engine->play(slot, std::move(sound), volume, looping, generation)) {
        std::lock_guard locker(m_lock);
        // Withdraws the entry only if it is still this request's own.
        if (m_playing[std::size_t(slot)] == generation)
            m_playing[std::size_t(slot)].reset();
        return false;
    }
    return true;
}

void ChimeEngine::stopCue(Player player)
{
    {
        // Cleared first, so isPlaying() turns false even when no engine exists.
        std::lock_guard locker(m_lock);
        m_playing[std::size_t(player)].reset();
    }
    // A cue missing from the cache was never scheduled since the last reset, so its slot needs no
    // stop.
    if (m_engine && m_cues.count(player))
        m_engine->stopSlot(int(player));
}

bool ChimeEngine::isPlaying(Player player)
{
    // Answers from the recorded entries, without asking the engine.
    std::lock_guard locker(m_lock);
    return m_playing[std::size_t(player)].has_value();
}
