#pragma once

#include "platform/dialogs/SaveFileChooser.h"

// The save dialog of Qt Widgets (QFileDialog in AcceptSave mode), opened without blocking. Qt
// hands it to the desktop portal's file chooser when its platform theme uses the portal, and shows
// its own dialog otherwise. Needs a QApplication.
class QtSaveFileChooser final : public SaveFileChooser {
public:
    void chooseSaveLocation(const Request &request, std::function<void(std::optional<QString>)> done) override;
};
