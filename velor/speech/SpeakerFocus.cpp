/*
 * Decides whether a recording can be filtered to the signed-in user's voice, creates the profile
 * this needs and runs the filter. Enrollment turns a reading into a fixed-length profile and
 * stores it under the session lock; a round then asks profileForRecording(), may start a streaming
 * filter, and hands both to filterRecording(), which finishes the rest on the background pool. The
 * account key ties these steps together: it is read afresh around the long waits, so that work
 * begun for one account is not stored or returned for another. Optional steps answer none on
 * trouble, while enrolling and filtering throw.
 */
#include "speech/SpeakerFocus.h"

#include "account/SessionTokenStore.h"
#include "audio/AudioConverter.h"
#include "audio/HistoryRecording.h"
#include "core/Background.h"
#include "network/SessionKeychain.h"
#include "speech/StreamingSpeakerFocus.h"
#include "speech/VelorVoiceFocusNative.h"
#include "speech/VoiceFocusPack.h"

#include "platform/files/AtomicFile.h"
#include "platform/files/PrivateTemp.h"
#include "platform/files/StandardLocations.h"
#include "platform/preferences/Preferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QtEndian>

#include <vector>

Q_LOGGING_CATEGORY(lcVoiceFocus, "ai.velor.mac.voice-focus-enrollment", QtWarningMsg)

void SessionKeychain::lockedStoreVoiceFocusProfile(const QByteArray &profile, const QString &account)
{
    // storeProfile() first looks for an item and then updates or adds it, so the lock has to span
    // both calls.
    withLock([&] { SpeakerFocus::storeProfile(profile, account); });
}

namespace {

Preferences &defaultsOr(Preferences *defaults) { return defaults ? *defaults : Preferences::standard(); }

// Rethrows the error to recover its type and always fills `code`. For a SpeakerFocusFailure the
// code is the position in its Kind enum, so tooShort logs 4; reordering that enum changes the
// meaning of logged codes.
QString failureDomain(const std::exception_ptr &error, qint64 *code)
{
    try {
        std::rethrow_exception(error);
    } catch (const SpeakerFocusFailure &failure) {
        *code = qint64(failure.kind());
        return QStringLiteral("MacSpeakerFocus.Failure");
    } catch (const SessionKeychain::Failure &failure) {
        *code = failure.status();
        return QStringLiteral("SessionKeychain.Failure");
    } catch (...) {
    }
    const VoiceFocusNativeError native = VelorVoiceFocusNative::nativeError(error);
    *code = native.code;
    return native.domain;
}

// The filtered audio as a WAV file, on the background pool.
void finishFiltering(const QString &recording, StreamingSpeakerFocus::PrefixHandle prefix, const QByteArray &profile,
                     const QString &models, const SpeakerFocus::Config &config, const QString &output,
                     const CancelToken &cancel)
{
    const QByteArray pcm = AudioConverter::loadPCM16(recording);
    std::unique_ptr<VelorVoiceFocusStream> stream;
    qint64 start = 0;
    // The streaming filter has already fed the first byteCount() bytes to its stream. That work
    // counts only if the finished recording, the profile and the models all match; then the same
    // stream goes on from that byte.
    if (prefix && prefix->matches(pcm, profile, models)) {
        start = prefix->byteCount();
        stream = prefix->takeStream();
    } else {
        // A prefix that does not match is dropped and a fresh stream takes the recording from byte
        // 0, since `start` is still zero.
        prefix.reset();
        stream = VoiceFocusPack::openStream(profile, models, config);
    }
    // Samples are two bytes wide, so both byte counts are halved to log frames.
    qCInfo(lcVoiceFocus).noquote()
        << QStringLiteral("filter input frames=%1 processed before stop=%2").arg(pcm.size() / 2).arg(start / 2);
    SpeakerFocus::appendRemainder(*stream, pcm, start, cancel);
    VoiceFocusNativeError error;
    const std::optional<QByteArray> filtered = stream->finish(&error);
    if (!filtered)
        throw VoiceFocusEngineError(error);
    // all_of() is also true for an empty range, so a filter that returns no audio at all is
    // reported as noSpeech, just like pure silence.
    if (std::all_of(filtered->begin(), filtered->end(), [](char byte) { return byte == 0; }))
        throw SpeakerFocusFailure(SpeakerFocusFailure::Kind::noSpeech);
    std::vector<std::int16_t> samples(std::size_t(filtered->size() / 2));
    // The engine's bytes are read as little-endian whatever the host's byte order, two per sample;
    // an odd last byte would be left out by the division above.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = qFromLittleEndian<qint16>(filtered->constData() + 2 * i);
    QString writeError;
    if (!AtomicFile::write(output, HistoryRecording::wavData(samples, 16000), AtomicFile::Mode::Private, &writeError))
        throw std::runtime_error(writeError.toStdString());
}

} // namespace

