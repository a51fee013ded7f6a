/*
 * Probes applications for an accessibility tree as they come to the front. Activations, and the
 * application already in front at start, pass through considerHost, which marks the process in
 * m_asked and queues one request. On the queue the request checks whether the host qualifies,
 * probes it and logs the result. Temporary failures go back to the GUI thread, the only place
 * where m_asked is touched, and clear the mark so that a later activation asks again.
 */
#include "delivery/HostAccessibilityEnabler.h"

#include "core/Async.h"
#include "core/Log.h"
#include "platform/accessibility/Accessibility.h"
#include "platform/accessibility/AccessibilityTrust.h"
#include "platform/windows/Workspace.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

namespace {

// Chromium-family browsers, by executable name or window class (lower case).
const QSet<QString> &chromiumHosts()
{
    // Looked up by exact match, so each channel's name needs its own entry. The set is first built
    // on the request queue or by a direct caller of qualifies; a function-local static is
    // initialised once even across threads.
    static const QSet<QString> hosts{
        QStringLiteral("chrome"), QStringLiteral("google-chrome"), QStringLiteral("google-chrome-stable"),
        QStringLiteral("google-chrome-beta"), QStringLiteral("google-chrome-unstable"), QStringLiteral("chromium"),
        QStringLiteral("chromium-browser"), QStringLiteral("msedge"), QStringLiteral("microsoft-edge"),
        QStringLiteral("microsoft-edge-stable"), QStringLiteral("microsoft-edge-beta"), QStringLiteral("microsoft-edge-dev"),
        QStringLiteral("brave"), QStringLiteral("brave-browser"), QStringLiteral("brave-browser-beta"),
        QStringLiteral("brave-browser-nightly"), QStringLiteral("vivaldi"), QStringLiteral("vivaldi-bin"),
        QStringLiteral("vivaldi-stable"), QStringLiteral("opera"), QStringLiteral("opera-gx"), QStringLiteral("thorium"),
        QStringLiteral("thorium-browser"),
    };
    return hosts;
}

bool exists(const QString &path) { return QFileInfo::exists(path); }

// Only two results say something about the tree; the others mean that the probe could not tell.
QString treeWord(AccessibilityError result)
{
    switch (result) {
    case AccessibilityError::success: return QStringLiteral("exposed");
    case AccessibilityError::attributeUnsupported: return QStringLiteral("none");
    default: return QStringLiteral("unknown");
    }
}

} // namespace

HostAccessibilityEnabler::HostAccessibilityEnabler(Workspace &workspace, Accessibility &accessibility,
                                                         AccessibilityTrust &trust, QObject *parent)
    : QObject(parent)
    , m_workspace(workspace)
    , m_accessibility(accessibility)
    , m_trust(trust)
{
}

// Ends the signals before the members go. m_queue is declared last and thus destroyed first, while
// the references and m_asked that its requests depend on still exist.
HostAccessibilityEnabler::~HostAccessibilityEnabler()
{
    for (const QMetaObject::Connection &observer : std::as_const(m_observers))
        disconnect(observer);
}

void HostAccessibilityEnabler::start()
{
    // The connection list doubles as the started flag.
    if (!m_observers.isEmpty())
        return;
    m_observers << connect(&m_workspace, &Workspace::didActivateApplication, this, [this](const RunningApplication &app) {
        // An empty path becomes nullopt, which considerHost turns away.
        considerHost(app.processIdentifier, app.bundlePath.isEmpty() ? std::nullopt : std::optional<QString>(app.bundlePath),
                     app.identifier());
    });
    // The system reuses process identifiers, so a mark left behind would keep a new process with
    // the same number from being asked.
    m_observers << connect(&m_workspace, &Workspace::didTerminateApplication, this, [this](qint32 pid) { forget(pid); });
    // The application already in front sends no activation of its own. If one arrives anyway, the
    // mark in m_asked prevents a second request.
    if (const std::optional<RunningApplication> app = m_workspace.frontmostApplication())
        considerHost(app->processIdentifier, app->bundlePath.isEmpty() ? std::nullopt : std::optional<QString>(app->bundlePath),
                     app->identifier());
}

void HostAccessibilityEnabler::considerHost(qint32 pid, const std::optional<QString> &bundlePath,
                                               const std::optional<QString> &bundleIdentifier)
{
    if (pid < 1 || pid == qint32(QCoreApplication::applicationPid()) || !bundlePath || m_asked.contains(pid))
        return;
    // Checked before the process is marked: a host seen without access stays unmarked and gets its
    // request at the first activation after access is granted.
    if (!m_trust.isTrusted())
        return;
    // Marked before queueing, so switching back and forth while the request waits adds no second
    // one. Hosts that turn out not to qualify stay marked too, which spares repeated file checks.
    m_asked.insert(pid);
    QPointer<HostAccessibilityEnabler> self(this);
    const QString path = *bundlePath;
    // The file checks and the call into the host can block, so they run away from the GUI thread.
    // The lambda holds copies of the path and identifier because the caller's references may be
    // gone when it runs.
    m_queue.async([self, this, pid, path, bundleIdentifier] {
        // The enabler outlives its queue (the destructor drains it), so `this` is valid here.
        requestManualAccessibility(pid, path, bundleIdentifier);
        (void)self;
    });
}

bool HostAccessibilityEnabler::qualifies(const QString &bundlePath, const std::optional<QString> &bundleIdentifier)
{
    const QString resources = bundlePath + QStringLiteral("/resources");
    // An Electron layout settles the answer either way: with app/out/vs present the host is
    // refused, even if its identifier names a browser.
    if (exists(resources + QStringLiteral("/app.asar")) || QFileInfo(resources + QStringLiteral("/app")).isDir())
        return !exists(resources + QStringLiteral("/app/out/vs"));
    if (!bundleIdentifier)
        return false;
    // "Google-chrome/chrome" becomes "google-chrome" and "chrome"; one matching part is enough.
    const QStringList parts = bundleIdentifier->toLower().split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (!part.isEmpty() && chromiumHosts().contains(part))
            return true;
    }
    return false;
}

void HostAccessibilityEnabler::requestManualAccessibility(qint32 pid, const QString &bundlePath,
                                                             const std::optional<QString> &bundleIdentifier)
{
    if (!qualifies(bundlePath, bundleIdentifier))
        return;
    // The desktop's accessibility layer has no switch that turns a running host's tree on: the
    // request only finds out whether the host exposes one (it does when it was started with
    // accessibility on), and the line says so.
    const AccessibilityError result = m_accessibility.requestHostAccessibility(pid, 1.0);
    qCInfo(lcText).noquote() << QStringLiteral("MAC-TEXT host accessibility probed pid=%1 result=%2 tree=%3")
                                    .arg(pid)
                                    .arg(int(result))
                                    .arg(treeWord(result));
    // These two results may change while the host runs, so its mark is removed. After any other
    // result, including a missing tree, the process stays marked until it ends.
    if (result == AccessibilityError::cannotComplete || result == AccessibilityError::apiDisabled) {
        // The posted call may run after the enabler has been destroyed; the guarded pointer is
        // empty then and the call does nothing.
        QPointer<HostAccessibilityEnabler> self(this);
        Async::postToGuiThread([self, pid] {
            if (self)
                self->forget(pid);
        });
    }
}

// Serves both ended processes and failed requests. Removing an identifier that is not in the set
// has no effect.
void HostAccessibilityEnabler::forget(qint32 pid)
{
    m_asked.remove(pid);
}
