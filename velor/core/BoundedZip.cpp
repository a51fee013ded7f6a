/*
 * Opens a zip through libzip, checks the entry count and each name before handing out an object,
 * and inflates entries in 16 KiB chunks under a byte budget. read() and extract() ask
 * allowedBytes() for that budget first and add to m_totalRead only on success, so a failed entry
 * uses up nothing of the shared total. An index is a position in m_names, filled in libzip's own
 * order, so one number serves both.
 */
#include "core/BoundedZip.h"

#include "app/L10n.h"

#include <QFile>

#include <zip.h>

#include <algorithm>

#include <sys/stat.h>

namespace {

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QString describeOpenError(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // The text belongs to the error object and goes away with zip_error_fini(), so it is copied
    // first.
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

} // namespace

bool BoundedZip::isSafeName(const QString &name)
{
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
        return false;
    // A drive letter ("C:...") is absolute on the system that wrote the archive.
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter())
        return false;
    // Backslashes count as separators too: "a\..\b" splits into a, .. and b and is refused, while
    // "a..b" stays one part and passes.
    const QStringList parts = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    return std::none_of(parts.begin(), parts.end(), [](const QString &part) { return part == QLatin1String(".."); });
}

std::unique_ptr<BoundedZip> BoundedZip::open(const QString &path, Limits limits, QString *error)
{
    int code = 0;
    zip *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!archive) {
        setError(error, describeOpenError(code));
        return nullptr;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    // A default Limits has maxEntries 0, so an archive with even one entry is refused here.
    if (count < 0 || count > limits.maxEntries) {
        zip_discard(archive);
        setError(error, L10n::format(QStringLiteral("压缩包的条目超过 {0} 个"), {limits.maxEntries}));
        return nullptr;
    }
    QStringList names;
    names.reserve(qsizetype(count));
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *name = zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        const QString text = name ? QString::fromUtf8(name) : QString();
        if (!name || !isSafeName(text)) {
            zip_discard(archive);
            setError(error, L10n::format(QStringLiteral("压缩包中有不安全的路径: {0}"), {text}));
            return nullptr;
        }
        names.append(text);
    }
    return std::unique_ptr<BoundedZip>(new BoundedZip(archive, limits, std::move(names)));
}

BoundedZip::BoundedZip(zip *archive, Limits limits, QStringList names)
    : m_archive(archive), m_limits(limits), m_names(std::move(names))
{
}

BoundedZip::~BoundedZip()
{
    // Frees the handle, owned since construction, without writing anything back to the archive.
    zip_discard(m_archive);
}

std::optional<QByteArray> BoundedZip::read(qsizetype index, QString *error)
{
    if (index < 0 || index >= m_names.size()) {
        setError(error, describeOpenError(ZIP_ER_INVAL));
        return std::nullopt;
    }
    const qint64 allowed = allowedBytes(index);
    const auto tooLarge = [&] {
        setError(error, L10n::format(QStringLiteral("压缩包中的文件「{0}」解压后超过上限"), {m_names.at(index)}));
        return std::nullopt;
    };
    zip_stat_t stat;
    zip_stat_init(&stat);
    // Refuses early on the declared size, before anything is inflated; an absent or understated
    // size passes and is left to the loop below. Clamping to 0 keeps a negative allowance from
    // becoming a huge unsigned number.
    if (zip_stat_index(m_archive, zip_uint64_t(index), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)
        && stat.size > zip_uint64_t(std::max<qint64>(allowed, 0)))
        return tooLarge();
    zip_file_t *file = zip_fopen_index(m_archive, zip_uint64_t(index), 0);
    if (!file) {
        setError(error, QString::fromUtf8(zip_strerror(m_archive)));
        return std::nullopt;
    }
    // The header's size is not trusted: reading stops one byte past the limit.
    QByteArray data;
    constexpr qint64 kChunk = 16384;
    char buffer[kChunk];
    for (;;) {
        const zip_int64_t got = zip_fread(file, buffer, kChunk);
        if (got < 0) {
            setError(error, QString::fromUtf8(zip_file_strerror(file)));
            zip_fclose(file);
            return std::nullopt;
        }
        // Reading on to the end is what lets libzip compare the CRC; a mismatch arrives as a
        // negative result instead of this 0.
        if (got == 0)
            break;
        // Tested before appending, so `data` never outgrows the allowance: with 20000 allowed, a
        // first chunk of 16384 is kept and a second full one would make 32768, so the read fails.
        if (data.size() + got > allowed) {
            zip_fclose(file);
            return tooLarge();
        }
        data.append(buffer, qsizetype(got));
    }
    zip_fclose(file);
    m_totalRead += data.size();
    return data;
}

