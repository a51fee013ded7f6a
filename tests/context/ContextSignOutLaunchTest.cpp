// Sign-out clears the context library of the real `velor` program: words, phrases and the
// knowledge files planted before the launch are gone once the user declined the data terms and
// was signed out (tests/support LaunchedVelor).

#include "context/KnowledgeFile.h"
#include "context/ContextStore.h"

#include "platform/preferences/Preferences.h"

#include "support/LaunchedVelor.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

class ContextSignOutLaunchTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void signOutRemovesTheLibrary()
    {
        LaunchedVelor velor;
        // The skip is checked before the failure, so a launch that gives a reason to skip is
        // reported as skipped and not as failed.
        if (!velor.skipReason().isEmpty())
            QSKIP(qPrintable(QStringLiteral("CONTEXT LAUNCH TEST SKIPPED: ") + velor.skipReason()));
        QVERIFY2(velor.failure().isEmpty(), qPrintable(velor.failure()));
        // The paths come from the launched program's own environment, so the test plants and
        // checks files where that program looks for them.
        const QString container = QDir(velor.environment().value(QStringLiteral("XDG_DATA_HOME"))).filePath(QStringLiteral("Velor"));
        const QString kb = QDir(container).filePath(KnowledgeFile::kFilename);
        const QString images = QDir(container).filePath(KnowledgeFile::kImagesFolder);
        {
            // The block ends before the program starts: the preferences are flushed and this
            // object is gone, so two processes don't hold them at once.
            auto preferences = velor.preferences();
            ContextStore::saveDictionary({QStringLiteral("planted")}, *preferences);
            ContextStore::saveSnippets({Snippet{QUuid::createUuid(), QStringLiteral("n"), QStringLiteral("b")}}, *preferences);
            preferences->setValue(ContextStore::kDictionarySeededKey, true);
            // Fixes the language because the steps below find the button by its Chinese label.
            preferences->setValue(QStringLiteral("velor.ui.language"), QStringLiteral("zh-Hans"));
            preferences->flush();
            KnowledgeItem item;
            item.id = QUuid::createUuid();
            item.title = QStringLiteral("t");
            item.extractedText = QStringLiteral("x");
            KnowledgeFile::write(container, {item});
            // A subfolder makes the images folder non-empty, so removing it takes a recursive
            // delete.
            QDir().mkpath(QDir(images).filePath(QStringLiteral("ID")));
        }
        // Without this check, the test for the file's absence at the end could pass because it was
        // never written.
        QVERIFY(QFile::exists(kb));
        QVERIFY2(velor.start(), velor.output().constData());
        QVERIFY2(velor.signInWithEmailCode(), velor.output().constData());
        QVERIFY2(velor.waitForScreen([](const QList<LaunchedVelor::Shown> &elements) {
                     return LaunchedVelor::button(elements, QStringLiteral("不同意")).has_value();
                 }),
                 velor.lastScreen().constData());
        QVERIFY(velor.click(QStringLiteral("不同意")));
        // The log line shows that the sign-out was reached, not that the clearing is done, hence
        // the polling below.
        QVERIFY2(velor.waitForOutput("MAC-AUTH logout"), velor.output().constData());
        // Asks for the preferences again on each poll, since another process changes them. All
        // four traces must be gone in the same poll.
        const auto cleared = [&] {
            auto preferences = velor.preferences();
            return !preferences->contains(ContextStore::kDictionaryKey) && !preferences->contains(ContextStore::kSnippetsKey)
                   && !QFile::exists(kb) && !QFile::exists(images);
        };
        QVERIFY2(QTest::qWaitFor(cleared, LaunchedVelor::kTimeoutMs), velor.output().right(4000).constData());
        // Not tied to an account: the first-sync flag stays.
        QCOMPARE(velor.preferences()->boolValue(ContextStore::kDictionarySeededKey), true);
    }
};

VELOR_TEST(ContextSignOutLaunchTest)
#include "ContextSignOutLaunchTest.moc"
