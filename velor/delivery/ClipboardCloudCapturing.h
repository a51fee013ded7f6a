#pragma once

#include <QString>

// What the clipboard observer needs of the clipboard library: a sync pass when observing starts,
// whether the library is active (only then are copied contents read), the copies, and the count
// its change counts continue from.
class ClipboardCloudCapturing {
public:
    virtual ~ClipboardCloudCapturing() = default;

    virtual void requestSync() = 0;
    // False when the library is off (server switches, settings sync, consent) or nobody is signed in.
    [[nodiscard]] virtual bool hasActiveGrant() = 0;
    // A new clipboard text and the observer's change count of it. `markedSecret`: the owner marked
    // the contents secret or transient; the text is then not read (empty).
    virtual void capture(const QString &text, qint64 changeCount, bool markedSecret) = 0;
    // The change count the library recorded last (0 when none): the observer's counts continue
    // above it at every start, so a recorded count never matches a later copy.
    [[nodiscard]] virtual qint64 recordedChangeCount() = 0;
};
