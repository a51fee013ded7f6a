#include "delivery/ClipboardObserver.h"

#include "core/Log.h"
#include "core/Text.h"
#include "delivery/ClipboardCloudCapturing.h"
#include "delivery/DeliverableText.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/time/Clock.h"
#include "platform/windows/Workspace.h"

#include <QCoroFuture>
#include <QPointer>
#include <QtConcurrent>

#include <atomic>

namespace {

std::atomic<ClipboardObserver *> installedObserver{nullptr};
std::atomic<ClipboardCloudCapturing *> installedCloud{nullptr};

// Browsers by window class or executable (lower case, a prefix: "firefox-esr", "vivaldi-stable").
const QStringList &browsers()
{
    static const QStringList names{QStringLiteral("firefox"), QStringLiteral("google-chrome"), QStringLiteral("chromium"),
                                   QStringLiteral("microsoft-edge"), QStringLiteral("brave"), QStringLiteral("opera"),
                                   QStringLiteral("vivaldi"), QStringLiteral("epiphany")};
    return names;
}

// Forwards to whichever clipboard library is installed when the call is made; without one the
// library is never active, so copies are not read.
class InstalledCloud final : public ClipboardCloudCapturing {
public:
    void requestSync() override
    {
        if (ClipboardCloudCapturing *cloud = installedCloud.load())
            cloud->requestSync();
    }
    bool hasActiveGrant() override
    {
        ClipboardCloudCapturing *cloud = installedCloud.load();
        return cloud && cloud->hasActiveGrant();
    }
    void capture(const QString &text, qint64 changeCount, bool markedSecret) override
    {
        if (ClipboardCloudCapturing *cloud = installedCloud.load())
            cloud->capture(text, changeCount, markedSecret);
    }
    qint64 recordedChangeCount() override
    {
        ClipboardCloudCapturing *cloud = installedCloud.load();
        return cloud ? cloud->recordedChangeCount() : 0;
    }
};

QString yesNo(bool value) { return value ? QStringLiteral("yes") : QStringLiteral("no"); }

} // namespace

ClipboardObserver::ClipboardObserver(Clipboard &clipboard, Workspace &workspace, ClipboardCloudCapturing &cloud, QObject *parent)
    : QObject(parent)
    , m_clipboard(clipboard)
    , m_workspace(workspace)
    , m_cloud(cloud)
    , m_lastChangeCount(clipboard.changeCount())
{
}

ClipboardObserver::~ClipboardObserver()
{
    if (m_started)
        m_clipboard.notifyChanges({});
    m_timer.cancel();
    for (const QMetaObject::Connection &observer : std::as_const(m_observers))
        disconnect(observer);
}

ClipboardObserver &ClipboardObserver::shared()
{
    if (ClipboardObserver *observer = installedObserver.load())
        return *observer;
    static InstalledCloud cloud;
    static ClipboardObserver observer(Clipboard::shared(), Workspace::shared(), cloud);
    return observer;
}

void ClipboardObserver::setShared(ClipboardObserver *observer) { installedObserver.store(observer); }
void ClipboardObserver::setCloud(ClipboardCloudCapturing *cloud) { installedCloud.store(cloud); }

double ClipboardObserver::now() const { return Clock::shared().uptimeSeconds(); }

void ClipboardObserver::start()
{
    if (m_started)
        return;
    m_started = true;
    m_lastChangeCount = m_clipboard.changeCount();
    m_countBase = m_cloud.recordedChangeCount() + 1 - m_lastChangeCount;
    m_cloud.requestSync();
    m_frontmostPID = m_workspace.frontmostProcessIdentifier();
    QPointer<ClipboardObserver> self(this);
    m_observers << connect(&m_workspace, &Workspace::didActivateApplication, this, [self](const RunningApplication &app) {
        if (!self)
            return;
        // A copy made just before the switch belongs to the application it was made in.
        self->poll();
        self->m_frontmostPID = app.processIdentifier;
    });
    // The clipboard says when it changes, so nothing runs while the user copies nothing; one that
    // cannot is looked at twice a second. The notice comes on the clipboard's thread: the poll
    // runs on ours (and not at all once the observer is gone, which stops the notices first).
    const bool notified = m_clipboard.notifyChanges([this] {
        QMetaObject::invokeMethod(this, &ClipboardObserver::poll, Qt::QueuedConnection);
    });
    if (!notified) {
        m_timer = Scheduler::shared().every(std::chrono::milliseconds(500), this, [self] {
            if (self)
                self->poll();
        });
    }
}

