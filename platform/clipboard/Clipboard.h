#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The contents of the clipboard as one item: (type, bytes) pairs in the item's own type order.
using ClipboardPairs = QList<QPair<QString, QByteArray>>;

// One type's data as read from the clipboard's owner.
struct ClipboardRead {
    enum class Status { ok, missing, tooLarge, timedOut };
    Status status = Status::missing;
    QByteArray data;

    [[nodiscard]] bool ok() const { return status == Status::ok; }
};

// The system clipboard seen as one item whose types are the formats its owner offers.
//
// The change count moves once per change of ownership (own writes included); the count of an own
// write is known when write() returns. Reading another application's data waits on that
// application, so every read has a time-out and a size limit.
//
// Linux (X11): the CLIPBOARD selection over a connection and window of our own (XFixes selection
// notifications count the changes); the types are its TARGETS. Velor's own contents are served from
// a thread of its own until another owner takes over. The PRIMARY selection (the text last
// selected, which some terminals paste with Shift+Insert) is a second one of the same kind.
class Clipboard {
public:
    virtual ~Clipboard() = default;

    // False without a clipboard to reach (no X display).
    [[nodiscard]] virtual bool isAvailable() const = 0;
    // Up to date with every change the window system made before this call.
    [[nodiscard]] virtual qint64 changeCount() = 0;
    // The offered types (empty: an empty clipboard); none when the owner did not answer in time.
    [[nodiscard]] virtual std::optional<QStringList> types(double timeout) = 0;
    // One type's data; tooLarge as soon as more than `maxBytes` arrive.
    [[nodiscard]] virtual ClipboardRead data(const QString &type, double timeout, qint64 maxBytes) = 0;
    // Takes the clipboard with these pairs (none: empties it) and answers the change count after
    // the write.
    virtual qint64 write(const ClipboardPairs &pairs) = 0;
    // `changed` runs whenever the change count moves, on a thread of the clipboard's own (it must
    // not call back into the clipboard there); an empty one stops it. False when this clipboard
    // cannot tell: its count must then be asked for from time to time.
    virtual bool notifyChanges(std::function<void()> changed)
    {
        (void)changed;
        return false;
    }

    // The clipboard of this process: X11 unless a test installed another.
    [[nodiscard]] static Clipboard &shared();
    static void setShared(Clipboard *clipboard);
    // The primary selection of this process, made when first asked for: X11 unless a test
    // installed another.
    [[nodiscard]] static Clipboard &primarySelection();
    static void setPrimarySelection(Clipboard *selection);
};
