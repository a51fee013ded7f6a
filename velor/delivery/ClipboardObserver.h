#pragma once

#include "delivery/ClipboardObserving.h"
#include "delivery/Pasteboard.h"
#include "delivery/ResultDestination.h"
#include "platform/time/Scheduler.h"
#include "platform/windows/Workspace.h"

#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QMetaObject>
#include <QObject>

#include <optional>

class Clipboard;
class ClipboardCloudCapturing;

// Watches the clipboard for the application's lifetime: who made the last change (the application
// in front then, and whether it was our own write), the recent copy a translation round may use,
// the copies offered to the clipboard library, and the one path of Velor's own copies.
//
// Its change count counts the clipboard's changes of owner. It starts, at every start(), above
// the count the clipboard library recorded last, so a count recorded in an earlier run never
// matches a later copy. GUI thread only.
class ClipboardObserver final : public QObject, public ClipboardObserving {
    Q_OBJECT

public:
    ClipboardObserver(Clipboard &clipboard, Workspace &workspace, ClipboardCloudCapturing &cloud, QObject *parent = nullptr);
    ~ClipboardObserver() override;

    // The application's observer (the shared clipboard and workspace, and the clipboard library
    // installed with setCloud()).
    [[nodiscard]] static ClipboardObserver &shared();
    // Installs the observer shared() answers (tests; none: the application's own).
    static void setShared(ClipboardObserver *observer);
    // The clipboard library the application's observer offers copies to.
    static void setCloud(ClipboardCloudCapturing *cloud);

    void start() override;
    void poll();
    // The observer's count of clipboard changes now (see above).
    [[nodiscard]] qint64 changeCount();
    void markOwnChange();
    // While held, every change is Velor's own doing (the copy probe's synthetic copy).
    void holdOwnChanges(bool held);

    [[nodiscard]] std::optional<QString> recentCopyText(ResultDestinations::Caret caret, std::optional<qint32> processIdentifier);

    // Velor's own copies: the clipboard holds this text (or image) until the user copies again.
    // The text goes without its control characters (DeliverableText).
    void copyText(const QString &text);
    void copyImage(const QByteArray &pngData);

    // The trimmed title (≤ 200 characters) of a known browser's active window, read off the GUI thread.
    [[nodiscard]] QCoro::Task<std::optional<QString>> frontmostBrowserTitle(std::optional<RunningApplication> application);
    [[nodiscard]] static bool isBrowser(const RunningApplication &application);

    [[nodiscard]] const std::optional<RecentCopy::Change> &change() const { return m_change; }
    [[nodiscard]] std::optional<qint32> frontmostPID() const { return m_frontmostPID; }
    [[nodiscard]] Clipboard &clipboard() const { return m_clipboard; }

private:
    [[nodiscard]] double now() const;

    Clipboard &m_clipboard;
    Workspace &m_workspace;
    ClipboardCloudCapturing &m_cloud;
    // Of the clipboard's own count, which starts at 0 with the process.
    qint64 m_lastChangeCount = 0;
    // Added to the clipboard's count to give the observer's.
    qint64 m_countBase = 0;
    std::optional<qint32> m_frontmostPID;
    std::optional<RecentCopy::Change> m_change;
    ScheduledCall m_timer;
    bool m_started = false;
    int m_ownHolds = 0;
    QList<QMetaObject::Connection> m_observers;
};
