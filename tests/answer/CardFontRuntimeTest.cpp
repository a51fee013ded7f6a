/*
 * Runs a CardFontRuntime against a real temporary folder and checks that its answers follow
 * "state.json". The tests put font files and state files in place through Folder, as the store
 * would, then ask for a font or a digest and look at what came back. A registrar shared between
 * test and runtime shows the work behind the answers: a counting one over the real registrar, or a
 * fake that lists its calls. The last test keeps four reader threads asking while the state is
 * replaced under them.
 */
#include "answer/CardFontRuntime.h"
#include "support/TestRegistry.h"

#include "fakes/CardFontFakes.h"
#include "CardFontTestFonts.h"

#include <QDir>
#include <QRawFont>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// A registrar that counts, over the real one.
class CountingRegistrar final : public CardFontRegistering {
public:
    std::atomic<int> registrations = 0;
    std::atomic<int> unregistrations = 0;
    std::optional<QString> registerFont(const QString &path) override
    {
        ++registrations;
        return m_real.registerFont(path);
    }
    void unregisterFont(const QString &path) override
    {
        ++unregistrations;
        m_real.unregisterFont(path);
    }
    std::optional<QString> lastNote() const override { return m_real.lastNote(); }
    std::optional<QFont> font(const QString &name, double size) const override { return m_real.font(name, size); }

private:
    CardFontRegistrar m_real;
};

struct Folder {
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }

    // Installs a copy of `source` as the store would and returns its record.
    CardFontState::Current install(const QString &source, const QString &extension, const QString &postScriptName) const
    {
        // The file is named after the digest of its own bytes, so the record's digest, file name
        // and content agree.
        const QByteArray bytes = fileBytes(source);
        const QString digest = sha256Of(bytes);
        QFile file(path(digest + QLatin1Char('.') + extension));
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        return {digest, digest + QLatin1Char('.') + extension, postScriptName};
    }
    // Replaces "state.json" as the store does: a new file renamed over the old one.
    void writeState(const CardFontState &state) const
    {
        // The temporary file lies in the same folder, so the rename stays within one file system
        // and swaps the state in one step: a reader opens the old file or the new one, never half
        // of either.
        const QString temporary = path(QStringLiteral(".state.tmp"));
        QFile file(temporary);
        if (file.open(QIODevice::WriteOnly))
            file.write(state.encode());
        // QFile buffers writes; renaming before the close could publish a state that is still
        // incomplete.
        file.close();
        ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path(QStringLiteral("state.json"))).constData());
    }
};

// Reads the PostScript name from the "name" table of the face Qt resolved, so a silent fallback to
// another font shows up as a different name.
QString resolvedName(const QFont &font) { return CardFontRegistrar::postScriptName(QRawFont::fromFont(font).fontTable("name")); }

} // namespace

// The reader side of the card font, on any thread, following the state file.
class CardFontRuntimeTest : public QObject {
    Q_OBJECT

    static CardFontRuntime make(const Folder &folder, std::shared_ptr<CardFontRegistering> registrar)
    {
        // The clock stands still at 5.0, the value failedAt() gives back after a failure.
        return CardFontRuntime(folder.dir.path(), std::move(registrar), [] { return 5.0; });
    }

private Q_SLOTS:
    void withoutFolderNothing()
    {
        CardFontRuntime runtime(std::nullopt, std::make_shared<FakeCardFontRegistrar>(), [] { return 1.0; });
        QCOMPARE(runtime.font(12), std::nullopt);
        QCOMPARE(runtime.currentSHA256(), std::nullopt);
    }

    void followsTheStateFile()
    {
        Folder folder;
        auto registrar = std::make_shared<CountingRegistrar>();
        CardFontRuntime runtime = make(folder, registrar);
        const CardFontState::Current garamond = folder.install(garamondFile(), QStringLiteral("otf"), QStringLiteral("EBGaramond12-Regular"));
        folder.writeState({garamond, std::nullopt, 1.0});
        const std::optional<QFont> font = runtime.font(12);
        QVERIFY(font);
        QCOMPARE(resolvedName(*font), QStringLiteral("EBGaramond12-Regular"));
        QCOMPARE(runtime.currentSHA256(), garamond.sha256);

        // The store installs another font.
        const CardFontState::Current dejaVu = folder.install(dejaVuFile(), QStringLiteral("ttf"), QStringLiteral("DejaVuSans"));
        folder.writeState({dejaVu, std::nullopt, 2.0});
        // The digest is asked for before any font, so this question by itself has to notice the
        // new state.
        QCOMPARE(runtime.currentSHA256(), dejaVu.sha256);
        QCOMPARE(resolvedName(*runtime.font(20)), QStringLiteral("DejaVuSans"));
        QCOMPARE(registrar->unregistrations.load(), 1);

        // Same content, new modification time: kept, not registered again.
        const int registrations = registrar->registrations;
        folder.writeState({dejaVu, std::nullopt, 2.0});
        QVERIFY(runtime.font(12));
        QCOMPARE(registrar->registrations.load(), registrations);

        // Back to the default font.
        folder.writeState({std::nullopt, std::nullopt, 3.0});
        QCOMPARE(runtime.font(12), std::nullopt);
        QCOMPARE(registrar->unregistrations.load(), 2);
    }

