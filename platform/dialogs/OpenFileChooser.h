#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Asks the user for files to open: the open mode of the file chooser, for one file or several.
// The caller names the file types it takes by their extensions; folders are never chosen. The
// chooser reads nothing itself.
//
// Linux: Qt's file dialog, which goes through the desktop portal (org.freedesktop.portal.
// FileChooser) when the desktop offers one and shows Qt's own dialog otherwise.
class OpenFileChooser {
public:
    // Where the dialog starts.
    enum class Folder { documents, pictures };

    struct Request {
        // The extensions offered, without the dot ("pdf", "txt"); empty offers every file.
        QStringList extensions;
        // The offered types as the dialog names them ("Documents"); the extensions alone when empty.
        QString typeDescription;
        // The dialog's title; the system's default when empty.
        QString title;
        Folder folder = Folder::documents;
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

    // The extensions of the image formats the application decodes ("png", "jpg" …).
    [[nodiscard]] static QStringList imageExtensions();

    virtual ~OpenFileChooser() = default;

    // Both show the dialog without blocking the event loop and call `done` once, on the GUI
    // thread, after it closed. One file:
    virtual void chooseFile(const Request &request, std::function<void(Answer)> done) = 0;
    // Several files: the absolute paths of the local files chosen, in the dialog's order; none when
    // cancelled or when no dialog can be shown.
    virtual void chooseFiles(const Request &request, std::function<void(QStringList)> done) = 0;

    // The process's chooser: Qt's file dialog unless a test installed another.
    [[nodiscard]] static OpenFileChooser &shared();
    static void setShared(OpenFileChooser *chooser);
};
