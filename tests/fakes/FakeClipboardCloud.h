#pragma once

#include "delivery/ClipboardCloudCapturing.h"

#include <QList>
#include <QString>
#include <QStringList>

// The clipboard library as the observer sees it, recording what it is offered. Inactive by
// default: the observer then reads nothing.
class FakeClipboardCloud final : public ClipboardCloudCapturing {
public:
    struct Capture {
        QString text;
        qint64 changeCount = 0;
        bool markedSecret = false;
    };

    bool active = false;
    qint64 recorded = 0;
    int syncs = 0;
    QList<Capture> captures;

    // The texts offered unmarked.
    [[nodiscard]] QStringList captured() const
    {
        QStringList texts;
        for (const Capture &capture : captures) {
            if (!capture.markedSecret)
                texts << capture.text;
        }
        return texts;
    }

    void requestSync() override { ++syncs; }
    bool hasActiveGrant() override { return active; }
    void capture(const QString &text, qint64 changeCount, bool markedSecret) override
    {
        captures.append({text, changeCount, markedSecret});
    }
    qint64 recordedChangeCount() override { return recorded; }
};
