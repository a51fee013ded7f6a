// Updates: the archive's Ed25519 signature is checked over the memory-mapped file, never a copy
// in memory (a 150 MB archive well under 1.5 s), and the verified archive unpacks into its
// version folder at disk speed (150 MB well under 3 s). The fixtures are made without writing
// their bulk: the signed file is sparse, and the archive stores one sparse file's holes, so the
// one pass of the test command stays quick.
#include "updates/UpdateArchive.h"

#include "platform/updates/UpdateSignature.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <benchmark/benchmark.h>

#include <memory>

#include <zip.h>

namespace {

constexpr qint64 kArchiveBytes = 150LL << 20;

// A file of `bytes` whose first and last pages hold data and the rest is a hole.
bool makeSparseFile(const QString &path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray page(4096, 'v');
    file.write(page);
    if (!file.resize(bytes) || !file.seek(bytes - page.size()))
        return false;
    return file.write(page) == page.size();
}

struct SigningKey {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, &EVP_PKEY_free};
    SigningKey()
    {
        EVP_PKEY *made = nullptr;
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                              &EVP_PKEY_CTX_free);
        if (context && EVP_PKEY_keygen_init(context.get()) == 1 && EVP_PKEY_keygen(context.get(), &made) == 1)
            key.reset(made);
    }
    QByteArray publicKey() const
    {
        QByteArray raw(32, '\0');
        size_t size = size_t(raw.size());
        EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char *>(raw.data()), &size);
        return raw;
    }
    QByteArray sign(const QString &path) const
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const qint64 size = file.size();
        uchar *data = file.map(0, size);
        QByteArray signature(64, '\0');
        size_t length = size_t(signature.size());
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        if (!data || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1
            || EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &length, data, size_t(size)) != 1)
            return {};
        return signature;
    }
};

void BM_Updates_Verify150MB(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString archive = folder.filePath(QStringLiteral("velor.zip"));
    const SigningKey key;
    if (!makeSparseFile(archive, kArchiveBytes) || !key.key) {
        state.SkipWithError("no fixture");
        return;
    }
    const QByteArray signature = key.sign(archive);
    const QByteArray publicKey = key.publicKey();
    for (auto _ : state) {
        if (!UpdateSignature::verifyFile(archive, signature, publicKey)) {
            state.SkipWithError("the signature did not verify");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kArchiveBytes);
}
BENCHMARK(BM_Updates_Verify150MB)->Unit(benchmark::kMillisecond);

void BM_Updates_Unpack150MB(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString payload = folder.filePath(QStringLiteral("payload"));
    const QString launcher = folder.filePath(QStringLiteral("launcher"));
    const QString archive = folder.filePath(QStringLiteral("velor.zip"));
    QFile script(launcher);
    bool ok = makeSparseFile(payload, kArchiveBytes) && script.open(QIODevice::WriteOnly) && script.write("#!/bin/sh\n") > 0;
    script.close();
    // The program's file as updates carry it: stored, with its executable bits.
    int error = 0;
    zip_t *zip = ok ? zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error) : nullptr;
    const auto add = [&](const char *name, const QString &path, zip_uint32_t mode) {
        zip_source_t *source = zip_source_file(zip, QFile::encodeName(path).constData(), 0, -1);
        const zip_int64_t index = source ? zip_file_add(zip, name, source, ZIP_FL_ENC_UTF_8) : -1;
        return index >= 0 && zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_STORE, 0) == 0
            && zip_file_set_external_attributes(zip, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, mode << 16) == 0;
    };
    ok = zip && add("bin/velor", launcher, 0100755) && add("lib/velor/payload", payload, 0100644) && zip_close(zip) == 0;
    if (!ok) {
        if (zip)
            zip_discard(zip);
        state.SkipWithError("no fixture");
        return;
    }
    const QString versions = folder.filePath(QStringLiteral("versions"));
    QDir().mkpath(versions);
    for (auto _ : state) {
        const QString destination = versions + QStringLiteral("/42");
        UpdateArchive::unpack(archive, destination, QStringLiteral("bin/velor"));
        state.PauseTiming();
        QDir(destination).removeRecursively();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kArchiveBytes);
}
BENCHMARK(BM_Updates_Unpack150MB)->Unit(benchmark::kMillisecond);

} // namespace
