/*
 * Keeps the font named by the state file registered and hands it out under one lock. Requests for
 * the font or its digest first run refreshLocked(), which compares the state file's stamp with the
 * last one seen and, on a change, reads the file and swaps the registered font if needed. An
 * outcome, good or bad, stands until the stamp changes again.
 */
#include "answer/CardFontRuntime.h"

#include "platform/time/Clock.h"

#include <QDir>
#include <QFileInfo>

CardFontRuntime::CardFontRuntime(std::optional<QString> directory, std::shared_ptr<CardFontRegistering> registrar,
                                 std::function<double()> uptime)
    : m_directory(std::move(directory)), m_registrar(std::move(registrar)), m_uptime(std::move(uptime))
{
}

CardFontRuntime &CardFontRuntime::shared()
{
    static CardFontRuntime runtime(CardFontFiles::defaultDirectory(), std::make_shared<CardFontRegistrar>(),
                                   [] { return Clock::shared().uptimeSeconds(); });
    return runtime;
}

std::optional<QFont> CardFontRuntime::font(double pointSize)
{
    const QMutexLocker locker(&m_lock);
    if (!refreshLocked() || !m_loaded)
        return std::nullopt;
    return m_registrar->font(m_loaded->postScriptName, pointSize);
}

std::optional<QString> CardFontRuntime::currentSHA256()
{
    const QMutexLocker locker(&m_lock);
    if (!refreshLocked() || !m_loaded)
        return std::nullopt;
    return m_loaded->sha256;
}

std::optional<double> CardFontRuntime::failedAt()
{
    // Reports the last look without starting a new one; the value comes from m_uptime, not from
    // the seconds since 1970 used in the state file.
    const QMutexLocker locker(&m_lock);
    return m_failedAt;
}

void CardFontRuntime::unloadLocked()
{
    if (!m_loaded)
        return;
    m_registrar->unregisterFont(m_loaded->file);
    m_loaded.reset();
}

bool CardFontRuntime::refreshLocked()
{
    if (!m_directory)
        return false;
    const QString statePath = QDir(*m_directory).filePath(CardFontFiles::kStateFileName.toString());
    const CardFontFileStamp stamp = CardFontFileStamp::of(statePath);
    if (m_looked && m_seen == stamp)
        return m_loaded.has_value();

    m_looked = true;
    // The stamp was taken before reading: if the file is replaced in between, the next call sees a
    // different stamp and reads again.
    m_seen = stamp;
    m_failedAt.reset();
    const CardFontState state = CardFontState::read(statePath);
    // No font recorded means the default font, not a failure, so m_failedAt stays empty.
    if (!state.current) {
        unloadLocked();
        return false;
    }
    const CardFontState::Current &current = *state.current;
    const std::optional<QString> stem = cardFontFileStem(current.fileName);
    if (!stem || *stem != current.sha256.toLower()) {
        unloadLocked();
        m_failedAt = m_uptime();
        return false;
    }
    const QString file = QDir(*m_directory).filePath(current.fileName);
    // A rewrite that only touches other fields, such as settledAt, keeps the font registered.
    if (m_loaded && m_loaded->file == file && m_loaded->sha256 == current.sha256)
        return true;
    unloadLocked();
    if (!QFileInfo::exists(file)) {
        m_failedAt = m_uptime();
        return false;
    }
    const std::optional<QString> name = m_registrar->registerFont(file);
    if (!name || *name != current.postScriptName) {
        m_failedAt = m_uptime();
        return false;
    }
    // Registration alone does not prove the name resolves, so one font is built as a trial before
    // it counts as loaded.
    const std::optional<QFont> probe = m_registrar->font(*name, 12);
    if (!probe) {
        m_failedAt = m_uptime();
        return false;
    }
    m_loaded = Loaded{current.sha256, file, *name, *probe};
    return true;
}
