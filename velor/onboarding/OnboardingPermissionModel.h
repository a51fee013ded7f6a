#pragma once

#include "platform/time/Scheduler.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class AccessibilityTrust;

// The tour's permission page (OnboardingPermissionView.qml): microphone and accessibility
// access, read when the page is built and again every 1.2 s while it lives. The accessibility
// state is read away from the GUI thread (it asks the accessibility bus), so a tick applies the
// last answer and asks for a fresh one. GUI thread.
class OnboardingPermissionModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool micGranted READ micGranted NOTIFY changed)
    Q_PROPERTY(bool axGranted READ axGranted NOTIFY changed)
    Q_PROPERTY(bool bothGranted READ bothGranted NOTIFY changed)

public:
    static constexpr std::chrono::milliseconds kPollInterval{1200};

    explicit OnboardingPermissionModel(QObject *parent = nullptr);
    ~OnboardingPermissionModel() override;

    // The application's accessibility switch (set at launch; none: access reads as missing).
    static void setSharedTrust(AccessibilityTrust *trust);

    [[nodiscard]] bool micGranted() const { return m_micGranted; }
    [[nodiscard]] bool axGranted() const { return m_axGranted; }
    [[nodiscard]] bool bothGranted() const { return m_micGranted && m_axGranted; }

    // "允许麦克风": asks the audio system; the answer is applied on the GUI thread.
    Q_INVOKABLE void requestMicrophone();
    // "打开设置授权": asks for accessibility access; a later tick shows the outcome.
    Q_INVOKABLE void requestAccessibility();

Q_SIGNALS:
    void changed();

private:
    void refresh();
    void apply(bool mic, bool ax);

    ScheduledCall m_poll;
    bool m_micGranted = false;
    bool m_axGranted = false;
    bool m_reading = false;
};
