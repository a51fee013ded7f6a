#pragma once

#include <QString>

// What the clipboard observer needs of the clipboard library: a sync pass when observing starts,
// whether the library is active (only then are copied contents read), and the copied texts.
class ClipboardCloud {
public:
    virtual ~ClipboardCloud() = default;

    virtual void requestSync() = 0;
    // False when the clipboard library is off or settings sync is disabled.
    [[nodiscard]] virtual bool hasActiveGrant() = 0;
    virtual void capture(const QString &text, qint64 changeCount) = 0;
};
