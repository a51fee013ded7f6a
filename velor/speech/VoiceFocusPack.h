#pragma once

#include "core/CancelToken.h"
#include "core/VelorError.h"
#include "remoteconfig/Entitlements.h"
#include "speech/VelorVoiceFocusNative.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

// The speaker-isolation engine's model pack: a ZIP archive named by the bundle keys
// VelorVoiceFocusPackURL / VelorVoiceFocusPackSHA256, downloaded once, checked against its
// SHA-256, unpacked under a staging name beside its folder and published with one rename, then
// marked "ready". Also the engine calls that add the folder's model epoch and the server's tuning.
namespace VoiceFocusPack {

// The pack could not be fetched or did not hold what it must.
class Failure final : public VelorError {
public:
    enum class Kind { download };
    [[nodiscard]] Kind kind() const { return Kind::download; }
    [[nodiscard]] QString sourceText() const override { return QStringLiteral("模型下载失败，请重试"); }
};

struct Source {
    QUrl url;
    QString sha256; // lower-case hex
    friend bool operator==(const Source &, const Source &) = default;
};

// The pack URL (exactly "https", no user information) and the digest (64 hexadecimal digits in
// any case, lowered) from those two texts; none when either fails.
[[nodiscard]] std::optional<Source> source(const std::optional<QString> &url, const std::optional<QString> &sha256);
// The same from the bundle keys.
[[nodiscard]] std::optional<Source> bundleSource();

// The 82 files a ready pack holds, in the order they are checked.
[[nodiscard]] const QStringList &requiredFiles();

// Installs the pack into `destination` (a folder named after its digest): returns at once when it
// is ready already; otherwise downloads `url` (status 200 and https on the same host after
// redirects, else Failure), checks the digest 1 MiB at a time, unpacks the required files and
// the optional manifest into a staging folder beside `destination` and renames it there. Losing
// a race to another install of the same pack counts as success. Cancellation throws
// CancelledError. Nothing but a ready folder is ever left behind. GUI thread.
QCoro::Task<> install(QUrl url, QString sha256, QString destination, CancelToken cancel = {},
                      QNetworkAccessManager *manager = nullptr);

// "modelEpoch" of the folder's manifest.json when it holds {"format": 1, "modelEpoch": 1...65535};
// 1 in every other case.
[[nodiscard]] qint64 modelEpoch(const QString &folder);
[[nodiscard]] QString hexDigest(const QByteArray &digest);
// The tuning the server sent for the running engine's revision (its decimal text); empty without.
[[nodiscard]] VelorVoiceFocusNative::Tuning tuning(const std::optional<Entitlements::VoiceFocusConfig> &config);
[[nodiscard]] std::vector<qint64> retiredEpochs(const std::optional<Entitlements::VoiceFocusConfig> &config);

// The engine calls made with the folder's epoch and the configuration; engine errors are thrown
// as VoiceFocusEngineError.
[[nodiscard]] QByteArray profile(const QByteArray &pcm, const QString &models);
[[nodiscard]] qint64 profileState(const QByteArray &profile, const QString &models,
                                  const std::optional<Entitlements::VoiceFocusConfig> &config);
[[nodiscard]] std::unique_ptr<VelorVoiceFocusStream> openStream(const QByteArray &profile, const QString &models,
                                                                const std::optional<Entitlements::VoiceFocusConfig> &config);

} // namespace VoiceFocusPack
