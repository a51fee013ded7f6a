// The desktop's web-page opener over a stand-in for xdg-open: a failure xdg-open reports after it
// started (it found no browser) reaches the caller, a page that opened reports nothing, and an
// address it refuses or a missing opener are told at once.

#include "platform/desktop/linux/XdgUrlOpener.h"

#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class UrlOpenerTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // An xdg-open that notes the address it got, then ends with `status`.
    QString opener(int status)
    {
        const QString path = m_dir.filePath(QStringLiteral("xdg-open-%1").arg(status));
        QFile script(path);
        if (!script.open(QIODevice::WriteOnly))
            return {};
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"%1\"\nexit %2\n")
                         .arg(m_dir.filePath(QStringLiteral("asked")))
                         .arg(status)
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // The opener's own processes are gone: whatever they ended with has been heard.
    static bool openersEnded()
    {
        return QTest::qWaitFor([] { return QCoreApplication::instance()->findChildren<QProcess *>().isEmpty(); },
                               TestHelpers::kSettleTimeoutMs);
    }

private Q_SLOTS:
    void init() { QFile::remove(m_dir.filePath(QStringLiteral("asked"))); }

    void theDesktopsAnswerReachesTheCaller_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("unopened");
        QTest::newRow("a browser showed it") << 0 << false;
        // xdg-open's "no program for this address": no browser is set.
        QTest::newRow("no browser") << 3 << true;
        QTest::newRow("the browser failed") << 4 << true;
    }
    void theDesktopsAnswerReachesTheCaller()
    {
        QFETCH(int, status);
        QFETCH(bool, unopened);
        XdgUrlOpener desktop(opener(status));
        int told = 0;
        desktop.openWatched(QUrl(QStringLiteral("https://velor.ai/releases")), [&told] { ++told; });
        QVERIFY(openersEnded());
        QFile asked(m_dir.filePath(QStringLiteral("asked")));
        QVERIFY(asked.open(QIODevice::ReadOnly));
        QCOMPARE(asked.readAll(), QByteArray("https://velor.ai/releases\n"));
        QCOMPARE(told, unopened ? 1 : 0);
    }

    void refusalsAreToldAtOnce()
    {
        int told = 0;
        XdgUrlOpener desktop(opener(0));
        desktop.openWatched(QUrl(QStringLiteral("file:///etc/passwd")), [&told] { ++told; });
        QCOMPARE(told, 1);
        QVERIFY(!desktop.open(QUrl(QStringLiteral("http://example.com/"))));
        XdgUrlOpener missing(m_dir.filePath(QStringLiteral("no-such-opener")));
        missing.openWatched(QUrl(QStringLiteral("https://velor.ai/")), [&told] { ++told; });
        QVERIFY(openersEnded());
        QCOMPARE(told, 2);
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("asked"))));
    }
};

VELOR_TEST(UrlOpenerTest)
#include "UrlOpenerTest.moc"
