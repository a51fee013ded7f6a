#pragma once

#include "platform/dialogs/OpenFileChooser.h"

// The open dialog of Qt Widgets (QFileDialog in AcceptOpen mode, existing files only), opened
// without blocking. Qt hands it to the desktop portal's file chooser when its platform theme uses
// the portal, and shows its own dialog otherwise. Needs a QApplication.
class QtOpenFileChooser final : public OpenFileChooser {
public:
    void chooseFile(const Request &request, std::function<void(Answer)> done) override;
    void chooseFiles(const Request &request, std::function<void(QStringList)> done) override;
};
