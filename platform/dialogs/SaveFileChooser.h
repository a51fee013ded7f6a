#pragma once

#include <QString>

#include <functional>
#include <optional>

// Asks the user where to save a file: the save mode of the file chooser. The caller suggests a
// name and allows one file type by its extension; the answer is the chosen path, or none when the
// user cancelled. The chooser writes nothing itself.
//
// Linux: Qt's file dialog, which goes through the desktop portal (org.freedesktop.portal.
// FileChooser) when the desktop offers one and shows Qt's own dialog otherwise.
class SaveFileChooser {
public:
    struct Request {
        // The file name offered in the dialog ("velor-history-20260301-140700.txt").
        QString suggestedName;
        // The one allowed type, by its extension without the dot ("txt", "wav"); empty allows any
        // file. A name typed without it gets it appended.
        QString extension;
        // The type as the dialog names it ("Plain text"); the extension alone when empty.
        QString typeDescription;
        // The dialog's title; the system's default when empty.
        QString title;
    };

    virtual ~SaveFileChooser() = default;

    // Shows the dialog without blocking the event loop and calls `done` once, on the GUI thread,
    // after it closed: the absolute path chosen, or none (cancelled, closed, no path).
    virtual void chooseSaveLocation(const Request &request, std::function<void(std::optional<QString>)> done) = 0;

    // The process's chooser: Qt's file dialog unless a test installed another.
    [[nodiscard]] static SaveFileChooser &shared();
    static void setShared(SaveFileChooser *chooser);
};
