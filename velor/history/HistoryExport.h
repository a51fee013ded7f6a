#pragma once

#include "audio/HistoryRecording.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class SaveFileChooser;

// Saving a kept recording of a history entry as a file the user picks: a WAV recording is copied
// byte for byte, an Opus packet stream becomes an Ogg Opus file. The reading, conversion and
// writing run on a worker thread; the write is atomic.
namespace HistoryExport {

struct Failure {
    // The recording error when it was one (unreadable, malformed …); none for a write failure.
    std::optional<HistoryRecording::ExportError::Kind> kind;
    // The error's description in the interface language.
    QString description;
};

// The bytes to write for a stored recording: the file as is when it is a WAV, else its Ogg Opus
// conversion. Throws HistoryRecording::ExportError (unreadable when the file cannot be read).
[[nodiscard]] QByteArray exportData(const QString &sourcePath);

// The suggested extension (from the file's first 12 bytes) and name, then the dialog of
// `chooser`. After a confirmed dialog the file is written off the GUI thread and `completion`
// runs on the GUI thread (while `context` lives) with none on success or the failure. A cancelled
// dialog calls nothing.
void saveRecording(SaveFileChooser &chooser, const QString &sourcePath, const QDateTime &createdAt, QObject *context,
                   std::function<void(std::optional<Failure>)> completion);

} // namespace HistoryExport
