#pragma once

#include <QObject>

// Whether the desktop asks applications to keep motion to a minimum (animations switched off).
// Linux: GNOME's "enable-animations" setting read through GSettings, followed live; desktops that
// do not publish it never ask for reduced motion. GUI thread.
class ReduceMotion : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~ReduceMotion() override = default;

    [[nodiscard]] virtual bool isReduced() const = 0;

    // The desktop's setting for this process, created on first use.
    [[nodiscard]] static ReduceMotion &shared();
    // Tests install a double; nullptr restores the default.
    static void setShared(ReduceMotion *source);

Q_SIGNALS:
    void reducedChanged();
};
