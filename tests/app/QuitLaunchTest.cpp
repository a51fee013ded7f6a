// Quitting the real `velor` program (tests/support LaunchedVelor) while its main window is still
// making views: signed in, on the history page of sixty entries, the list is scrolled and the
// program is told to quit (SIGTERM) at once, while the list makes the rows beyond its edge between
// frames. The program ends with status 0 and its QML engine warns of no view left half made. A
// quit comes at a different moment of that work each round; without the window finishing its
// views before it goes, about every other round warned.

#include "core/BundleInfo.h"
#include "history/HistoryPersistence.h"
#include "history/HistoryRowDatabase.h"
#include "history/InteractionLog.h"

#include "platform/files/StandardLocations.h"

#include "support/LaunchedVelor.h"
#include "support/TestRegistry.h"

#include <QDateTime>
#include <QDir>
#include <QtTest>

#include <memory>

class QuitLaunchTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LaunchedVelor> m_velor;

private Q_SLOTS:
    void initTestCase()
    {
        m_velor = std::make_unique<LaunchedVelor>();
        if (!m_velor->skipReason().isEmpty())
            QSKIP(qPrintable(QStringLiteral("QUIT LAUNCH TEST SKIPPED: ") + m_velor->skipReason()));
        QVERIFY2(m_velor->failure().isEmpty(), qPrintable(m_velor->failure()));
        const QString container = m_velor->folder(QStringLiteral("data")) + QLatin1Char('/')
                                  + StandardLocations::containerDirectoryName(BundleInfo::bundleIdentifier());
        QVERIFY(QDir().mkpath(container));
        QList<HistoryRow> planted;
        const double now = double(QDateTime::currentMSecsSinceEpoch());
        for (int i = 1; i <= 60; ++i) {
            InteractionLog log;
            log.id = i;
            log.kind = InteractionKind::dictate;
            log.createdAt = now - i * 3'600'000.0;
            log.outputText = QStringLiteral("第 %1 条听写，长到占满一行的一段话。").arg(i);
            log.status = QStringLiteral("ok");
            planted.append({QString::number(log.id), log.createdAt, HistoryPersistence::encodeRecord(log).value()});
        }
        HistoryRowDatabase(container + QStringLiteral("/history.sqlite")).save(planted, {});
        m_velor->presetReturningUser();
        QVERIFY2(m_velor->start(), m_velor->output().constData());
        QVERIFY2(m_velor->signInWithEmailCode(), qPrintable(m_velor->lastScreen() + m_velor->output().right(4000)));
    }

    void cleanupTestCase() { m_velor.reset(); }

    void quitsWithNoViewHalfMade()
    {
        for (int round = 0; round < 4; ++round) {
            if (round > 0)
                QVERIFY2(m_velor->start(), m_velor->output().right(4000).constData());
            QVERIFY2(m_velor->click(QStringLiteral("历史")), qPrintable(m_velor->lastScreen()));
            // The wheel over the list, a few steps more each round.
            std::optional<LaunchedVelor::Shown> frame;
            for (const LaunchedVelor::Shown &element : m_velor->shownElements()) {
                if (element.role == 23 && element.name == QLatin1String("Velor")) // the main window's frame
                    frame = element;
            }
            QVERIFY(frame);
            const QPoint middle = frame->extents.center();
            QVERIFY(m_velor->x().xdotool({QStringLiteral("mousemove"), QString::number(middle.x()), QString::number(middle.y()),
                                          QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(1 + 2 * round),
                                          QStringLiteral("5")}));
            const qsizetype from = m_velor->output().size();
            QVERIFY(m_velor->stop());
            const QByteArray run = m_velor->output().mid(from);
            QVERIFY2(run.contains("MAC-QUIT status=0"), run.right(4000).constData());
            QVERIFY2(!run.contains("in the process of being created"), qPrintable(QStringLiteral("round %1:\n").arg(round) + QString::fromUtf8(run.right(4000))));
        }
    }
};

VELOR_TEST(QuitLaunchTest)
#include "QuitLaunchTest.moc"
