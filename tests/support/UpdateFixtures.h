#pragma once

#include "core/Json.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

// Update archives, their signatures and feeds for tests: archives are written by
// tests/integration/make_update_archive.py (from a JSON list of entries), signatures by
// `openssl pkeyutl -sign -rawin` with the build's throw-away key (update-test-key/ in the build
// folder). Its public half is known to the tests and to bin/velor-update-test, never to bin/velor.
namespace UpdateFixtures {

// The private key file.
[[nodiscard]] QString privateKeyFile();
// Its public half, as the updater takes a key (the raw 32 bytes in base64).
[[nodiscard]] QString publicKey();
// The copy of the program that trusts that key.
[[nodiscard]] QString updateTestProgram();

// Writes `path` from `entries`; false when the script failed.
bool makeArchive(const QString &path, const Json::Value &entries, bool stored = false);
// The Ed25519 signature of the file (64 bytes); empty on failure.
[[nodiscard]] QByteArray sign(const QString &path);

struct FeedItem {
    QString build;
    QString display;
    QUrl archive;
    qint64 length = 0;
    QByteArray signature;
    QString architecture;
    QString notes;
};
// An RSS feed of the items.
[[nodiscard]] QByteArray feed(const QList<FeedItem> &items);

// A shell script that writes its arguments into `record` beside its own folder's parent
// ("<version>/relaunched") and exits: the bin/velor of test archives.
[[nodiscard]] QString recordingLauncher();

} // namespace UpdateFixtures
