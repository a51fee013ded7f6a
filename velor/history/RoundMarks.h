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
// ("cancelled"), that its outcome is in history although its copy was not made yet ("settled"), or
// that its text was delivered ("delivered", holding the outcome's line, written before the
// outcome's commit and kept with the capture until that commit is done). The next start's sweep
// carries a delivered note beside the recording as ".rec-<UUID>.delivered", where the start's
// history settles the round with it. None of them is ever synced on its own: a mark goes to the
// disk with the synced copy of its recording, and a note or a mark holding an outcome stays on the
// disk across a kill (a power cut before the next sync may lose it).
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
// Every mark of `name`'s round goes (the delivered outcome's too).
void clearUnsettled(const QString &folder, const QString &name);
// The delivered outcome of the round kept as `name`, beside its recording; false when it could
// not be written.
[[nodiscard]] QString deliveredMarkName(const QString &name);
bool keepDelivered(const QString &folder, const QString &name, const QByteArray &line);
// Whether the recording a line names is in `folder`, as named or in its raw form.
[[nodiscard]] bool isKept(const QString &folder, const QString &name);

[[nodiscard]] QString captureNotePath(const QString &capturePath, const QString &note);
[[nodiscard]] const QStringList &captureNotes();
void noteCapture(const QString &capturePath, const QString &note);
// The round's delivered outcome (its line's bytes) beside the capture; false when it could not be
// written.
bool noteDelivered(const QString &capturePath, const QByteArray &line);
// What a note or a mark of a delivered outcome holds; none without one.
[[nodiscard]] std::optional<QByteArray> readOutcome(const QString &path);
void forgetCapture(const QString &capturePath);

} // namespace RoundMarks
