#pragma once

#include "platform/time/Scheduler.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class AccessibilityTrust;

// The tour's permission page (OnboardingPermissionView.qml): what this desktop needs before Velor
// can work, with its state, read when the page is built and again every 1.2 s while it lives.
// - The microphone: one the sound server offers ("ready", with the name of the one recording
//   would use), none ("none"), or no sound server answering ("noServer"). Linux asks no
//   permission for it; nothing on the page can give one.
// - The accessibility layer (AT-SPI), through which text reaches other applications: on ("on"),
//   switched on by Velor ("switchedOn"), off ("off", which the page's button switches on), still
//   off after the page's own request ("refused": how to switch it on by hand), or no
//   accessibility service on the desktop ("missing": what to install).
// Both readings ask other processes (the sound server, the accessibility bus), so they run away
// from the GUI thread: a tick applies the last answer and asks for a fresh one. GUI thread.
class OnboardingPermissionModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString microphoneState READ microphoneState NOTIFY changed)
    Q_PROPERTY(QString microphoneName READ microphoneName NOTIFY changed)
    Q_PROPERTY(bool microphoneReady READ microphoneReady NOTIFY changed)
    Q_PROPERTY(QString microphoneDetail READ microphoneDetail NOTIFY changed)
    Q_PROPERTY(QString accessibilityState READ accessibilityState NOTIFY changed)
    Q_PROPERTY(bool accessibilityReady READ accessibilityReady NOTIFY changed)
    Q_PROPERTY(bool canSwitchAccessibilityOn READ canSwitchAccessibilityOn NOTIFY changed)
    Q_PROPERTY(QString accessibilityDetail READ accessibilityDetail NOTIFY changed)
    Q_PROPERTY(bool allReady READ allReady NOTIFY changed)

public:
    static constexpr std::chrono::milliseconds kPollInterval{1200};

    enum class Microphone { ready, none, noServer };
    enum class Layer { on, switchedOn, off, refused, missing };

    // One reading of both, as the worker takes it.
    struct Reading {
        Microphone microphone = Microphone::noServer;
        QString microphoneName;
        Layer layer = Layer::missing;
        friend bool operator==(const Reading &, const Reading &) = default;
    };

    explicit OnboardingPermissionModel(QObject *parent = nullptr);
    ~OnboardingPermissionModel() override;

    // The application's accessibility switch (set at launch; none: the layer reads as missing).
    static void setSharedTrust(AccessibilityTrust *trust);

    // The state names of the properties ("ready", "switchedOn" …).
    [[nodiscard]] static QString name(Microphone microphone);
    [[nodiscard]] static QString name(Layer layer);
    // The line under a row's title (a simplified-Chinese key; empty: none), and whether the layer's
    // row offers its button.
    [[nodiscard]] static QString detailKey(Microphone microphone);
    [[nodiscard]] static QString detailKey(Layer layer);
    [[nodiscard]] static bool canSwitchOn(Layer layer) { return layer == Layer::off || layer == Layer::refused; }

    [[nodiscard]] QString microphoneState() const { return name(m_reading.microphone); }
    [[nodiscard]] QString microphoneName() const { return m_reading.microphoneName; }
    [[nodiscard]] bool microphoneReady() const { return m_reading.microphone == Microphone::ready; }
    [[nodiscard]] QString microphoneDetail() const;
    [[nodiscard]] QString accessibilityState() const { return name(m_reading.layer); }
    [[nodiscard]] bool accessibilityReady() const;
    [[nodiscard]] bool canSwitchAccessibilityOn() const { return canSwitchOn(m_reading.layer); }
    [[nodiscard]] QString accessibilityDetail() const;
    [[nodiscard]] bool allReady() const { return microphoneReady() && accessibilityReady(); }

    // The layer's button: asks for the accessibility layer to be switched on; a later tick shows
    // the outcome, and a reading taken after the request that still finds it off reads "refused".
    Q_INVOKABLE void switchAccessibilityOn();

Q_SIGNALS:
    void changed();

private:
    void refresh();
    void apply(Reading reading, bool requestedBefore);

    ScheduledCall m_poll;
    Reading m_reading;
    // The page asked for the layer; a reading started after that which still finds it off is the
    // answer.
    bool m_requested = false;
    bool m_busy = false;
};
