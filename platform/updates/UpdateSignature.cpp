/*
 * Checks a file against an Ed25519 signature without copying it into a buffer. decodePublicKey()
 * turns the key's text into the raw bytes that verifyFile() expects. verifyFile() checks both
 * lengths, maps the file, builds the OpenSSL key and context, then verifies everything in one
 * call. Each step that fails sets its own error text and ends the check with false, so true is
 * reached only at the very end.
 */
#include "platform/updates/UpdateSignature.h"

#include <QFile>

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace UpdateSignature {
namespace {

constexpr int kKeyBytes = 32;
constexpr int kSignatureBytes = 64;

void setError(QString *error, const QString &what)
{
    if (error)
        *error = what;
}

// A read-only private mapping of a whole file; unmapped and closed on destruction.
class MappedFile {
public:
    // A constructor cannot return a failure, so each early return leaves m_ok false and the caller
    // must ask ok() before using the data.
    explicit MappedFile(const QString &path)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0)
            return;
        struct stat info {};
        if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode))
            return;
        m_size = size_t(info.st_size);
        // mmap rejects a length of zero, so an empty file counts as mapped with a null data
        // pointer and size 0.
        if (m_size == 0) {
            m_ok = true;
            return;
        }
        void *data = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, m_fd, 0);
        if (data == MAP_FAILED)
            return;
        // One front-to-back pass: let the kernel read ahead.
        ::madvise(data, m_size, MADV_SEQUENTIAL);
        m_data = static_cast<const unsigned char *>(data);
        m_ok = true;
    }
    // Also runs after a partly failed constructor: a null pointer or a negative descriptor marks
    // what was never acquired.
    ~MappedFile()
    {
        if (m_data)
            ::munmap(const_cast<unsigned char *>(m_data), m_size);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would unmap the same memory and close the same descriptor a second time.
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    [[nodiscard]] bool ok() const { return m_ok; }
    [[nodiscard]] const unsigned char *data() const { return m_data; }
    [[nodiscard]] size_t size() const { return m_size; }

private:
    int m_fd = -1;
    const unsigned char *m_data = nullptr;
    size_t m_size = 0;
    bool m_ok = false;
};

} // namespace

QByteArray decodePublicKey(const QString &base64)
{
    const auto decoded = QByteArray::fromBase64Encoding(base64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Decoding is strict, so a stray character inside the text fails it. The length is checked
    // too: 44 characters without padding decode to 33 bytes and give an empty result.
    if (!decoded || decoded.decoded.size() != kKeyBytes)
        return {};
    return decoded.decoded;
}

bool verifyFile(const QString &path, const QByteArray &signature, const QByteArray &publicKey, QString *error)
{
    // Lengths are checked before the raw pointers go to OpenSSL.
    if (publicKey.size() != kKeyBytes) {
        setError(error, QStringLiteral("no valid public key"));
        return false;
    }
    if (signature.size() != kSignatureBytes) {
        setError(error, QStringLiteral("the signature is not 64 bytes"));
        return false;
    }
    const MappedFile file(path);
    if (!file.ok()) {
        setError(error, QStringLiteral("cannot map the archive: ") + QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(publicKey.constData()),
                                    size_t(publicKey.size())),
        &EVP_PKEY_free);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The null tests come first because the init call uses both pointers. No digest is named, as
    // Ed25519 does its own hashing.
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        setError(error, QStringLiteral("the public key is not an Ed25519 key"));
        return false;
    }
    // Ed25519 signs the message itself, so the check is one call over the whole mapping.
    static const unsigned char empty = 0;
    // An empty file has no mapping, so a valid address stands in for its null pointer, with length
    // 0.
    const int result = EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                                        size_t(signature.size()), file.data() ? file.data() : &empty, file.size());
    // OpenSSL returns 1 for a match, 0 for a mismatch and other values for errors, so anything but
    // 1 is refused.
    if (result != 1) {
        setError(error, QStringLiteral("the archive's signature does not match"));
        return false;
    }
    return true;
}

} // namespace UpdateSignature
