/*
 * Takes readings of the microphone and the accessibility layer and publishes them to the
 * permission page. The constructor takes the first reading itself; after that each poll tick calls
 * refresh(), which runs readBoth() on a pool thread and hands the result to apply() back on the
 * model's thread. apply() replaces m_reading and emits changed() only when something differs. The
 * state "refused" never comes from a reading: apply() derives it from m_requested, which
 * switchAccessibilityOn() sets.
 */
#include "onboarding/OnboardingPermissionModel.h"

#include "app/L10n.h"
#include "audio/AudioRecorder.h"
#include "audio/MicrophoneDevice.h"

#include "platform/accessibility/AccessibilityTrust.h"
#include "platform/audio/AudioSystem.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>

namespace {

// Shared by every model and not owned here. A running reading keeps the pointer it started with,
// so an object replaced through setSharedTrust() must outlive that reading.
std::atomic<AccessibilityTrust *> sharedTrust{nullptr};

using Microphone = OnboardingPermissionModel::Microphone;
using Layer = OnboardingPermissionModel::Layer;

// The microphone recording would use: the settings' automatic choice, which is what a first run
// records from.
void readMicrophone(OnboardingPermissionModel::Reading &reading)
{
    // One snapshot serves both the list of inputs and the automatic choice below, so the two
    // cannot disagree.
    const audio::DeviceSnapshot devices = audio::AudioSystem::shared().devices();
    if (!devices.listReadable) {
        reading.microphone = Microphone::noServer;
        return;
    }
    const QList<MicrophoneDevice> inputs = MicrophoneDevice::systemInputs(devices);
    if (inputs.isEmpty()) {
        reading.microphone = Microphone::none;
        return;
    }
    reading.microphone = Microphone::ready;
    // The list is known to be non-empty here, which constFirst() requires; its first entry
    // supplies the name when the automatic choice has none.
    reading.microphoneName = AudioRecorder::automaticMicrophoneStatus(devices).deviceName.value_or(inputs.constFirst().name);
}

// The layer as the switch reads it; "refused" is the model's to decide.
Layer readLayer(AccessibilityTrust *trust)
{
    if (!trust)
        return Layer::missing;
    switch (trust->layer()) {
    case AccessibilityLayer::missing:
        return Layer::missing;
    case AccessibilityLayer::off:
        return Layer::off;
    case AccessibilityLayer::on:
        // An enabled layer counts as switched on by Velor once the trust object reports a request;
        // otherwise it was simply on.
        return trust->hasRequestedTrust() ? Layer::switchedOn : Layer::on;
    }
    return Layer::missing;
}

OnboardingPermissionModel::Reading readBoth(AccessibilityTrust *trust)
{
    OnboardingPermissionModel::Reading reading;
    readMicrophone(reading);
    reading.layer = readLayer(trust);
    return reading;
}

} // namespace

// Unlike refresh(), this reading runs on the constructing thread, so construction takes as long as
// both queries do.
OnboardingPermissionModel::OnboardingPermissionModel(QObject *parent) : QObject(parent)
{
    // A page built once everything is there shows it from its first frame.
    m_reading = readBoth(sharedTrust.load());
    m_poll = Scheduler::shared().every(kPollInterval, this, [this] { refresh(); });
}

// A reading still in flight is not waited for: its watcher is a child of the model and goes with
// it, so apply() is not called afterwards.
OnboardingPermissionModel::~OnboardingPermissionModel() { m_poll.cancel(); }

void OnboardingPermissionModel::setSharedTrust(AccessibilityTrust *trust) { sharedTrust.store(trust); }

QString OnboardingPermissionModel::name(Microphone microphone)
{
    switch (microphone) {
    case Microphone::ready:
        return QStringLiteral("ready");
    case Microphone::none:
        return QStringLiteral("none");
    case Microphone::noServer:
        return QStringLiteral("noServer");
    }
    return {};
}

