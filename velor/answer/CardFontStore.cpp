/*
 * Each check rereads the state file, asks the fetcher which font is designated and compares its
 * digest with the current font and the last failure before it downloads anything. A new font
 * passes size, digest and type checks on a background thread, is renamed to its digest plus
 * extension, and becomes current once the registrar accepts it; if it is refused, the old font is
 * registered again. m_current holds the font in use and m_state the record written to disk.
 */
#include "answer/CardFontStore.h"

#include "core/Background.h"
#include "core/BundleInfo.h"
#include "core/FileDigest.h"
#include "core/VelorError.h"
#include "network/FileDownload.h"
#include "network/SharedURLSession.h"
#include "platform/files/AtomicFile.h"
#include "platform/time/Clock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>

// The threshold is warning, so the qCInfo lines written through shared() show only when logging
// rules enable this category's info level.
Q_LOGGING_CATEGORY(lcCardFont, "ai.velor.mac.card-font", QtWarningMsg)

namespace {

const QString kTag = QStringLiteral("CARD-FONT: ");

QString describe(const std::exception &error)
{
    if (const auto *velor = dynamic_cast<const VelorError *>(&error))
        return velor->message();
    return QString::fromUtf8(error.what());
}

QString digestPrefix(const RemoteCardFont &font) { return font.sha256.toLower().left(8); }

// What the verification off the GUI thread found.
struct Verified {
    std::optional<QString> extension; // none: refuse the download
    bool destinationMatches = false;  // the file already at the destination is this font
};

// Size, digest and file type of `path` against `font`.
std::optional<QString> verifyFile(const QString &path, const RemoteCardFont &font)
{
    const QFileInfo info(path);
    // -1 stands for a missing file, so it is refused below like a wrong size.
    const qint64 size = info.exists() ? info.size() : -1;
    if (size != font.bytes)
        return std::nullopt;
    QString digest;
    try {
        digest = FileDigest::sha256Hex(path);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    // The empty test matters when font.sha256 is empty too: without it two empty strings would
    // compare equal and pass.
    if (digest.isEmpty() || digest.toLower() != font.sha256.toLower())
        return std::nullopt;
    const std::optional<QByteArray> head = readFileHead(path);
    return head ? cardFontFileExtension(*head) : std::nullopt;
}

// Runs off the GUI thread, so it works on its arguments and the disk and never touches the store.
// The download comes first because its extension is part of the destination name; a file already
// there counts only if it passes the same checks with the same extension.
Verified verifyDownload(const QString &download, const RemoteCardFont &font, const QString &directory)
{
    Verified verified;
    verified.extension = verifyFile(download, font);
    if (verified.extension) {
        const QString destination = QDir(directory).filePath(font.sha256.toLower() + QLatin1Char('.') + *verified.extension);
        verified.destinationMatches = QFileInfo::exists(destination) && verifyFile(destination, font) == verified.extension;
    }
    return verified;
}

} // namespace

CardFontStore::CardFontStore(Parts parts)
    : m_directory(std::move(parts.directory)), m_fetcher(std::move(parts.fetcher)), m_registrar(std::move(parts.registrar)),
      m_log(std::move(parts.log)), m_installStamp(std::move(parts.installStamp))
{
    if (parts.cleansDirectory)
        restore();
}

CardFontStore &CardFontStore::shared()
{
    static CardFontStore *store = [] {
        Parts parts;
        if (const std::optional<QString> directory = CardFontFiles::defaultDirectory())
            parts.directory = CardFontFiles::prepareDirectory(*directory);
        parts.fetcher = std::make_shared<ApiCardFontFetcher>(SharedURLSession::shared(), FileDownload::session());
        parts.registrar = std::make_shared<CardFontRegistrar>();
        parts.log = [](const QString &message) { qCInfo(lcCardFont).noquote() << message; };
        parts.installStamp = currentInstallStamp();
        parts.cleansDirectory = true;
        return new CardFontStore(std::move(parts));
    }();
    return *store;
}

// Build 412 with an executable modified at second 1700000000 gives "412|1700000000"; with neither
// known it is "?|0". An executable with a new modification time changes the stamp even under the
// same build number, and run() then forgets a recorded failure.
QString CardFontStore::currentInstallStamp()
{
    const std::optional<QString> build = BundleInfo::buildVersion();
    qint64 seconds = 0;
    const QFileInfo executable(QCoreApplication::applicationFilePath());
    if (executable.exists())
        seconds = executable.lastModified().toSecsSinceEpoch();
    return (build ? *build : QStringLiteral("?")) + QLatin1Char('|') + QString::number(seconds);
}

double CardFontStore::now() { return Clock::shared().nowSecondsSince1970(); }

// Dereferences m_directory, so it may be called only when a directory is set.
QString CardFontStore::pathOf(const QString &name) const { return QDir(*m_directory).filePath(name); }

std::optional<CardFontState::Current> CardFontStore::checked(const std::optional<CardFontState::Current> &current)
{
    // The file is damaged or foreign when its name is not a bare font name of its digest:
    // never act on a path taken from it.
    if (!current)
        return std::nullopt;
    const std::optional<QString> stem = cardFontFileStem(current->fileName);
    if (!stem || *stem != current->sha256.toLower())
        return std::nullopt;
    return current;
}

// Leaves at most one font file in the folder: sorts the candidates, tries to register the first
// and removes the rest. A refused first candidate is removed as well and no other is tried, so
// m_current stays none until a later check installs a font.
void CardFontStore::restore()
{
    if (!m_directory)
        return;
    const QString statePath = pathOf(CardFontFiles::kStateFileName.toString());
    m_state = CardFontState::read(statePath);
    const CardFontState read = m_state;
    const std::optional<CardFontState::Current> recorded = checked(m_state.current);

    struct Candidate {
        QString name;
        QString digest;
        QDateTime modified;
    };
    QList<Candidate> candidates;
    const QFileInfoList entries =
        QDir(*m_directory).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (name == CardFontFiles::kStateFileName)
            continue;
        const std::optional<QString> stem = cardFontFileStem(name);
        if (!stem) {
            QFile::remove(entry.filePath());
            continue;
        }
        const QDateTime modified = entry.lastModified();
        candidates.append({name, *stem, modified.isValid() ? modified : QDateTime::fromMSecsSinceEpoch(0)});
    }
    m_current.reset();
    // The recorded font wins, then the newest file, then the greater digest, so equal times still
    // give a fixed order.
    std::sort(candidates.begin(), candidates.end(), [&](const Candidate &a, const Candidate &b) {
        const bool aRecorded = recorded && a.name == recorded->fileName;
        const bool bRecorded = recorded && b.name == recorded->fileName;
        if (aRecorded != bRecorded)
            return aRecorded;
        if (a.modified != b.modified)
            return a.modified > b.modified;
        return a.digest > b.digest;
    });
    for (int i = 0; i < candidates.size(); ++i) {
        const Candidate &candidate = candidates[i];
        if (i == 0) {
            if (const std::optional<QString> name = m_registrar->registerFont(pathOf(candidate.name))) {
                m_current = CardFontState::Current{candidate.digest, candidate.name, *name};
                continue;
            }
        }
        QFile::remove(pathOf(candidate.name));
    }
    m_state.current = m_current;
    if (m_state != read)
        saveOrLog();
}

