#pragma once

#include "platform/desktop/PrivacySettingsOpener.h"

#include <QList>

// Records every panel it is asked to open; has a panel for every pane unless a test says there is
// none. Installed as the application's opener while it lives.
class RecordingPrivacySettingsOpener final : public PrivacySettingsOpener {
public:
    RecordingPrivacySettingsOpener() { setShared(this); }
    ~RecordingPrivacySettingsOpener() override { setShared(nullptr); }
    RecordingPrivacySettingsOpener(const RecordingPrivacySettingsOpener &) = delete;
    RecordingPrivacySettingsOpener &operator=(const RecordingPrivacySettingsOpener &) = delete;

    void open(Pane pane) override { opened << pane; }
    bool canOpen(Pane) const override { return panelsExist; }
    QList<Pane> opened;
    bool panelsExist = true;
};
