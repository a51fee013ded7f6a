#include "speech/VoiceFocusPack.h"

#include "core/Background.h"
#include "core/BoundedZip.h"
#include "core/BundleInfo.h"
#include "core/FileDigest.h"
#include "core/StagingFolder.h"
#include "core/Json.h"
#include "network/FileDownload.h"

#include "platform/files/PrivateTemp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace {

const QString kReady = QStringLiteral("ready");
const QString kManifest = QStringLiteral("manifest.json");
const QString kArchiveFolder = QStringLiteral("VoiceFocusModels/");

// Far above any real pack, far below what would fill a disk by surprise.
constexpr BoundedZip::Limits kLimits{4096, qint64(1) << 30, qint64(4) << 30};

bool isLowerHex(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() != 64)
        return false;
    for (const char c : bytes) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// Steps 5 to 10 of an install, on the background pool: the download at `downloaded` already
// passed its digest.
void unpack(const QString &downloaded, const QString &destination, const CancelToken &cancel)
{
    StagingFolder folder(destination);
    const QString &staging = folder.path();
    if (!folder.isValid() || !QDir().mkpath(staging + QStringLiteral("/models")))
        throw std::system_error(errno ? errno : EIO, std::generic_category(), "cannot create the staging folder");
    QString error;
    const std::unique_ptr<BoundedZip> archive = BoundedZip::open(downloaded, kLimits, &error);
    if (!archive)
        throw std::runtime_error(error.toStdString());
    for (const QString &path : VoiceFocusPack::requiredFiles()) {
        cancel.throwIfCancelled();
        const std::optional<qsizetype> index = archive->indexOf(kArchiveFolder + path);
        if (!index || !archive->isRegularFile(*index))
            throw VoiceFocusPack::Failure();
        if (!archive->extract(*index, staging + QLatin1Char('/') + path, &error))
            throw std::runtime_error(error.toStdString());
    }
    if (const std::optional<qsizetype> manifest = archive->indexOf(kArchiveFolder + kManifest);
        manifest && archive->isRegularFile(*manifest)) {
        if (!archive->extract(*manifest, staging + QLatin1Char('/') + kManifest, &error))
            throw std::runtime_error(error.toStdString());
    }
    QFile ready(staging + QLatin1Char('/') + kReady);
    if (!ready.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw std::runtime_error(ready.errorString().toStdString());
    ready.close();
    if (!folder.publish()) {
        const int cause = errno;
        if (QFileInfo::exists(destination + QLatin1Char('/') + kReady))
            return; // another install of the same pack published first
        throw std::system_error(cause, std::generic_category(), "cannot publish the model pack");
    }
}

} // namespace