// Registers nothing: m_current here means recorded in the file and present on disk. A record whose
// file is gone counts as no font, so the next check can download it again.
void CardFontStore::reloadState()
{
    if (!m_directory)
        return;
    m_state = CardFontState::read(pathOf(CardFontFiles::kStateFileName.toString()));
    const std::optional<CardFontState::Current> current = checked(m_state.current);
    m_current = current && QFileInfo::exists(pathOf(current->fileName)) ? current : std::nullopt;
}

bool CardFontStore::saveState()
{
    if (!m_directory)
        return false;
    return AtomicFile::write(pathOf(CardFontFiles::kStateFileName.toString()), m_state.encode());
}

void CardFontStore::saveOrLog()
{
    if (!saveState())
        m_log(kTag + QStringLiteral("状态写不进 App Group")); // l10n-ignore
}

QCoro::Task<> CardFontStore::refresh(QUrl baseURL)
{
    if (!m_directory)
        co_return;
    // A running check may hold changes in m_state that are not saved yet, such as a forgotten
    // failure, and rereading the file would lose them.
    if (!m_running.isRunning())
        reloadState();
    const double t = now();
    const std::optional<double> settled = m_state.settledAt;
    // A check settled at 1000 blocks until 1300: at 1299 nothing happens, at 1300 sync() runs. A
    // settledAt later than now, after the clock was set back, does not block, otherwise the wait
    // could be far longer than 300 s.
    if (!settled || *settled > t || t - *settled >= kThrottleSeconds)
        co_await sync(baseURL);
}

QCoro::Task<> CardFontStore::sync(QUrl baseURL)
{
    if (!m_directory)
        co_return;
    co_await m_running.run([this, baseURL] { return run(baseURL); });
}

QCoro::Task<> CardFontStore::run(QUrl baseURL)
{
    if (!m_directory)
        co_return;
    reloadState();
    std::optional<RemoteCardFont> font;
    try {
        font = co_await m_fetcher->fetchFont(baseURL);
    } catch (const std::exception &error) {
        m_log(kTag + QStringLiteral("问接口失败,保持现状:") + describe(error)); // l10n-ignore
        // settledAt stays as it was, so a failed request does not start a new 300 s pause.
        co_return;
    }
    if (m_state.failure && m_state.failure->installStamp != m_installStamp)
        m_state.failure.reset();
    const double t = now();
    if (!font) {
        if (m_current) {
            // Must precede the reset: the name passed is a reference into m_current.
            deleteFontFile(m_current->fileName);
            m_current.reset();
            m_state.current.reset();
            m_state.failure.reset();
            m_state.settledAt = now();
            saveOrLog();
            m_log(kTag + QStringLiteral("后台恢复默认字体,本地那份已删")); // l10n-ignore
        } else {
            m_state.failure.reset();
            m_state.settledAt = now();
            saveOrLog();
        }
        co_return;
    }
    const QString digest = font->sha256.toLower();
    if (m_current && m_current->sha256.toLower() == digest) {
        m_state.settledAt = now();
        saveOrLog();
        co_return;
    }
    // A digest that failed at 1000000 is skipped until 1086400, even when sync() is called
    // directly. A failure dated after now does not count, so a clock set back cannot prolong the
    // skip.
    if (m_state.failure && m_state.failure->sha256.toLower() == digest && t >= m_state.failure->at
        && t - m_state.failure->at < kFailureMemorySeconds) {
        m_state.settledAt = now();
        saveOrLog();
        co_return;
    }
    co_await install(*font);
}