namespace SpeakerFocus {

std::optional<QString> currentAccount()
{
    // A session that cannot be read counts as signed out, so callers need to handle only one kind
    // of absence.
    try {
        const std::optional<StoredToken> stored = SessionKeychain::lockedRead(SessionTokenStore::current());
        if (!stored)
            return std::nullopt;
        return SessionKeychain::accountKey(stored->token);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

QString switchKey(const QString &account) { return kProfileService + QLatin1Char('.') + account; }

bool isEnabled(Preferences *defaults)
{
    const std::optional<QString> account = currentAccount();
    // A switch that was never set reads as off, so filtering starts only after it has been turned
    // on for this account.
    return account && defaultsOr(defaults).boolValue(switchKey(*account)).value_or(false);
}

void setEnabled(bool enabled, Preferences *defaults)
{
    if (const std::optional<QString> account = currentAccount())
        defaultsOr(defaults).setValue(switchKey(*account), enabled);
}

std::optional<QByteArray> readProfile(const QString &account)
{
    return SessionKeychain::read(kProfileService, account, KeychainAccessibility::whenUnlockedThisDeviceOnly);
}

bool hasProfile()
{
    const std::optional<QString> account = currentAccount();
    if (!account)
        return false;
    // A keychain error looks the same as having no profile here. Code that must tell them apart
    // calls readProfile() and handles the exception.
    try {
        return readProfile(*account).has_value();
    } catch (const std::exception &) {
        return false;
    }
}

void storeProfile(const QByteArray &profile, const QString &account)
{
    const KeychainQuery query = SessionKeychain::baseQuery(kProfileService, account);
    // The accessibility class is given only when the item is added; an update passes just the new
    // bytes. If the lookup itself throws, nothing has been written.
    const qint32 status = readProfile(account)
                              ? Keychain::shared().update(query, profile)
                              : Keychain::shared().add(query, profile, KeychainAccessibility::whenUnlockedThisDeviceOnly);
    if (status != KeychainStatus::success)
        throw SessionKeychain::Failure::keychain(status);
}

void deleteProfile(Preferences *defaults)
{
    const std::optional<QString> account = currentAccount();
    if (!account)
        return;
    const qint32 status = Keychain::shared().remove(SessionKeychain::baseQuery(kProfileService, *account));
    // A missing item is accepted, so deleting twice still reaches the switch below. Any other
    // status throws first and leaves the switch as it was.
    if (status != KeychainStatus::success && status != KeychainStatus::itemNotFound)
        throw SessionKeychain::Failure::keychain(status);
    if (const std::optional<QString> still = currentAccount())
        defaultsOr(defaults).setValue(switchKey(*still), false);
}

QString packFolder(const QString &sha256)
{
    const QString container = StandardLocations::localDataContainer();
    if (container.isEmpty())
        return {};
    return QDir(container).filePath(QStringLiteral("VoiceFocusModels/") + sha256);
}

QString bundledModelsFolder()
{
    // Relative to the executable: a program in /usr/bin gives
    // /usr/bin/../share/velor/VoiceFocusModels, which installedModelsFolder() cleans to
    // /usr/share/velor/VoiceFocusModels.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../share/velor/VoiceFocusModels"));
}

std::optional<QString> installedModelsFolder()
{
    if (!VelorVoiceFocusNative::shared().isAvailable())
        return std::nullopt;
    const QString bundled = QDir::cleanPath(bundledModelsFolder());
    if (QFileInfo::exists(bundled + QStringLiteral("/models/overlap.onnx")))
        return bundled;
    const std::optional<VoiceFocusPack::Source> source = VoiceFocusPack::bundleSource();
    if (!source)
        return std::nullopt;
    const QString folder = packFolder(source->sha256);
    // The folder is named after the pack's hash, so a bundle that names another pack does not pick
    // up an older download. The folder alone is not enough: without `ready` it counts as not
    // installed.
    if (folder.isEmpty() || !QFileInfo::exists(folder + QStringLiteral("/ready")))
        return std::nullopt;
    return folder;
}

bool isAvailable()
{
    // True also when the models could still be installed, so it does not promise that
    // installedModelsFolder() returns a folder. Code about to use the models has to ask for the
    // folder itself.
    return VelorVoiceFocusNative::shared().isAvailable()
           && (installedModelsFolder().has_value() || VoiceFocusPack::bundleSource().has_value());
}

QCoro::Task<> installModelPack(CancelToken cancel)
{
    const std::optional<VoiceFocusPack::Source> source = VoiceFocusPack::bundleSource();
    const QString folder = source ? packFolder(source->sha256) : QString();
    // An empty folder covers two cases at once: no pack source, and no local data container to
    // install into.
    if (folder.isEmpty())
        throw SpeakerFocusFailure(SpeakerFocusFailure::Kind::resources);
    co_await VoiceFocusPack::install(source->url, source->sha256, folder, cancel);
}

std::optional<QString> profileForRecording(const Config &config, Preferences *defaults)
{
    // The switch is checked first and quietly, so a user who has it off gets no log line per
    // recording. Past this point a refusal is logged, because the user expects filtering.
    if (!isEnabled(defaults))
        return std::nullopt;
    const std::optional<QString> account = currentAccount();
    const std::optional<QString> models = installedModelsFolder();
    std::optional<QByteArray> profile;
    bool readFailed = false;
    if (account) {
        try {
            profile = readProfile(*account);
        } catch (const std::exception &) {
            // A keychain error must not stop the dictation; it is noted here and handled like a
            // missing profile.
            readFailed = true;
        }
    }
    if (!account || !models || readFailed || !profile) {
        qCInfo(lcVoiceFocus).noquote()
            << QStringLiteral("voice focus on but unusable this time (models %1), recording without it")
                   .arg(models ? QStringLiteral("present") : QStringLiteral("missing"));
        return std::nullopt;
    }
    const qint64 state = VoiceFocusPack::profileState(*profile, *models, config);
    // These two states rule the profile out for the installed models; with any other value the
    // round is filtered.
    if (state == 2 || state == 3) {
        qCInfo(lcVoiceFocus).noquote() << QStringLiteral("voice focus profile unusable for this model pack, recording without it");
        return std::nullopt;
    }
    // Returns the account rather than the profile: makeStreamingFilter() and filterRecording()
    // read the profile again and compare this key with whoever is signed in then.
    return account;
}

QByteArray generateProfile(const QString &recording, const QString &models)
{
    QByteArray pcm;
    try {
        pcm = AudioConverter::loadPCM16(recording);
    } catch (...) {
        // The cause is logged here because the failure thrown next no longer carries it.
        logFailure(QStringLiteral("read-recording"), std::current_exception());
        throw SpeakerFocusFailure(SpeakerFocusFailure::Kind::recording);
    }
    qCInfo(lcVoiceFocus).noquote() << QStringLiteral("read recording frames=%1 rate=16000").arg(pcm.size() / 2);
    // At 32,000 bytes a second, 472,000 bytes are 14.75 s. Exactly that length passes; a reading
    // of 470,000 bytes is refused.
    if (pcm.size() < kMinimumReadingBytes)
        throw SpeakerFocusFailure(SpeakerFocusFailure::Kind::tooShort);
    // Does nothing to a shorter reading, which is then filled with zero bytes, that is silence. A
    // reading of 475,000 bytes gets 5,000 of them, so the engine receives exactly kProfileBytes
    // either way.
    pcm.truncate(kProfileBytes);
    if (pcm.size() < kProfileBytes)
        pcm.append(QByteArray(kProfileBytes - pcm.size(), '\0'));
    try {
        return VoiceFocusPack::profile(pcm, models);
    } catch (const VoiceFocusEngineError &error) {
        logFailure(QStringLiteral("generate-profile"), std::current_exception());
        // An error that names an enrollment issue is passed on unchanged, since
        // SpeakerFocusSettings::enrollmentFailureText() picks its advice from it. Other engine
        // errors become the general profile failure.
        if (VelorVoiceFocusNative::enrollmentIssueForError(error.error()) != 0)
            throw;
        throw SpeakerFocusFailure(SpeakerFocusFailure::Kind::profile);
    }
}

QCoro::Task<> enroll(QString recording, QString account, bool enablesAfterSaving, CancelToken cancel, Preferences *defaults)
{
    using Kind = SpeakerFocusFailure::Kind;
    const std::optional<QString> before = currentAccount();
    if (!before || *before != account)
        throw SpeakerFocusFailure(Kind::accountChanged);
    const std::optional<QString> models = installedModelsFolder();
    if (!models)
        throw SpeakerFocusFailure(Kind::resources);
    if (!isAvailable())
        throw SpeakerFocusFailure(Kind::resources);
    // Cancelling does not stop a generation under way; it is noticed once the generation ends.
    const QByteArray profile = co_await Background::run([recording, folder = *models] {
        return generateProfile(recording, folder);
    }).value();
    // Checked before anything is stored, so a cancelled enrollment leaves the old profile in
    // place.
    cancel.throwIfCancelled();
    // The user may have signed out or changed accounts while the profile was generated. Without
    // this second check the voice print would be saved for an account that is no longer the
    // current one.
    const std::optional<QString> after = currentAccount();
    if (!after || *after != account)
        throw SpeakerFocusFailure(Kind::accountChanged);
    if (!isAvailable())
        throw SpeakerFocusFailure(Kind::resources);
    try {
        SessionKeychain::lockedStoreVoiceFocusProfile(profile, account);
    } catch (const SessionKeychain::Failure &failure) {
        // Only failures of the keychain itself turn into the storage failure; other kinds go to
        // the caller as they are.
        if (failure.kind() != SessionKeychain::Failure::Kind::keychain)
            throw;
        qCCritical(lcVoiceFocus).noquote() << QStringLiteral("stage=store-profile status=%1").arg(failure.status());
        throw SpeakerFocusFailure(Kind::storage);
    }
    qCInfo(lcVoiceFocus).noquote() << QStringLiteral("enrollment saved");
    // Comes after the store, so a failed save does not turn the switch on. With enablesAfterSaving
    // false, the switch keeps its setting.
    if (enablesAfterSaving && currentAccount())
        setEnabled(true, defaults);
}

void appendRemainder(VelorVoiceFocusStream &stream, const QByteArray &pcm, qint64 start, const CancelToken &cancel)
{
    constexpr qint64 kChunk = 6400;
    // mid() shortens the last piece: from byte 12,800 of 20,000 the chunks are 6,400 and 800
    // bytes. A start at or past the end appends nothing.
    for (qint64 at = start; at < pcm.size(); at += kChunk) {
        cancel.throwIfCancelled();
        VoiceFocusNativeError error;
        if (!stream.appendPCM(pcm.mid(at, kChunk), &error))
            throw VoiceFocusEngineError(error);
    }
}

void logFailure(const QString &stage, const std::exception_ptr &error)
{
    qint64 code = 0;
    const QString domain = failureDomain(error, &code);
    qCCritical(lcVoiceFocus).noquote() << QStringLiteral("stage=%1 domain=%2 code=%3").arg(stage, domain).arg(code);
}

std::shared_ptr<StreamingSpeakerFocus> makeStreamingFilter(const QString &recording, const QString &account,
                                                              const Config &config)
{
    // Anything missing gives a null pointer instead of an error, because streaming only saves
    // time: filterRecording() also works without it, from the first byte.
    const std::optional<QString> signedIn = currentAccount();
    if (!signedIn || *signedIn != account)
        return nullptr;
    const std::optional<QString> models = installedModelsFolder();
    if (!models)
        return nullptr;
    std::optional<QByteArray> profile;
    try {
        profile = readProfile(account);
    } catch (const std::exception &) {
        return nullptr;
    }
    if (!profile)
        return nullptr;
    return std::make_shared<StreamingSpeakerFocus>(recording, *profile, *models, config);
}

QCoro::Task<QString> filterRecording(QString recording, QString account, std::shared_ptr<StreamingSpeakerFocus> streaming,
                                     Config config, CancelToken cancel)
{
    using Kind = SpeakerFocusFailure::Kind;
    // Checked again because the account may have changed while the recording was being made. Here
    // a mismatch is an error, as the caller is waiting for filtered audio.
    const std::optional<QString> signedIn = currentAccount();
    if (!signedIn || *signedIn != account)
        throw SpeakerFocusFailure(Kind::profile);
    const std::optional<QString> models = installedModelsFolder();
    if (!models)
        throw SpeakerFocusFailure(Kind::profile);
    const std::optional<QByteArray> profile = readProfile(account);
    if (!profile)
        throw SpeakerFocusFailure(Kind::profile);
    const QString output = QDir(PrivateTemp::folder()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                                                                + QStringLiteral(".wav"));
    // Covers the waits and checks below: until release() is called, leaving by an exception
    // removes the output file.
    TemporaryFileGuard outputGuard(output);

    StreamingSpeakerFocus::PrefixHandle prefix;
    if (streaming)
        prefix = co_await streaming->stop();
    streaming.reset();
    cancel.throwIfCancelled();

    // The finishing pass watches a token of its own that the caller's cancellation also fires.
    CancelSource finishing(cancel);
    // The lambda is mutable because it moves its copy of the prefix on into finishFiltering().
    co_await Background::run([recording, prefix, profile = *profile, folder = *models, config, output,
                              token = finishing.token()]() mutable {
        finishFiltering(recording, std::move(prefix), profile, folder, config, output, token);
    }).value();
    cancel.throwIfCancelled();
    // A change of account during the filtering discards the result; the guard then removes the
    // file.
    const std::optional<QString> still = currentAccount();
    if (!still || *still != account)
        throw SpeakerFocusFailure(Kind::profile);
    // Releasing the guard hands the file to the caller, who has to delete it.
    co_return outputGuard.release();
}

} // namespace SpeakerFocus