QString OnboardingPermissionModel::name(Layer layer)
{
    switch (layer) {
    case Layer::on:
        return QStringLiteral("on");
    case Layer::switchedOn:
        return QStringLiteral("switchedOn");
    case Layer::off:
        return QStringLiteral("off");
    case Layer::refused:
        return QStringLiteral("refused");
    case Layer::missing:
        return QStringLiteral("missing");
    }
    return {};
}

QString OnboardingPermissionModel::detailKey(Microphone microphone)
{
    switch (microphone) {
    case Microphone::ready:
        return {}; // the microphone's name
    case Microphone::none:
        return QStringLiteral("声音服务里没有麦克风：接上一个，或在系统的声音设置里打开输入设备。");
    case Microphone::noServer:
        return QStringLiteral("连不上声音服务：Velor 通过 PulseAudio（或 PipeWire）录音，请确认它在运行。");
    }
    return {};
}

QString OnboardingPermissionModel::detailKey(Layer layer)
{
    switch (layer) {
    case Layer::on:
        return {};
    case Layer::switchedOn:
        return QStringLiteral("Velor 已为你打开桌面的辅助功能层。");
    case Layer::off:
        return QStringLiteral("桌面的辅助功能层关着，Velor 可以替你打开。");
    case Layer::refused:
        return QStringLiteral("没能打开：请在桌面的辅助功能设置里打开辅助技术，然后重新登录。");
    case Layer::missing:
        return QStringLiteral("桌面没有运行辅助功能服务（AT-SPI）：安装 at-spi2-core，然后重新登录。");
    }
    return {};
}

QString OnboardingPermissionModel::microphoneDetail() const
{
    // A device name is not a localisation key, so it bypasses L10n::format().
    if (m_reading.microphone == Microphone::ready)
        return m_reading.microphoneName;
    return L10n::format(detailKey(m_reading.microphone));
}

bool OnboardingPermissionModel::accessibilityReady() const
{
    return m_reading.layer == Layer::on || m_reading.layer == Layer::switchedOn;
}

QString OnboardingPermissionModel::accessibilityDetail() const
{
    const QString key = detailKey(m_reading.layer);
    return key.isEmpty() ? QString() : L10n::format(key);
}

void OnboardingPermissionModel::refresh()
{
    // Ticks that arrive during a reading are dropped, so slow answers cannot pile up: a reading of
    // 3 s swallows the ticks 1.2 s and 2.4 s after its start.
    if (m_busy)
        return;
    m_busy = true;
    // Taken at the start, not when the answer arrives. A reading begun before the button press may
    // finish after it and still say off; with false captured here it stays "off", and only the
    // next reading can turn it into "refused".
    const bool requestedBefore = m_requested;
    auto *watcher = new QFutureWatcher<Reading>(this);
    // Connected before setFuture(), so that even a reading that ends at once is noticed. The
    // watcher is deleted later because it is still emitting its signal here.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, requestedBefore] {
        m_busy = false;
        const Reading reading = watcher->result();
        watcher->deleteLater();
        apply(reading, requestedBefore);
    });
    // The pointer is loaded on the calling thread and the lambda does not capture the model, so
    // the worker touches none of its members.
    watcher->setFuture(QtConcurrent::run([trust = sharedTrust.load()] { return readBoth(trust); }));
}

void OnboardingPermissionModel::apply(Reading reading, bool requestedBefore)
{
    // Still off in a reading that began after the page asked: the desktop did not let it on.
    if (reading.layer == Layer::off && requestedBefore)
        reading.layer = Layer::refused;
    // Compared after the change to refused; comparing the raw "off" with a stored "refused" would
    // emit changed() on every tick.
    if (reading == m_reading)
        return;
    m_reading = reading;
    Q_EMIT changed();
}

void OnboardingPermissionModel::switchAccessibilityOn()
{
    if (AccessibilityTrust *trust = sharedTrust.load())
        trust->requestTrust();
    // Stays set for the model's life and emits nothing itself; the page changes when a later
    // reading is applied.
    m_requested = true;
}
