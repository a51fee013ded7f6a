// The clipboard library as the running program keeps it: the real `velor` program (tests/support
// LaunchedVelor) signed in against the fake backend with data consent given. A sentence copied
// with xclip reaches the backend as one "copy" change carrying the text's SHA-256 as its id; a
// six-digit code, and a copy the GTK host marks secret, are refused and never sent.

#include "ClipboardXclip.h"

#include "sync/ClipboardCloud.h"

#include "support/GtkTextHost.h"
#include "support/LaunchedVelor.h"
#include "support/TestRegistry.h"

#include "platform/preferences/Preferences.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

class ClipboardLaunchTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LaunchedVelor> m_velor;
    std::unique_ptr<GtkTextHost> m_host;

    QByteArray tail() const { return m_velor->output().right(4000); }

    bool xclipCopies(const QString &text) { return ClipboardXclip::copies(m_velor->environment(), text); }

    QList<QJsonObject> posted() const
    {
        QList<QJsonObject> bodies;
        for (const FakeBackend::Request &request : m_velor->requestsTo(QStringLiteral("/me/clipboard"))) {
            if (request.method == QLatin1String("POST"))
                bodies << QJsonDocument::fromJson(request.body).object();
        }
        return bodies;
    }

    bool postedText(const QString &text) const
    {
        for (const QJsonObject &body : posted()) {
            if (body.value(QStringLiteral("text")).toString() == text)
                return true;
        }
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
            QSKIP("CLIPBOARD LAUNCH TEST SKIPPED: xclip is not installed");
        m_velor = std::make_unique<LaunchedVelor>();
        if (!m_velor->skipReason().isEmpty())
            QSKIP(qPrintable(QStringLiteral("CLIPBOARD LAUNCH TEST SKIPPED: ") + m_velor->skipReason()));
        QVERIFY2(m_velor->failure().isEmpty(), qPrintable(m_velor->failure()));
        m_velor->presetReturningUser();
        QVERIFY2(m_velor->start(), tail().constData());
        QVERIFY2(m_velor->signInWithEmailCode(), qPrintable(m_velor->lastScreen() + tail()));
        // Signed in, the library has its grant and asks the server for its list.
        QVERIFY2(QTest::qWaitFor([&] { return !m_velor->requestsTo(QStringLiteral("/me/clipboard")).isEmpty(); },
                                 LaunchedVelor::kTimeoutMs),
                 tail().constData());
        m_host = std::make_unique<GtkTextHost>();
        QVERIFY(m_host->start(m_velor->environment()));
    }

    void cleanupTestCase()
    {
        m_host.reset();
        m_velor.reset();
    }

    void aCopiedSentenceReachesTheBackend()
    {
        const QString sentence = QStringLiteral("下午三点的会改到四点，地点不变。");
        QVERIFY(xclipCopies(sentence));
        QVERIFY2(QTest::qWaitFor([&] { return postedText(sentence); }, LaunchedVelor::kTimeoutMs), tail().constData());
        const QList<QJsonObject> bodies = posted();
        QCOMPARE(bodies.size(), 1);
        QCOMPARE(bodies.first().value(QStringLiteral("op")).toString(), QStringLiteral("copy"));
        QCOMPARE(bodies.first().value(QStringLiteral("id")).toString(), ClipboardCloud::sha256Hex(sentence));
        const FakeBackend::Request request = m_velor->requestsTo(QStringLiteral("/me/clipboard")).last();
        QVERIFY(request.headers.value(QStringLiteral("authorization")).startsWith(QLatin1String("Bearer ")));
    }

    void codesAndSecretsStayHere()
    {
        qsizetype from = m_velor->output().size();
        QVERIFY(xclipCopies(QStringLiteral("123456")));
        QVERIFY2(m_velor->waitForOutputAfter(from, "CLIPBOARD capture skipped=oneTimeCode len=6"), tail().constData());
        from = m_velor->output().size();
        QVERIFY(m_host->own({{QStringLiteral("UTF8_STRING"), "a password in a sentence"},
                             {QStringLiteral("x-kde-passwordManagerHint"), "secret"}}));
        QVERIFY2(m_velor->waitForOutputAfter(from, "CLIPBOARD capture skipped=secret"), tail().constData());
        // A later copy goes up; nothing before it but the first sentence did.
        const QString later = QStringLiteral("One more ordinary sentence.");
        QVERIFY(xclipCopies(later));
        QVERIFY2(QTest::qWaitFor([&] { return postedText(later); }, LaunchedVelor::kTimeoutMs), tail().constData());
        const QList<QJsonObject> bodies = posted();
        QCOMPARE(bodies.size(), 2);
        QVERIFY(!postedText(QStringLiteral("123456")));
        QVERIFY(!postedText(QStringLiteral("a password in a sentence")));
        QVERIFY(!m_velor->output().contains("a password in a sentence"));
    }
};

VELOR_TEST(ClipboardLaunchTest)
#include "ClipboardLaunchTest.moc"
