#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Asks the user for files to open: the open mode of the file chooser. The caller allows a kind of
// file by its name patterns and says whether several may be chosen; folders are never chosen.
// The chooser reads nothing itself.
//
// Linux: Qt's file dialog, which goes through the desktop portal (org.freedesktop.portal.
// FileChooser) when the desktop offers one and shows Qt's own dialog otherwise.
class OpenFileChooser {
public:
    struct Request {
        // The allowed files by their name patterns ("*.png", "*.jpg" …); empty allows any file.
        QStringList patterns;
        // The kind as the dialog names it ("Images"); the patterns alone when empty.
        QString typeDescription;
        bool multiple = false;
        // The dialog's title; the system's default when empty.
        QString title;
    };

    // The name patterns of the image formats the application decodes.
    [[nodiscard]] static QStringList imagePatterns();

    virtual ~OpenFileChooser() = default;

    // Shows the dialog without blocking the event loop and calls `done` once, on the GUI thread,
    // after it closed: the absolute paths chosen in the dialog's order, or none (cancelled).
    virtual void chooseFiles(const Request &request, std::function<void(QStringList)> done) = 0;

    // The process's chooser: Qt's file dialog unless a test installed another.
    [[nodiscard]] static OpenFileChooser &shared();
    static void setShared(OpenFileChooser *chooser);
};
