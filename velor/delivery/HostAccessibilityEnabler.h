#pragma once

#include "delivery/HostAccessibilityEnabling.h"

#include "core/SerialQueue.h"

#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

class Accessibility;
class AccessibilityTrust;
class Workspace;

// Asks Chromium-family browsers and Electron applications, once per process as they come to the
// front, for their accessibility tree, so that their focused fields can be read. On Linux such a
// host exposes its fields only when started with accessibility on; the request looks the host up
// on the accessibility bus and logs what it found (0: a tree; -25205: none; -25211: no bus;
// -25204: no answer). Confined to the GUI thread; the requests run one at a time on their own
// queue.
class HostAccessibilityEnabler final : public QObject, public HostAccessibilityEnabling {
    Q_OBJECT

public:
    HostAccessibilityEnabler(Workspace &workspace, Accessibility &accessibility, AccessibilityTrust &trust,
                                QObject *parent = nullptr);
    ~HostAccessibilityEnabler() override;

    // Watches activations from now on; a second call does nothing.
    void start() override;
    // The gate: hosts seen for the first time while access is granted go to the request.
    void considerHost(qint32 pid, const std::optional<QString> &bundlePath, const std::optional<QString> &bundleIdentifier);
    void forget(qint32 pid);

    // Whether a host qualifies: an Electron layout beside its executable (resources/app.asar or
    // resources/app/, but not a resources/app/out/vs editor), or a Chromium-family browser by its
    // executable or window class ("<window class>/<executable>").
    [[nodiscard]] static bool qualifies(const QString &bundlePath, const std::optional<QString> &bundleIdentifier);

    [[nodiscard]] QSet<qint32> asked() const { return m_asked; }
    // Waits until every queued request has run (tests).
    void waitForRequests() { m_queue.barrier(); }

private:
    void requestManualAccessibility(qint32 pid, const QString &bundlePath, const std::optional<QString> &bundleIdentifier);

    Workspace &m_workspace;
    Accessibility &m_accessibility;
    AccessibilityTrust &m_trust;
    QSet<qint32> m_asked;
    QList<QMetaObject::Connection> m_observers;
    SerialQueue m_queue{QStringLiteral("ai.velor.mac.host-accessibility")};
};