void ClipboardObserver::poll()
{
    const qint64 count = m_clipboard.changeCount();
    if (count == m_lastChangeCount)
        return;
    if (m_ownHolds > 0) {
        markOwnChange();
        return;
    }
    m_lastChangeCount = count;
    m_change = RecentCopy::Change{now(), m_frontmostPID, false, false};
    if (!m_cloud.hasActiveGrant())
        return;
    const QStringList types = m_clipboard.types(RecentCopy::readTimeout).value_or(QStringList());
    // A secret is never read; the library hears only that the copy was marked.
    if (RecentCopy::isSensitive(types, m_clipboard)) {
        m_cloud.capture(QString(), m_countBase + count, true);
        return;
    }
    const std::optional<QString> text = RecentCopy::plainString(types, m_clipboard);
    if (text && m_clipboard.changeCount() == count)
        m_cloud.capture(*text, m_countBase + count, false);
}

qint64 ClipboardObserver::changeCount() { return m_countBase + m_clipboard.changeCount(); }

void ClipboardObserver::markOwnChange()
{
    m_lastChangeCount = m_clipboard.changeCount();
    m_change = RecentCopy::Change{now(), m_frontmostPID, true, false};
}

void ClipboardObserver::holdOwnChanges(bool held)
{
    if (held) {
        // What changed before the hold is the user's.
        poll();
        ++m_ownHolds;
    } else if (m_ownHolds > 0) {
        poll();
        --m_ownHolds;
    }
}

std::optional<QString> ClipboardObserver::recentCopyText(ResultDestinations::Caret caret, std::optional<qint32> processIdentifier)
{
    if (caret != ResultDestinations::Caret::unknown)
        return std::nullopt;
    poll();
    const double at = now();
    if (!m_change) {
        qCInfo(lcText).noquote() << QStringLiteral("MAC-TEXT recent copy: no age=-1ms sameApp=no own=no used=no");
        return std::nullopt;
    }
    const double age = at - m_change->at;
    const bool sameApp = m_change->frontmostPID && processIdentifier && *m_change->frontmostPID == *processIdentifier;
    if (!m_change->byVelor && !m_change->used && sameApp && age >= 0 && age <= 10.0) {
        const QStringList types = m_clipboard.types(RecentCopy::readTimeout).value_or(QStringList());
        if (const std::optional<QString> text = RecentCopy::text(types, 1000, m_clipboard)) {
            m_change->used = true;
            qCInfo(lcText).noquote() << QStringLiteral("MAC-TEXT recent copy: yes chars=%1").arg(Text::graphemeCount(*text));
            return text;
        }
        qCInfo(lcText).noquote() << QStringLiteral("MAC-TEXT recent copy: no (not usable text: sensitive / remote / empty / too long)");
        return std::nullopt;
    }
    qCInfo(lcText).noquote() << QStringLiteral("MAC-TEXT recent copy: no age=%1ms sameApp=%2 own=%3 used=%4")
                                    .arg(qint64(age * 1000.0))
                                    .arg(yesNo(sameApp), yesNo(m_change->byVelor), yesNo(m_change->used));
    return std::nullopt;
}

void ClipboardObserver::copyText(const QString &text)
{
    m_clipboard.write(RecentCopy::textPairs(DeliverableText::cleaned(text), false));
    markOwnChange();
}

void ClipboardObserver::copyImage(const QByteArray &pngData)
{
    m_clipboard.write({{QStringLiteral("image/png"), pngData}});
    markOwnChange();
}

bool ClipboardObserver::isBrowser(const RunningApplication &application)
{
    const QString windowClass = application.windowClass.toLower();
    const QString executable = application.executableName.toLower();
    for (const QString &name : browsers()) {
        if ((!windowClass.isEmpty() && windowClass.startsWith(name)) || (!executable.isEmpty() && executable.startsWith(name)))
            return true;
    }
    return false;
}

QCoro::Task<std::optional<QString>> ClipboardObserver::frontmostBrowserTitle(std::optional<RunningApplication> application)
{
    if (!application || !isBrowser(*application))
        co_return std::nullopt;
    Workspace *workspace = &m_workspace;
    const qint32 pid = application->processIdentifier;
    const std::optional<QString> title = co_await QtConcurrent::run([workspace, pid] { return workspace->activeWindowTitle(pid); });
    if (!title)
        co_return std::nullopt;
    const QString trimmed = Text::trimmed(*title);
    if (trimmed.isEmpty())
        co_return std::nullopt;
    co_return Text::prefixGraphemes(trimmed, 200);
}
