#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

class BackendClient;
class SoulsLocalStoring;
class Preferences;

// The personas' alignment with the server, the one routine behind the personas store's refresh
// and the user-data sync's souls pass: fetch the system personas, the account's custom personas
// (sending up the local ones the account should have), the preset order and the active persona,
// settle the active persona and send it when the merge asks. One alignment runs at a time in the
// process: a call while one runs for the same account waits for its outcome.
//
// Whenever it resumes, it checks that the account it began with is still signed in, and stops
// without writing anything more when it is not, so no account's personas reach another account.
//
// Sending up: the first alignment of an account on this computer whose server list is empty sends
// every local custom persona (the user's from before the account had any). A persona whose upload
// failed stays local; its id is remembered with the account's fingerprint and later alignments
// send it again (unless the server has it by then) before they adopt the server's list. The
// account's fingerprint is recorded as aligned once nothing is left to send, so no persona is ever
// sent twice.
namespace SoulsAlignment {

// The fingerprint (shortSHA256Hex of the account key) whose custom personas were aligned here.
inline const QString kAlignedAccountKey = QStringLiteral("velor.customSoulsAlignedAccount");
// JSON text {"account": fingerprint, "ids": [ids]}: the personas still to send to that account.
inline const QString kPendingUploadKey = QStringLiteral("velor.customSoulsPendingUpload");

struct Outcome {
    enum class Result {
        aligned,
        // A fetch failed (`errorMessage` says why); what earlier steps stored stays.
        failed,
        // No session token when it began (`errorMessage` is the token's error).
        signedOut,
        // Another account (or nobody) was signed in by the time it resumed.
        accountChanged,
    };
    Result result = Result::signedOut;
    std::optional<QString> account; // the account key it ran for
    QString errorMessage;
};

// Writes the custom personas, the system personas and the active persona through `local`, and the
// preset order, the aligned fingerprint and the pending uploads to `defaults`. All three must
// outlive the call.
QCoro::Task<Outcome> align(BackendClient &backend, Preferences &defaults, SoulsLocalStoring &local);
[[nodiscard]] bool isRunning();

} // namespace SoulsAlignment