    void missingFileIsNotRetriedUntilTheStateChanges()
    {
        Folder folder;
        auto registrar = std::make_shared<FakeCardFontRegistrar>();
        CardFontRuntime runtime = make(folder, registrar);
        const QString digest = sha256Of("x");
        folder.writeState({CardFontState::Current{digest, digest + QStringLiteral(".otf"), QStringLiteral("PS")}, std::nullopt, 1.0});
        QCOMPARE(runtime.font(12), std::nullopt);
        QCOMPARE(runtime.failedAt(), 5.0);
        QFile file(folder.path(digest + QStringLiteral(".otf")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QCOMPARE(runtime.font(12), std::nullopt); // the file appeared, but the state did not change
        // Still no call: the missing file was found out before the registrar was asked.
        QCOMPARE(registrar->calls, QStringList());
        // A new name and time make the content differ, so the same file is tried again. It is
        // empty, which the fake registrar accepts.
        folder.writeState({CardFontState::Current{digest, digest + QStringLiteral(".otf"), QStringLiteral("PS-") + digest.left(8)}, std::nullopt, 2.0});
        QVERIFY(runtime.font(12));
        QCOMPARE(registrar->calls, QStringList{QStringLiteral("register ") + digest + QStringLiteral(".otf")});
    }

    // The file exists under exactly the recorded name, so its absence cannot be the reason for
    // refusing it. Neither a digest nor a registrar call may come of such a record.
    void refusesAnUpperCaseName()
    {
        Folder folder;
        auto registrar = std::make_shared<FakeCardFontRegistrar>();
        CardFontRuntime runtime = make(folder, registrar);
        const QString digest = sha256Of("x");
        QFile file(folder.path(digest.toUpper() + QStringLiteral(".otf")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        folder.writeState({CardFontState::Current{digest, digest.toUpper() + QStringLiteral(".otf"), QStringLiteral("PS")}, std::nullopt, 1.0});
        QCOMPARE(runtime.currentSHA256(), std::nullopt);
        QCOMPARE(registrar->calls, QStringList());
    }

    void manyThreadsWhileTheStoreWrites()
    {
        Folder folder;
        CardFontRuntime runtime = make(folder, std::make_shared<CardFontRegistrar>());
        const CardFontState::Current garamond = folder.install(garamondFile(), QStringLiteral("otf"), QStringLiteral("EBGaramond12-Regular"));
        const CardFontState::Current dejaVu = folder.install(dejaVuFile(), QStringLiteral("ttf"), QStringLiteral("DejaVuSans"));
        folder.writeState({garamond, std::nullopt, 1.0});
        std::atomic<bool> stop = false;
        // Readers count wrong answers instead of using QCOMPARE, which on failure returns from the
        // enclosing function and here would end just the lambda.
        std::atomic<int> wrongAnswers = 0;
        std::vector<std::thread> readers;
        for (int i = 0; i < 4; ++i) {
            readers.emplace_back([&] {
                while (!stop) {
                    // Digest and font are judged apart: the state may be replaced between the two
                    // calls, so they need not belong to the same font. Having no answer is
                    // accepted as well.
                    const std::optional<QString> digest = runtime.currentSHA256();
                    if (digest && *digest != garamond.sha256 && *digest != dejaVu.sha256)
                        ++wrongAnswers;
                    if (const std::optional<QFont> font = runtime.font(11)) {
                        if (font->pointSizeF() != 11.0)
                            ++wrongAnswers;
                    }
                }
            });
        }
        // Even rounds write DejaVu and odd ones Garamond, so the font changes from round to round:
        // 0 gives DejaVu, 1 Garamond, up to 39 with Garamond.
        for (int round = 0; round < 40; ++round)
            folder.writeState({round % 2 ? garamond : dejaVu, std::nullopt, double(round)});
        folder.writeState({dejaVu, std::nullopt, 100.0});
        // Readers are stopped and joined before the checks, since a failing QCOMPARE returns at
        // once and destroying a joinable std::thread ends the program.
        stop = true;
        for (std::thread &reader : readers)
            reader.join();
        QCOMPARE(wrongAnswers.load(), 0);
        QCOMPARE(runtime.currentSHA256(), dejaVu.sha256);
        folder.writeState({std::nullopt, std::nullopt, 101.0});
        QCOMPARE(runtime.font(12), std::nullopt);
    }
};

VELOR_TEST(CardFontRuntimeTest)
#include "CardFontRuntimeTest.moc"