std::optional<qsizetype> BoundedZip::indexOf(const QString &name) const
{
    const qsizetype index = m_names.indexOf(name);
    if (index < 0)
        return std::nullopt;
    return index;
}

// Takes the smallest of the entry limit, what is left of the total and, when set, the ratio limit.
// With a ratio of 100, an entry of 1000 compressed bytes counts as 4096 and may inflate to 409600,
// unless another limit is lower.
qint64 BoundedZip::allowedBytes(qsizetype index) const
{
    qint64 allowed = std::min(m_limits.maxEntryBytes, m_limits.maxTotalBytes - m_totalRead);
    if (m_limits.maxCompressionRatio > 0) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        // The compressed size is what is really read from the archive, so it bounds the output.
        const qint64 compressed = zip_stat_index(m_archive, zip_uint64_t(index), 0, &stat) == 0 && (stat.valid & ZIP_STAT_COMP_SIZE)
            ? qint64(std::min<zip_uint64_t>(stat.comp_size, zip_uint64_t(1) << 40))
            : 0;
        // The 4096 floor also covers an unknown compressed size, which reads as 0. The cap of 2^40
        // above keeps this product within qint64 for ratios below 2^23.
        allowed = std::min(allowed, m_limits.maxCompressionRatio * std::max<qint64>(compressed, 4096));
    }
    return allowed;
}

std::optional<uint> BoundedZip::unixMode(qsizetype index) const
{
    if (index < 0 || index >= m_names.size())
        return std::nullopt;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(m_archive, zip_uint64_t(index), 0, &system, &attributes) != 0)
        return std::nullopt;
    // Unix archivers keep the file mode in the upper 16 bits: 0xA1FF0000 gives 0xA1FF, a symbolic
    // link with permissions 0777.
    const zip_uint32_t mode = attributes >> 16;
    // A zero file type means none was recorded; the whole mode then counts as unknown, permission
    // bits included.
    if (system != ZIP_OPSYS_UNIX || (mode & S_IFMT) == 0)
        return std::nullopt;
    return uint(mode);
}

bool BoundedZip::isSymbolicLink(qsizetype index) const
{
    const auto mode = unixMode(index);
    return mode && S_ISLNK(*mode);
}

std::optional<uint> BoundedZip::unixPermissions(qsizetype index) const
{
    const auto mode = unixMode(index);
    if (!mode)
        return std::nullopt;
    // Drops the setuid, setgid and sticky bits along with the file type: 0104755 becomes 0755.
    return *mode & 0777u;
}

bool BoundedZip::isRegularFile(qsizetype index) const
{
    if (index < 0 || index >= m_names.size())
        return false;
    if (const auto mode = unixMode(index))
        return S_ISREG(*mode);
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(m_archive, zip_uint64_t(index), 0, &system, &attributes) != 0)
        return false;
    constexpr zip_uint32_t kDosDirectory = 0x10;
    return !m_names.at(index).endsWith(QLatin1Char('/')) && (attributes & kDosDirectory) == 0;
}

bool BoundedZip::extract(qsizetype index, const QString &path, QString *error)
{
    if (index < 0 || index >= m_names.size()) {
        setError(error, describeOpenError(ZIP_ER_INVAL));
        return false;
    }
    const qint64 allowed = allowedBytes(index);
    QFile out(path);
    // NewOnly fails when the path already exists, and that return comes before `fail` can remove
    // anything, so an existing file is left alone.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        setError(error, out.errorString());
        return false;
    }
    const auto fail = [&](const QString &text) {
        setError(error, text);
        out.close();
        out.remove();
        return false;
    };
    zip_file_t *file = zip_fopen_index(m_archive, zip_uint64_t(index), 0);
    if (!file)
        return fail(QString::fromUtf8(zip_strerror(m_archive)));
    constexpr qint64 kChunk = 16384;
    char buffer[kChunk];
    qint64 written = 0;
    for (;;) {
        const zip_int64_t got = zip_fread(file, buffer, kChunk);
        if (got < 0) {
            // Copied before zip_fclose(), which frees the handle that owns the text.
            const QString text = QString::fromUtf8(zip_file_strerror(file));
            zip_fclose(file);
            return fail(text);
        }
        if (got == 0)
            break;
        if (written + got > allowed) {
            zip_fclose(file);
            return fail(L10n::format(QStringLiteral("压缩包中的文件「{0}」解压后超过上限"), {m_names.at(index)}));
        }
        if (out.write(buffer, got) != got) {
            zip_fclose(file);
            return fail(out.errorString());
        }
        written += got;
    }
    zip_fclose(file);
    // QFile buffers its writes, so a full disk may show only here; flushing before the close lets
    // that still be reported and the partial file removed.
    if (!out.flush())
        return fail(out.errorString());
    out.close();
    m_totalRead += written;
    return true;
}
