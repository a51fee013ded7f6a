// User-data sync as the running program does it: the real `velor` program (tests/support
// LaunchedVelor) signs in against the fake backend with data consent given; its foreground pass
// names the kinds it syncs and their owners fetch them. With the last use check a minute back, a
// dictate key press routed by the program looks at the server, sharing the account-record request
// the home page made when it came up (one GET me/quota). Three phrases saved before the next launch
// go up in that launch's pass as one mutation of three upserts.

#include "context/ContextStore.h"
#include "platform/preferences/Preferences.h"
#include "sync/PhraseOutbox.h"

#include "support/LaunchedVelor.h"
#include "support/TestRegistry.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <QtTest>

#include <algorithm>
#include <memory>

class UserDataSyncLaunchTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LaunchedVelor> m_velor;

    QByteArray tail() const { return m_velor->output().right(4000); }

private Q_SLOTS:
    void initTestCase()
    {
        m_velor = std::make_unique<LaunchedVelor>();
        if (!m_velor->skipReason().isEmpty())
            QSKIP(qPrintable(QStringLiteral("USER-DATA SYNC LAUNCH TEST SKIPPED: ") + m_velor->skipReason()));
        QVERIFY2(m_velor->failure().isEmpty(), qPrintable(m_velor->failure()));
        m_velor->presetReturningUser();
        {
            auto preferences = m_velor->preferences();
            preferences->setValue(QStringLiteral("velor.mac.userDataSync.usedCheckedAt"),
                                  double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - 60);
            preferences->flush();
        }
        // The home page's account record waits until the dictate press has looked at the server:
        // once answered, it counts as the last use check.
        m_velor->backend().script(QStringLiteral("GET"), QStringLiteral("/me/quota"),
                                  Json::Value::array({{{"hold", "quota"},
                                                       {"json", {{"daily", {{"used", 10}, {"limit", 1000}}},
                                                                 {"weekly", {{"used", 10}, {"limit", 5000}}},
                                                                 {"unlimited", false}}}}}));
        QVERIFY2(m_velor->start(), tail().constData());
        QVERIFY2(m_velor->signInWithEmailCode(), qPrintable(m_velor->lastScreen() + tail()));
    }

    void cleanupTestCase() { m_velor.reset(); }

    void signedInTheForegroundPassSyncsTheKinds()
    {
        QVERIFY2(m_velor->waitForOutput("USER-DATA-SYNC: foreground 跑 settings,dictionary,phrases,knowledge,souls,history"),
                 tail().constData());
        for (const QString &path : {QStringLiteral("/me/settings"), QStringLiteral("/me/dictionary"), QStringLiteral("/me/phrases"),
                                    QStringLiteral("/me/knowledge"), QStringLiteral("/me/system-souls")}) {
            QVERIFY2(QTest::qWaitFor([&] { return !m_velor->requestsTo(path).isEmpty(); }, LaunchedVelor::kTimeoutMs),
                     qPrintable(path + QLatin1Char('\n') + QString::fromUtf8(tail())));
        }
    }

    void aDictatePressLooksAtTheServerOnce()
    {
        const QString quota = QStringLiteral("/me/quota");
        // The home page's request, held at the server.
        QVERIFY2(QTest::qWaitFor([&] { return !m_velor->requestsTo(quota).isEmpty(); }, LaunchedVelor::kTimeoutMs), tail().constData());
        const qsizetype before = m_velor->output().size();
        QVERIFY(m_velor->x().xdotool({QStringLiteral("keydown"), QStringLiteral("105")})); // Right Control
        QVERIFY2(m_velor->waitForOutputAfter(before, "USER-DATA-SYNC: 开始用了,看一眼服务器"), tail().constData());
        QVERIFY(m_velor->x().xdotool({QStringLiteral("keyup"), QStringLiteral("105")}));
        m_velor->backend().release(QStringLiteral("quota"));
        // The answer reached the home page: the look at the server asked for no record of its own.
        QVERIFY2(m_velor->waitForScreen([](const QList<LaunchedVelor::Shown> &elements) {
                     return std::any_of(elements.begin(), elements.end(),
                                        [](const LaunchedVelor::Shown &element) { return element.name == QStringLiteral("今日用量 10 / 1,000 字"); });
                 }),
                 qPrintable(m_velor->lastScreen() + tail()));
        QCOMPARE(m_velor->requestsTo(quota).size(), 1);
    }

    void savedPhrasesGoUpInTheNextLaunchPass()
    {
        // Phrases saved by a build that did not sync them one by one (no outbox yet); a signed-out
        // start would clear them, the session kept in the keyring keeps them.
        QVERIFY(m_velor->stop());
        {
            auto preferences = m_velor->preferences();
            preferences->remove(PhraseOutboxStore::kKey);
            QList<Snippet> snippets;
            for (const QString &name : {QStringLiteral("周报"), QStringLiteral("地址"), QStringLiteral("签名")})
                snippets << Snippet{QUuid::createUuid(), name, name + QStringLiteral("的内容")};
            ContextStore::saveSnippets(snippets, *preferences);
        }
        const qsizetype before = m_velor->output().size();
        QVERIFY2(m_velor->start(), tail().constData());
        QVERIFY2(m_velor->waitForOutputAfter(before, "PHRASES-SYNC: 首次按条同步,服务器 0 条,本机补上去 3 条,待发 3 步"),
                 tail().constData());
        const QString mutations = QStringLiteral("/me/phrases/mutations");
        QVERIFY2(QTest::qWaitFor([&] { return !m_velor->requestsTo(mutations).isEmpty(); }, LaunchedVelor::kTimeoutMs),
                 tail().constData());
        const QList<FakeBackend::Request> posted = m_velor->requestsTo(mutations);
        QCOMPARE(posted.size(), 1);
        QCOMPARE(posted.first().method, QStringLiteral("POST"));
        const QJsonArray ops = QJsonDocument::fromJson(posted.first().body).object().value(QStringLiteral("ops")).toArray();
        QCOMPARE(ops.size(), 3);
        for (const QJsonValue &op : ops)
            QCOMPARE(op.toObject().value(QStringLiteral("op")).toString(), QStringLiteral("upsert"));
    }
};

VELOR_TEST(UserDataSyncLaunchTest)
#include "UserDataSyncLaunchTest.moc"
