#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Asks the user for one file to open: the open mode of the file chooser. The caller names the
// file types it takes by their extensions; the answer is the chosen local file, a cancel, or a
// failure. The chooser reads nothing itself.
//
// Linux: Qt's file dialog, which goes through the desktop portal (org.freedesktop.portal.
// FileChooser) when the desktop offers one and shows Qt's own dialog otherwise.
class OpenFileChooser {
public:
    struct Request {
        // The extensions offered, without the dot ("pdf", "txt"); empty offers every file.
        QStringList extensions;
        // The offered types as the dialog names them ("Documents"); the extensions alone when empty.
        QString typeDescription;
        // The dialog's title; the system's default when empty.
        QString title;
    };

    enum class Failure {
        // No dialog can be shown in this process.
        unavailable,
        // What was chosen is not a file on this computer.
        notLocal,
    };

    // Exactly one of the three: a path, a failure, or neither (cancelled).
    struct Answer {
        std::optional<QString> path; // absolute
        std::optional<Failure> failure;
        [[nodiscard]] bool cancelled() const { return !path && !failure; }
    };

    virtual ~OpenFileChooser() = default;

    // Shows the dialog without blocking the event loop and calls `done` once, on the GUI thread,
    // after it closed.
    virtual void chooseFile(const Request &request, std::function<void(Answer)> done) = 0;

    // The process's chooser: Qt's file dialog unless a test installed another.
    [[nodiscard]] static OpenFileChooser &shared();
    static void setShared(OpenFileChooser *chooser);
};
