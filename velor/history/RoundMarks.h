#pragma once

#include "history/LocalHistoryStoring.h"

#include <QString>
#include <QStringList>

#include <optional>

// The files that tell a later start what became of a voice round when the run that had it ended
// before its outcome was in history: beside a kept recording "rec-<UUID>.<ext>" in the recordings
// folder, the mark ".rec-<UUID>.<tag>" says that its round had no outcome yet (and of what kind it
// was); beside a capture file "velor-<UUID>.wav" in the private temporary folder, the notes
// "velor-<UUID>.<note>" say what the round was ("ask", "translate"), that the user cancelled it
// ("cancelled"), or that its outcome is in history although its copy was not made yet
// ("settled"). None of them is ever synced on its own: a mark goes to the disk with the synced
// copy of its recording.
namespace RoundMarks {

using RoundKind = LocalHistoryStoring::RoundKind;

// The tag of a round's kind: "dictate", "ask" or "translate".
[[nodiscard]] QString tagOf(const RoundKind &kind);
[[nodiscard]] const QStringList &tags();
[[nodiscard]] RoundKind kindOfTag(const QString &tag);

// A kept recording's name without its extension: "rec-<UUID>", the same for both forms.
[[nodiscard]] QString stem(const QString &name);
// The name of the recording kept as `opusName` in another form (".wav", ".opus").
[[nodiscard]] QString withExtension(const QString &opusName, const char *extension);
// The mark of a round without an outcome beside `name` (a dot name, which the sweep of stale
// recordings leaves alone).
[[nodiscard]] QString unsettledMarkName(const QString &name, const QString &tag);
void markUnsettled(const QString &folder, const QString &name, const RoundKind &kind);
// Every mark of `name`'s round goes.
void clearUnsettled(const QString &folder, const QString &name);
// Whether the recording a line names is in `folder`, as named or in its raw form.
[[nodiscard]] bool isKept(const QString &folder, const QString &name);

[[nodiscard]] QString captureNotePath(const QString &capturePath, const QString &note);
[[nodiscard]] const QStringList &captureNotes();
void noteCapture(const QString &capturePath, const QString &note);
void forgetCapture(const QString &capturePath);

} // namespace RoundMarks
