#pragma once

#include "platform/desktop/UrlOpener.h"

#include <QList>
#include <QUrl>

// Records every address it is asked to open and answers as the test set it (true by default).
// Installed as the application's opener while a RecordingUrlOpenerScope lives.
class RecordingUrlOpener final : public UrlOpener {
public:
    QList<QUrl> opened;
    bool succeeds = true;
    // Like the desktop's opener, an address it would refuse is refused (and still recorded).
    bool open(const QUrl &url) override
    {
        opened << url;
        return succeeds && isOpenable(url);
    }
};

struct RecordingUrlOpenerScope {
    RecordingUrlOpener opener;
    RecordingUrlOpenerScope() { UrlOpener::setShared(&opener); }
    ~RecordingUrlOpenerScope() { UrlOpener::setShared(nullptr); }
    RecordingUrlOpenerScope(const RecordingUrlOpenerScope &) = delete;
    RecordingUrlOpenerScope &operator=(const RecordingUrlOpenerScope &) = delete;
};
