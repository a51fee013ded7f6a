/*
 * Keeps small marker files on disk that tell a later run how far a voice round got. Marks for a
 * kept recording are hidden files in a given folder, named after the recording's stem, while notes
 * for a capture lie beside the capture file under its base name. Most carry their meaning in the
 * name alone and are empty; the delivered one also holds the bytes of the outcome, which
 * readOutcome gives back. Nothing is cached in memory, so the names built here are the only link
 * between writing, finding and removing a mark.
 */
#include "history/RoundMarks.h"

#include "audio/AudioRecorder.h"
#include "core/Text.h"

#include "platform/files/FileNames.h"
#include "platform/files/FileSystem.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace RoundMarks {
namespace {

// Compared with the trimmed verb in tagOf and put back by kindOfTag, so a translation survives the
// trip through a file name.
const QString kTranslationVerb = QStringLiteral("翻译");

const QString kDelivered = QStringLiteral("delivered");
// A line is a few hundred bytes; a long text some tens of kilobytes.
constexpr qint64 kLongestOutcome = 4 * 1024 * 1024;

// An empty file of ours alone; its name says what it needs to.
void touchFile(const QString &path)
{
    // Without O_TRUNC a file already there keeps its content, and a failure to open goes
    // unreported.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0)
        ::close(fd);
}

// A file of ours alone holding `bytes`, written and not synced: a kill after this keeps it whole
// (one write of a few bytes), and a note that a kill cut short reads as none.
bool writeNote(const QString &path, const QByteArray &bytes)
{
    // O_TRUNC empties an older note before the new bytes go in, so a failed write leaves neither.
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t result = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        // A signal that interrupts the write before any byte went out is no failure; the same rest
        // is tried again.
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0)
            break;
        written += result;
    }
    // Some file systems report a write error only at close, so its result counts too; a partial
    // note is removed rather than left to be read as an outcome.
    const bool whole = ::close(fd) == 0 && written == bytes.size();
    if (!whole)
        ::unlink(native.constData());
    return whole;
}

} // namespace

QString tagOf(const RoundKind &kind)
{
    if (kind.kind == InteractionKind::dictate)
        return QStringLiteral("dictate");
    if (kind.sourceVerb && Text::trimmed(*kind.sourceVerb) == kTranslationVerb)
        return QStringLiteral("translate");
    return QStringLiteral("ask");
}

const QStringList &tags()
{
    static const QStringList tags = { QStringLiteral("dictate"), QStringLiteral("ask"), QStringLiteral("translate") };
    return tags;
}

RoundKind kindOfTag(const QString &tag)
{
    // A tag other than these two, "dictate" included, leaves RoundKind at its defaults.
    RoundKind kind;
    if (tag == QStringLiteral("ask") || tag == QStringLiteral("translate"))
        kind.kind = InteractionKind::ask;
    if (tag == QStringLiteral("translate"))
        kind.sourceVerb = kTranslationVerb;
    return kind;
}

QString stem(const QString &name)
{
    // A dot in first place does not count as an extension: "a.b.opus" gives "a.b", but ".opus"
    // stays whole.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

QString withExtension(const QString &opusName, const char *extension)
{
    return stem(opusName) + QLatin1String(extension);
}

QString unsettledMarkName(const QString &name, const QString &tag)
{
    // "r1.opus" with "ask" gives ".r1.ask"; "r1.wav" gives the same mark, so it holds whichever
    // format the recording has.
    return QLatin1Char('.') + stem(name) + QLatin1Char('.') + tag;
}

void markUnsettled(const QString &folder, const QString &name, const RoundKind &kind)
{
    if (FileSystem::shared().createFolder(folder))
        touchFile(folder + QLatin1Char('/') + unsettledMarkName(name, tagOf(kind)));
}

void clearUnsettled(const QString &folder, const QString &name)
{
    if (!FileNames::isBareName(name))
        return;
    // The caller need not know the round's kind: each tag is tried, and the delivered mark apart,
    // since tags() does not list it.
    for (const QString &tag : tags())
        FileSystem::shared().remove(folder + QLatin1Char('/') + unsettledMarkName(name, tag));
    FileSystem::shared().remove(folder + QLatin1Char('/') + deliveredMarkName(name));
}

QString deliveredMarkName(const QString &name)
{
    return unsettledMarkName(name, kDelivered);
}

bool keepDelivered(const QString &folder, const QString &name, const QByteArray &line)
{
    return FileNames::isBareName(name) && FileSystem::shared().createFolder(folder)
        && writeNote(folder + QLatin1Char('/') + deliveredMarkName(name), line);
}

bool isKept(const QString &folder, const QString &name)
{
    if (!FileNames::isBareName(name))
        return false;
    // The recording may lie there under another extension than the one its line names.
    const FileSystem &files = FileSystem::shared();
    return files.exists(folder + QLatin1Char('/') + name)
        || files.exists(folder + QLatin1Char('/') + withExtension(name, ".wav"))
        || files.exists(folder + QLatin1Char('/') + withExtension(name, ".opus"));
}

QString captureNotePath(const QString &capturePath, const QString &note)
{
    const QFileInfo capture(capturePath);
    return capture.path() + QLatin1Char('/') + capture.completeBaseName() + QLatin1Char('.') + note;
}

const QStringList &captureNotes()
{
    // forgetCapture removes just what is listed here, so a new kind of note has to be added or it
    // stays behind.
    static const QStringList notes = { QStringLiteral("ask"), QStringLiteral("translate"), QStringLiteral("cancelled"),
        QStringLiteral("settled"), kDelivered };
    return notes;
}

void noteCapture(const QString &capturePath, const QString &note)
{
    touchFile(captureNotePath(capturePath, note));
}

bool noteDelivered(const QString &capturePath, const QByteArray &line)
{
    return writeNote(captureNotePath(capturePath, kDelivered), line);
}

std::optional<QByteArray> readOutcome(const QString &path)
{
    QFile file(path);
    // The size is checked first so that an oversized file is never read into memory; an empty file
    // gives empty bytes, not nullopt.
    if (file.size() > kLongestOutcome || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

void forgetCapture(const QString &capturePath)
{
    if (!AudioRecorder::isCaptureFileName(QFileInfo(capturePath).fileName()))
        return;
    for (const QString &note : captureNotes())
        FileSystem::shared().remove(captureNotePath(capturePath, note));
}

} // namespace RoundMarks
