/*
 * Drives the speaker-focus settings: the switch, installation of the models, enrollment of a
 * reading and deletion of the voice print. Turning the switch on goes as far as it can: it
 * installs missing models, then enables an existing profile or opens enrollment. Installation and
 * enrollment are coroutines that share one cancel source and the busy flag, and both look at a
 * QPointer after a wait before touching members, since the object may have been destroyed. Views
 * learn of changes through stateChanged and, for the countdown, progressChanged.
 */
#include "speech/SpeakerFocusSettings.h"

#include "app/L10n.h"
#include "core/Async.h"
#include "core/SharedTask.h"
#include "remoteconfig/RemoteConfig.h"
#include "remoteconfig/RemoteMicrophoneTheme.h"
#include "speech/SpeakerFocus.h"
#include "speech/VelorVoiceFocusNative.h"

#include "platform/audio/AudioSystem.h"
#include "platform/files/PrivateTemp.h"
#include "platform/time/Clock.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QUuid>

namespace {

using Kind = SpeakerFocusFailure::Kind;

// The permission answer, on the GUI thread.
SharedTask<bool> microphoneAccess()
{
    auto created = SharedTask<bool>::create();
    SharedTask<bool> task = created.first;
    SharedTask<bool>::Promise promise = created.second;
    audio::AudioSystem::shared().requestMicrophoneAccess([promise](bool granted) mutable {
        // The answer is posted to the GUI thread so that the waiting coroutine, which changes
        // members, does not depend on the thread the audio system calls back on.
        Async::postToGuiThread([promise, granted]() mutable { promise.setValue(granted); });
    });
    return task;
}

bool isCancellation(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

SpeakerFocusSettings::SpeakerFocusSettings(QObject *parent, Preferences *defaults)
    : QObject(parent), m_defaults(defaults)
{
}

// The coroutines can outlive this object; cancelling tells them to stop, and their QPointer tells
// them not to touch it.
SpeakerFocusSettings::~SpeakerFocusSettings() { cancelEnrollment(); }

bool SpeakerFocusSettings::focusOn() const
{
    return SpeakerFocus::hasProfile() && SpeakerFocus::isEnabled(m_defaults);
}

void SpeakerFocusSettings::setConfirmsDeletion(bool shown)
{
    if (m_confirmsDeletion == shown)
        return;
    m_confirmsDeletion = shown;
    Q_EMIT stateChanged();
}

void SpeakerFocusSettings::setError(const std::optional<QString> &key)
{
    m_error = key ? std::optional(L10n::format(*key)) : std::nullopt;
    Q_EMIT stateChanged();
}

void SpeakerFocusSettings::raiseRevision()
{
    // The profile and the switch live in the keychain and the preferences, so a change there
    // alters no member; the counter records it.
    ++m_revision;
    Q_EMIT stateChanged();
}

void SpeakerFocusSettings::setFocusEnabled(bool on)
{
    if (!on) {
        SpeakerFocus::setEnabled(false, m_defaults);
        raiseRevision();
        return;
    }
    // Without models the switch stays off for now. runInstallation() takes up the request once
    // they are installed.
    if (!SpeakerFocus::installedModelsFolder()) {
        installModels();
        return;
    }
    if (SpeakerFocus::hasProfile()) {
        SpeakerFocus::setEnabled(true, m_defaults);
        raiseRevision();
        return;
    }
    // The switch is not turned on yet: a first enrollment does that after its profile has been
    // saved.
    m_error.reset();
    m_showsEnrollment = true;
    Q_EMIT stateChanged();
}

void SpeakerFocusSettings::rerecord()
{
    m_error.reset();
    m_showsEnrollment = true;
    Q_EMIT stateChanged();
}

void SpeakerFocusSettings::deleteVoicePrint()
{
    m_confirmsDeletion = false;
    try {
        SpeakerFocus::deleteProfile(m_defaults);
    } catch (const std::exception &) {
        setError(QStringLiteral("无法删除声纹"));
        return;
    }
    raiseRevision();
}

// Only a first enrollment turns the switch on; recording again over an existing profile leaves it
// as the user set it.
void SpeakerFocusSettings::enrollPressed() { startEnrollment(!SpeakerFocus::hasProfile()); }

void SpeakerFocusSettings::dismissEnrollment()
{
    if (m_showsEnrollment) {
        m_showsEnrollment = false;
        Q_EMIT stateChanged();
    }
    // This only asks the run to stop. The busy flag is cleared later, when the run notices and
    // ends itself.
    cancelEnrollment();
}

void SpeakerFocusSettings::cancelEnrollment()
{
    if (m_enrollment)
        m_enrollment->cancel();
}

std::shared_ptr<CancelSource> SpeakerFocusSettings::replaceTask()
{
    m_enrollment = std::make_shared<CancelSource>();
    return m_enrollment;
}

void SpeakerFocusSettings::installModels()
{
    m_busy = true;
    m_error.reset();
    Q_EMIT stateChanged();
    Async::spawn(runInstallation(replaceTask()), "speaker focus model installation");
}

QCoro::Task<> SpeakerFocusSettings::runInstallation(std::shared_ptr<CancelSource> cancel)
{
    QPointer<SpeakerFocusSettings> self(this);
    const std::optional<QString> account = SpeakerFocus::currentAccount();
    std::exception_ptr failure;
    try {
        co_await SpeakerFocus::installModelPack(cancel->token());
        cancel->token().throwIfCancelled();
    } catch (...) {
        // Kept for later so that success and failure both pass the check for a destroyed object
        // before members are used.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // A cancelled installation shows no error, but still has to clear the busy flag below.
        if (!isCancellation(failure))
            setError(QStringLiteral("模型下载失败，请重试"));
        m_busy = false;
        Q_EMIT stateChanged();
        co_return;
    }
    const std::optional<QString> now = SpeakerFocus::currentAccount();
    // The installation may take long enough for the user to sign out or change accounts. The
    // request to turn focus on is carried out only for the account that made it; otherwise the
    // models are simply there.
    if (account && now && *now == *account && SpeakerFocus::isAvailable()) {
        if (SpeakerFocus::hasProfile()) {
            SpeakerFocus::setEnabled(true, m_defaults);
            ++m_revision;
        } else {
            m_error.reset();
            m_showsEnrollment = true;
        }
    }
    m_busy = false;
    Q_EMIT stateChanged();
}

void SpeakerFocusSettings::startEnrollment(bool enablesAfterSaving)
{
    const std::optional<QString> account = SpeakerFocus::currentAccount();
    if (!account) {
        setError(QStringLiteral("请先登录"));
        return;
    }
    m_busy = true;
    m_error.reset();
    Q_EMIT stateChanged();
    Async::spawn(runEnrollment(*account, enablesAfterSaving, replaceTask()), "speaker focus enrollment");
}

// Where runEnrollment() ends with this object still alive, it ends here, so the busy flag does not
// stay set. The progress value is kept until the next recording resets it.
void SpeakerFocusSettings::endRun()
{
    m_waveform.stop();
    m_progressTimer.cancel();
    m_busy = false;
    m_startedAtMs.reset();
    Q_EMIT stateChanged();
}

void SpeakerFocusSettings::tickProgress()
{
    if (!m_startedAtMs)
        return;
    m_progress = progressAt(*m_startedAtMs, Clock::shared().nowMs());
    Q_EMIT progressChanged();
}

QCoro::Task<> SpeakerFocusSettings::runEnrollment(QString account, bool enablesAfterSaving,
                                                      std::shared_ptr<CancelSource> cancel)
{
    QPointer<SpeakerFocusSettings> self(this);
    const CancelToken token = cancel->token();
    const bool granted = co_await microphoneAccess().value();
    if (!self)
        co_return;
    if (token.isCancelled()) {
        endRun();
        co_return;
    }
    if (!granted) {
        // Set directly rather than through setError(), because endRun() sends the signal for both
        // changes.
        m_error = L10n::format(QStringLiteral("需要麦克风权限才能录音"));
        endRun();
        co_return;
    }

    const QString file = QDir(PrivateTemp::folder()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                                                              + QStringLiteral(".wav"));
    std::unique_ptr<audio::FileRecorder> recorder;
    std::exception_ptr failure;
    try {
        QString why;
        recorder = audio::AudioSystem::shared().createFileRecorder(file, 16000, &why);
        if (!recorder)
            throw SpeakerFocusFailure(Kind::recording);
        recorder->setMeteringEnabled(true);
        if (!recorder->recordForDuration(kRecordingSeconds))
            throw SpeakerFocusFailure(Kind::recording);
        m_startedAtMs = Clock::shared().nowMs();
        m_progress = 0;
        m_waveform.follow(recorder.get());
        m_progressTimer = Scheduler::shared().every(std::chrono::milliseconds(100), this, [this] { tickProgress(); });
        Q_EMIT stateChanged();
        Q_EMIT progressChanged();
        const auto deadline = Clock::shared().uptime() + kDeadline;
        // The recorder is expected to stop by itself after kRecordingSeconds. The deadline,
        // measured on uptime, ends the wait with the interrupted failure if it does not.
        while (recorder->isRecording()) {
            if (Clock::shared().uptime() >= deadline)
                throw SpeakerFocusFailure(Kind::interrupted);
            co_await Async::sleepFor(std::chrono::milliseconds(100), token);
            if (!self)
                co_return;
        }
        // The recording can finish just as the user cancels, so this is checked once more before a
        // profile is generated.
        token.throwIfCancelled();
        m_waveform.stop();
        m_progressTimer.cancel();
        // Recording is over but the run is not: the start time goes so that progress stops, while
        // the busy flag stays set during enroll().
        m_startedAtMs.reset();
        Q_EMIT stateChanged();
        co_await SpeakerFocus::enroll(file, account, enablesAfterSaving, token, m_defaults);
        if (!self)
            co_return;
        ++m_revision;
        m_showsEnrollment = false;
        if (recorder->isRecording())
            recorder->stop();
        QFile::remove(file);
        endRun();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (recorder && recorder->isRecording())
        recorder->stop();
    // The recorder is released before its file is removed, and both happen before the check below
    // so that the reading is deleted even when this object is gone.
    recorder.reset();
    QFile::remove(file);
    if (!self)
        co_return;
    // Both tests are needed: once the token is cancelled, whatever error arrives is a consequence
    // the user need not see.
    if (!isCancellation(failure) && !token.isCancelled()) {
        SpeakerFocus::logFailure(QStringLiteral("enroll"), failure);
        m_error = L10n::format(enrollmentFailureText(failure));
    }
    endRun();
}

QString SpeakerFocusSettings::enrollmentFailureText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SpeakerFocusFailure &failure) {
        switch (failure.kind()) {
        case Kind::interrupted:
            return QStringLiteral("声纹录音中断，请重新录入");
        case Kind::tooShort:
            return QStringLiteral("声纹录音不足 15 秒，请重新录入");
        case Kind::accountChanged:
            return QStringLiteral("请重新登录后再试");
        case Kind::storage:
            return QStringLiteral("声纹保存失败，请重试");
        // Kinds without a text of their own leave the switch and get their message from the lookup
        // below.
        default:
            break;
        }
    } catch (...) {
    }
    // Engine errors with an enrollment issue arrive unchanged from generateProfile(), which lets
    // issues 2 and 3 give specific advice; anything else gets the general message.
    switch (VelorVoiceFocusNative::enrollmentIssueForError(VelorVoiceFocusNative::nativeError(error))) {
    case 3:
        return QStringLiteral("几段声音不一致，请在安静处独自朗读。");
    case 2:
        return QStringLiteral("有一段没听清，请读到倒计时结束。");
    default:
        return QStringLiteral("声纹录入失败，请重试");
    }
}

double SpeakerFocusSettings::progressAt(qint64 startedAtMs, qint64 nowMs)
{
    const double seconds = double(nowMs - startedAtMs) / 1000.0;
    // Limited at both ends: 7,500 ms give 0.5, a clock set back gives 0, and 20 s stay at 1.
    return std::min(std::max(seconds, 0.0) / 15.0, 1.0);
}

QString SpeakerFocusSettings::microphoneImageSource(const QColor &color) const
{
    const std::shared_ptr<const RemoteConfig> config = RemoteConfig::cached();
    const std::optional<QByteArray> png =
        RemoteMicrophoneTheme::activeImage(config ? config->microphoneTheme : std::nullopt, ServerFeatureState::on);
    if (!png)
        return {};
    QImage image;
    if (!image.loadFromData(*png, "PNG"))
        return {};
    // Drawn as a template: the picture's shape in the given colour.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // SourceIn replaces the colour but keeps the picture's alpha, so a half-transparent edge pixel
    // stays half transparent in the new colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The picture travels inside the returned string, so no file has to be written or cleaned up
    // for it.
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}
