/*
 * Puts in place what a round needs to be filtered, apart from a voice print and the switch, and
 * lets a test take single parts away again. The constructor points the bundle keys at one digest,
 * creates that digest's folder with an empty ready file, signs in and keeps the matching account
 * key. The members exist before the constructor body runs, so the home and the fake keychain are
 * there when it writes. The recording helpers share one sample pattern, so the PCM given to the
 * engine can be compared byte for byte with what was written.
 */
#pragma once

#include "account/SessionTokenStore.h"
#include "audio/HistoryRecording.h"
#include "core/BundleInfo.h"
#include "network/SessionKeychain.h"
#include "speech/SpeakerFocus.h"

#include "platform/preferences/Preferences.h"

#include "fakes/FakeKeychain.h"
#include "fakes/FakeVoiceFocusEngine.h"
#include "support/TestHelpers.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <vector>

// Speaker focus ready to use: a temporary home, the fake keychain with a signed-in session, the
// fake engine, in-memory preferences, and the bundle's model pack installed and ready.
struct SpeakerFocusFixture {
    static inline const QString kDigest =
        QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");

    // Declared first, so it is built before the other members and destroyed after them.
    TestHelpers::TemporaryHome home;
    FakeKeychainScope keychain;
    FakeVoiceFocusEngineScope engineScope;
    std::unique_ptr<Preferences> defaults = Preferences::inMemory();
    // The key of the first session. It does not follow a later signIn, so a test can still look up
    // the old account's items after a change.
    QString account;

    SpeakerFocusFixture()
    {
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kVoiceFocusPackURL), QStringLiteral("https://packs.example/p.zip"));
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kVoiceFocusPackSHA256), kDigest);
        QDir().mkpath(models());
        QFile ready(models() + QStringLiteral("/ready"));
        (void)ready.open(QIODevice::WriteOnly);
        signIn(QStringLiteral("token-one"));
        account = SessionKeychain::accountKey(QStringLiteral("token-one"));
    }
    ~SpeakerFocusFixture() { BundleInfo::clearOverrides(); }

    [[nodiscard]] FakeVoiceFocusEngine &engine() { return engineScope.engine; }
    [[nodiscard]] static QString models() { return SpeakerFocus::packFolder(kDigest); }
    [[nodiscard]] static KeychainQuery profileItem(const QString &account) { return {SpeakerFocus::kProfileService, account}; }

    static void signIn(const QString &token)
    {
        StoredToken record;
        record.token = token;
        record.expiresAt = 4'000'000'000.0;
        SessionKeychain::lockedSave(record, SessionTokenStore::current());
    }
    static void signOut() { SessionKeychain::lockedDelete(SessionTokenStore::current()); }

    // `bytes` bytes of 16-bit samples, each its index (plus one, so nothing is silent).
    [[nodiscard]] static std::vector<std::int16_t> samples(qsizetype bytes)
    {
        std::vector<std::int16_t> made(std::size_t(bytes / 2));
        // Values run from 1 to 30,000 and start again, which stays below the 16-bit limit of
        // 32,767. An odd byte count loses its last byte, since bytes / 2 rounds down.
        for (std::size_t i = 0; i < made.size(); ++i)
            made[i] = std::int16_t(i % 30000 + 1);
        return made;
    }
    [[nodiscard]] static QByteArray pcmOf(qsizetype bytes)
    {
        const std::vector<std::int16_t> made = samples(bytes);
        return QByteArray(reinterpret_cast<const char *>(made.data()), qsizetype(made.size() * 2));
    }
    // A 16 kHz mono WAV of `bytes` bytes of samples.
    [[nodiscard]] QString writeReading(qsizetype bytes, const QString &name = {}) const
    {
        // The default name holds the size, so two readings of different sizes can exist side by
        // side, while a second one of the same size replaces the first.
        const QString path = home.filePath(name.isEmpty() ? QStringLiteral("reading-%1.wav").arg(bytes) : name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(HistoryRecording::wavData(samples(bytes), 16000));
        return path;
    }
};