namespace VoiceFocusPack {

std::optional<Source> source(const std::optional<QString> &urlText, const std::optional<QString> &sha256)
{
    if (!urlText || !sha256)
        return std::nullopt;
    const QUrl url(*urlText, QUrl::StrictMode);
    // QUrl lowers the scheme it parses, so "exactly https" is checked on the text itself.
    if (!url.isValid() || url.isRelative() || !urlText->startsWith(QLatin1String("https:")) || url.scheme() != QLatin1String("https")
        || !url.userInfo().isEmpty())
        return std::nullopt;
    const QString digest = sha256->toLower();
    if (!isLowerHex(digest))
        return std::nullopt;
    return Source{url, digest};
}

std::optional<Source> bundleSource()
{
    return source(BundleInfo::value(QString::fromLatin1(BundleInfo::kVoiceFocusPackURL)),
                  BundleInfo::value(QString::fromLatin1(BundleInfo::kVoiceFocusPackSHA256)));
}

const QStringList &requiredFiles()
{
    static const QStringList files = [] {
        QStringList names{QStringLiteral("register"), QStringLiteral("verify"), QStringLiteral("overlap")};
        const auto numbered = [&](const char *stem, int count) {
            for (int i = 0; i < count; ++i)
                names.append(QString::fromLatin1(stem) + QString::number(i));
        };
        numbered("bn", 32);
        numbered("mask", 32);
        numbered("band_rnn", 6);
        numbered("band_comm", 6);
        QStringList list{QStringLiteral("mel.f32"), QStringLiteral("width.i32"), QStringLiteral("overlap-LICENSE")};
        for (const QString &name : names)
            list.append(QStringLiteral("models/") + name + QStringLiteral(".onnx"));
        return list;
    }();
    return files;
}

QCoro::Task<> install(QUrl url, QString sha256, QString destination, CancelToken cancel, QNetworkAccessManager *manager)
{
    if (QFileInfo::exists(destination + QLatin1Char('/') + kReady))
        co_return;
    const QString parent = QFileInfo(destination).absolutePath();
    if (!QDir().mkpath(parent))
        throw std::system_error(EIO, std::generic_category(), "cannot create the model packs folder");

    FileDownload::Options options;
    options.folder = PrivateTemp::folder();
    options.prefix = QStringLiteral("voice-focus-");
    options.suffix = QStringLiteral(".zip");
    options.cancel = cancel;
    QUrl finalURL;
    int status = 0;
    options.finalURL = &finalURL;
    options.finalStatus = &status;
    QString downloaded;
    try {
        downloaded = co_await (manager ? FileDownload::get(url, options, *manager) : FileDownload::get(url, options));
    } catch (const FileDownload::Error &error) {
        if (error.kind() == FileDownload::Error::Kind::badResponse)
            throw Failure();
        throw;
    }
    TemporaryFileGuard downloadGuard(downloaded);
    if (status != 200 || finalURL.scheme() != QLatin1String("https") || finalURL.host() != url.host())
        throw Failure();

    co_await Background::run([downloaded, sha256, destination, cancel] {
        const QString digest = FileDigest::sha256Hex(downloaded, [cancel] { return cancel.isCancelled(); });
        if (digest != sha256)
            throw Failure();
        unpack(downloaded, destination, cancel);
    }).value();
}

qint64 modelEpoch(const QString &folder)
{
    QFile file(folder + QLatin1Char('/') + kManifest);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const std::optional<Json::Value> json = Json::parse(file.readAll());
    if (!json || !json->is_object())
        return 1;
    const auto format = json->find("format");
    const auto epoch = json->find("modelEpoch");
    if (format == json->end() || !format->is_number_integer() || format->get<qint64>() != 1 || epoch == json->end()
        || !epoch->is_number_integer())
        return 1;
    const qint64 value = epoch->get<qint64>();
    return value >= 1 && value <= 65535 ? value : 1;
}

QString hexDigest(const QByteArray &digest) { return QString::fromLatin1(digest.toHex()); }

VelorVoiceFocusNative::Tuning tuning(const std::optional<Entitlements::VoiceFocusConfig> &config)
{
    if (!config || !config->tuning)
        return {};
    const auto found = config->tuning->find(QString::number(VelorVoiceFocusNative::shared().engineRevision()));
    return found == config->tuning->end() ? VelorVoiceFocusNative::Tuning{} : found->second;
}

std::vector<qint64> retiredEpochs(const std::optional<Entitlements::VoiceFocusConfig> &config)
{
    return config && config->retiredModelEpochs ? *config->retiredModelEpochs : std::vector<qint64>{};
}

QByteArray profile(const QByteArray &pcm, const QString &models)
{
    VoiceFocusNativeError error;
    std::optional<QByteArray> made = VelorVoiceFocusNative::shared().profileFromPCM(pcm, models, modelEpoch(models), &error);
    if (!made)
        throw VoiceFocusEngineError(error);
    return *made;
}

qint64 profileState(const QByteArray &profile, const QString &models,
                    const std::optional<Entitlements::VoiceFocusConfig> &config)
{
    return VelorVoiceFocusNative::shared().stateOfProfile(profile, modelEpoch(models), retiredEpochs(config));
}

std::unique_ptr<VelorVoiceFocusStream> openStream(const QByteArray &profile, const QString &models,
                                                  const std::optional<Entitlements::VoiceFocusConfig> &config)
{
    VoiceFocusNativeError error;
    std::unique_ptr<VelorVoiceFocusStream> stream = VelorVoiceFocusNative::shared().streamWithProfile(
        profile, models, tuning(config), modelEpoch(models), retiredEpochs(config), &error);
    if (!stream)
        throw VoiceFocusEngineError(error);
    return stream;
}

} // namespace VoiceFocusPack
