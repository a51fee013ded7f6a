#include "onboarding/OnboardingPermissionModel.h"

#include "platform/accessibility/AccessibilityTrust.h"
#include "platform/audio/AudioSystem.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>

namespace {

std::atomic<AccessibilityTrust *> sharedTrust{nullptr};

bool readMicrophone()
{
    return audio::AudioSystem::shared().microphoneAuthorization() == audio::MicrophoneAuthorization::authorized;
}

bool readTrust(AccessibilityTrust *trust)
{
    return trust && trust->isTrusted();
}

} // namespace

OnboardingPermissionModel::OnboardingPermissionModel(QObject *parent) : QObject(parent)
{
    // A page built after access was given shows it from its first frame.
    m_micGranted = readMicrophone();
    m_axGranted = readTrust(sharedTrust.load());
    m_poll = Scheduler::shared().every(kPollInterval, this, [this] { refresh(); });
}

OnboardingPermissionModel::~OnboardingPermissionModel() { m_poll.cancel(); }

void OnboardingPermissionModel::setSharedTrust(AccessibilityTrust *trust) { sharedTrust.store(trust); }

void OnboardingPermissionModel::refresh()
{
    if (m_reading)
        return;
    m_reading = true;
    auto *watcher = new QFutureWatcher<std::pair<bool, bool>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        m_reading = false;
        const auto [mic, ax] = watcher->result();
        watcher->deleteLater();
        apply(mic, ax);
    });
    watcher->setFuture(QtConcurrent::run([trust = sharedTrust.load()] {
        return std::pair<bool, bool>(readMicrophone(), readTrust(trust));
    }));
}

void OnboardingPermissionModel::apply(bool mic, bool ax)
{
    if (mic == m_micGranted && ax == m_axGranted)
        return;
    m_micGranted = mic;
    m_axGranted = ax;
    Q_EMIT changed();
}

void OnboardingPermissionModel::requestMicrophone()
{
    QPointer<OnboardingPermissionModel> self(this);
    audio::AudioSystem::shared().requestMicrophoneAccess([self](bool granted) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self, granted] {
                if (self)
                    self->apply(granted, self->m_axGranted);
            },
            Qt::QueuedConnection);
    });
}

void OnboardingPermissionModel::requestAccessibility()
{
    if (AccessibilityTrust *trust = sharedTrust.load())
        trust->requestTrust();
}
