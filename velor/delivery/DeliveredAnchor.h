#pragma once

#include <QString>

// The last text pasted into another application with the user's clipboard put back: the capture
// rebuilds the text before the caret from it when the field itself cannot be read and nothing has
// happened since the paste.
struct DeliveredAnchor {
    qint32 processIdentifier = 0;
    QString before;
    QString text;
    // Seconds of uptime from which the anchor counts (a little after the paste).
    double armedAt = 0;
    quint32 mouseDownCount = 0;

    friend bool operator==(const DeliveredAnchor &, const DeliveredAnchor &) = default;
};