// Separates two kinds of failure. When the transfer or the rename fails, settledAt is cleared and
// refresh() may try again at once; when the font itself fails, recordFailure() blocks its digest
// for a day.
QCoro::Task<> CardFontStore::install(RemoteCardFont font)
{
    const QString directory = *m_directory;
    QString download;
    try {
        download = co_await m_fetcher->download(font.url, directory, font.bytes);
    } catch (const FileDownload::Error &error) {
        // tooLarge alone goes on past the catch: download stays empty, verification is skipped and
        // the font is recorded as failed.
        if (error.kind() != FileDownload::Error::Kind::tooLarge) {
            m_state.settledAt.reset();
            saveOrLog();
            m_log(kTag + QStringLiteral("没下下来(下次再试):") + describe(error)); // l10n-ignore
            co_return;
        }
        // More bytes than announced: the size is wrong, whatever else arrives.
    } catch (const std::exception &error) {
        m_state.settledAt.reset();
        saveOrLog();
        m_log(kTag + QStringLiteral("没下下来(下次再试):") + describe(error)); // l10n-ignore
        co_return;
    }

    Verified verified;
    if (!download.isEmpty()) {
        verified = co_await Background::run([download, font, directory] { return verifyDownload(download, font, directory); })
                       .value();
    }
    if (!verified.extension) {
        if (!download.isEmpty())
            QFile::remove(download);
        recordFailure(font);
        m_log(kTag + QStringLiteral("校验不过或不是 TTF / OTF,丢弃 ") + digestPrefix(font)); // l10n-ignore
        co_return;
    }

    const QString fileName = font.sha256.toLower() + QLatin1Char('.') + *verified.extension;
    const QString destination = pathOf(fileName);
    if (verified.destinationMatches) {
        QFile::remove(download);
    } else if (::rename(QFile::encodeName(download).constData(), QFile::encodeName(destination).constData()) != 0) {
        // A file already there that is not this font (a torn copy) is replaced by the rename.
        QFile::remove(download);
        m_state.settledAt.reset();
        saveOrLog();
        co_return;
    }

    const std::optional<CardFontState::Current> old = m_current;
    const bool replacesOld = old && old->fileName != fileName;
    // The old file stays on disk until the new font is accepted, so it can be registered again if
    // that fails.
    if (replacesOld)
        m_registrar->unregisterFont(pathOf(old->fileName));

    if (const std::optional<QString> name = m_registrar->registerFont(destination)) {
        m_current = CardFontState::Current{font.sha256.toLower(), fileName, *name};
        m_state.current = m_current;
        m_state.failure.reset();
        m_state.settledAt = now();
        saveOrLog();
        // Deleted after the state is saved, so readers following the state file are already
        // pointed at the new font.
        if (replacesOld)
            QFile::remove(pathOf(old->fileName));
        m_log(kTag + QStringLiteral("已启用 ") + digestPrefix(font) + QLatin1Char('(') + QString::number(font.bytes) // l10n-ignore
              + QStringLiteral(" 字节)")); // l10n-ignore
        co_return;
    }

    // The refusal's own note: re-registering the old font below replaces the registrar's.
    const std::optional<QString> note = m_registrar->lastNote();
    QFile::remove(destination);
    // Puts the old font back. If the registrar now refuses that one too, its file goes and the
    // store is left with no font; recordFailure() below saves either outcome.
    if (replacesOld) {
        if (const std::optional<QString> name = m_registrar->registerFont(pathOf(old->fileName))) {
            m_current = CardFontState::Current{old->sha256, old->fileName, *name};
            m_state.current = m_current;
        } else {
            QFile::remove(pathOf(old->fileName));
            m_current.reset();
            m_state.current.reset();
        }
    }
    recordFailure(font);
    m_log(kTag + QStringLiteral("系统不认这款字体,丢弃 ") + digestPrefix(font) + QLatin1Char(':') // l10n-ignore
          + (note ? *note : QStringLiteral("-")));
}

// Also sets settledAt, so refresh() pauses for 300 s as after a success.
void CardFontStore::recordFailure(const RemoteCardFont &font)
{
    m_state.failure = CardFontFailure{font.sha256.toLower(), now(), m_installStamp};
    m_state.settledAt = now();
    if (m_directory)
        saveOrLog();
}

void CardFontStore::deleteFontFile(const QString &name)
{
    const QString path = pathOf(name);
    m_registrar->unregisterFont(path);
    QFile::remove(path);
}
