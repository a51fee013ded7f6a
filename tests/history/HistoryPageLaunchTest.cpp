// The history page as a user meets it: the real `velor` program (tests/support LaunchedVelor)
// signed in against the fake backend and launched again on that session, so that it reads the
// account record, which turns history sync and export on; its history.sqlite holds entries of
// several days and kinds (a failed dictation with its recording, an answer). The sidebar's "历史"
// shows the statistics card, the day sections and the rows; the copy button that hovering the
// answer's row reveals puts the answer as plain text on the X clipboard (read with xclip); turning
// the cloud-sync switch on starts a sync pass that the fake backend sees. A picture of the window
// goes to build-test/screenshots/history/app-page.png.

#include "history/HistoryPersistence.h"
#include "history/HistoryRowDatabase.h"
#include "history/InteractionLog.h"

#include "platform/files/StandardLocations.h"
#include "platform/preferences/Preferences.h"

#include "core/BundleInfo.h"
#include "support/LaunchedVelor.h"
#include "support/TestRegistry.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

using Shown = LaunchedVelor::Shown;

constexpr quint32 kListItem = 32; // ATSPI_ROLE_LIST_ITEM
constexpr quint32 kHeading = 83;  // ATSPI_ROLE_HEADING

const QString kDictation = QStringLiteral("今天的一段听写");
const QString kQuestion = QStringLiteral("总结一下周会");
const QString kAnswer = QStringLiteral("周会纪要分三点：进度、风险、下一步。");
const QString kOlder = QStringLiteral("前几天的一段听写");

std::optional<Shown> element(const QList<Shown> &elements, quint32 role, const QString &name)
{
    for (const Shown &shown : elements) {
        if (shown.role == role && shown.name == name && !shown.extents.isEmpty())
            return shown;
    }
    return std::nullopt;
}

// The shown element named `name` whose middle lies inside `area` (a row's button), anywhere
// without an area.
std::optional<Shown> inside(const QList<Shown> &elements, const QString &name, const std::optional<QRect> &area = {})
{
    for (const Shown &shown : elements) {
        if (shown.name == name && !shown.extents.isEmpty() && (!area || area->contains(shown.extents.center())))
            return shown;
    }
    return std::nullopt;
}

} // namespace

class HistoryPageLaunchTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LaunchedVelor> m_velor;

    QByteArray context() const { return m_velor->lastScreen() + m_velor->output().right(4000); }

    int syncPasses() const { return int(m_velor->requestsTo(QStringLiteral("/me/interaction-logs")).size()); }

private Q_SLOTS:
    void initTestCase()
    {
        m_velor = std::make_unique<LaunchedVelor>();
        if (!m_velor->skipReason().isEmpty())
            QSKIP(qPrintable(QStringLiteral("HISTORY PAGE LAUNCH TEST SKIPPED: ") + m_velor->skipReason()));
        QVERIFY2(m_velor->failure().isEmpty(), qPrintable(m_velor->failure()));
        if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
            QSKIP("HISTORY PAGE LAUNCH TEST SKIPPED: xclip is missing (scripts/install-deps installs it)");

        const QString container = m_velor->folder(QStringLiteral("data")) + QLatin1Char('/')
                                  + StandardLocations::containerDirectoryName(BundleInfo::bundleIdentifier());
        QVERIFY(QDir().mkpath(container + QStringLiteral("/retry-audio")));
        // Entries of today, yesterday and three days ago, at times that keep their day titles
        // whatever the hour of the run.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const QDateTime midnight(QDate::currentDate(), QTime(0, 0));
        const auto daysBack = [&](int days, int hour) { return double(midnight.addDays(-days).addSecs(hour * 3600).toMSecsSinceEpoch()); };
        const auto today = [&](int minutesAgo) { return std::max(double(now - minutesAgo * 60'000LL), daysBack(0, 0)); };
        QList<InteractionLog> logs;
        const auto add = [&](qint64 id, double createdAt, InteractionKind kind, const QString &output,
                             const std::function<void(InteractionLog &)> &tweak = {}) {
            InteractionLog log;
            log.id = id;
            log.kind = kind;
            log.createdAt = createdAt;
            log.outputText = output;
            log.status = QStringLiteral("ok");
            if (tweak)
                tweak(log);
            logs.append(log);
        };
        add(1, today(2), InteractionKind::dictate, kDictation);
        add(2, today(1), InteractionKind::ask, QStringLiteral("**") + kAnswer + QStringLiteral("**"), [](InteractionLog &log) {
            log.inputText = kQuestion;
            log.sourceVerb = QStringLiteral("说说");
        });
        add(3, daysBack(1, 10), InteractionKind::dictate, QStringLiteral("网络异常"), [](InteractionLog &log) {
            log.status = QStringLiteral("failed");
            log.audioFilename = QStringLiteral("rec-3.wav");
        });
        add(4, daysBack(3, 9), InteractionKind::dictate, kOlder);
        {
            QFile recording(container + QStringLiteral("/retry-audio/rec-3.wav"));
            QVERIFY(recording.open(QIODevice::WriteOnly));
            QVERIFY(recording.write(QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16)) == 16);
        }
        {
            HistoryRowDatabase rows(container + QStringLiteral("/history.sqlite"));
            QList<HistoryRow> planted;
            for (const InteractionLog &log : std::as_const(logs))
                planted.append({QString::number(log.id), log.createdAt, HistoryPersistence::encodeRecord(log).value()});
            rows.save(planted, {});
        }
        // The account record turns history sync and export on.
        m_velor->backend().respond(
            QStringLiteral("GET"), QStringLiteral("/me/quota"),
            {{"json",
              {{"daily", {{"used", 10}, {"limit", 1000}}},
               {"weekly", {{"used", 10}, {"limit", 5000}}},
               {"unlimited", false},
               {"entitlements", {{"historySync", true}, {"features", {{"historyExport", "on"}, {"feedbackForm", "on"}}}}}}}});
        m_velor->presetReturningUser();
        {
            auto preferences = m_velor->preferences();
            preferences->setValue(QStringLiteral("velor.history.sync"), false);
            preferences->flush();
        }
        QVERIFY2(m_velor->start(), m_velor->output().constData());
        QVERIFY2(m_velor->signInWithEmailCode(), context().constData());
        // The account record is read at launch while signed in: the next launch restores the
        // session and reads it.
        QVERIFY(m_velor->stop());
        QVERIFY2(m_velor->start(), m_velor->output().constData());
        QVERIFY2(m_velor->click(QStringLiteral("历史")), context().constData());
    }

    void cleanupTestCase() { m_velor.reset(); }

    // The card, one section per day, one row per entry (those the list has built: the ones in view).
    void showsTheCardTheDaysAndTheRows()
    {
        QVERIFY2(m_velor->waitForScreen([](const QList<Shown> &elements) {
                     return element(elements, kHeading, QStringLiteral("今天")) && element(elements, kHeading, QStringLiteral("昨天"))
                            && element(elements, kListItem, kDictation) && element(elements, kListItem, kQuestion)
                            && element(elements, kListItem, QStringLiteral("网络异常"))
                            && inside(elements, QStringLiteral("已同步"));
                 }),
                 context().constData());
        // The failed dictation with its recording offers a retry without hovering.
        QVERIFY2(m_velor->waitForScreen([](const QList<Shown> &elements) {
                     const auto failed = element(elements, kListItem, QStringLiteral("网络异常"));
                     return failed && inside(elements, QStringLiteral("重试"), failed->extents);
                 }),
                 context().constData());
        if (!QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty()) {
            const QString folder = QStringLiteral(VELOR_BINARY_DIR "/screenshots/history");
            QDir().mkpath(folder);
            QVERIFY(m_velor->onDisplay(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                         folder + QStringLiteral("/app-page.png")}));
        }
    }

    // Hovering the answer's row reveals its copy button; a click puts the answer on the clipboard
    // as plain text.
    void copyPutsTheTextOnTheClipboard()
    {
        std::optional<Shown> row;
        QVERIFY2(m_velor->waitForScreen([&](const QList<Shown> &elements) { return (row = element(elements, kListItem, kQuestion)).has_value(); }),
                 context().constData());
        // Hidden until hovered.
        QVERIFY2(!inside(m_velor->shownElements(), QStringLiteral("复制"), row->extents), context().constData());
        const QPoint over = row->extents.topLeft() + QPoint(row->extents.width() / 2, 12);
        QVERIFY(m_velor->x().xdotool({QStringLiteral("mousemove"), QString::number(over.x()), QString::number(over.y())}));
        std::optional<Shown> copy;
        QVERIFY2(m_velor->waitForScreen([&](const QList<Shown> &elements) {
                     return (copy = inside(elements, QStringLiteral("复制"), row->extents)).has_value();
                 }),
                 context().constData());
        const QPoint middle = copy->extents.center();
        QVERIFY(m_velor->x().xdotool({QStringLiteral("mousemove"), QString::number(middle.x()), QString::number(middle.y()),
                                      QStringLiteral("click"), QStringLiteral("1")}));
        std::optional<QByteArray> clipboard;
        QVERIFY2(QTest::qWaitFor([&] {
                     clipboard = m_velor->onDisplay(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
                     return clipboard && *clipboard == kAnswer.toUtf8();
                 },
                                    LaunchedVelor::kTimeoutMs),
                 qPrintable(QString::fromUtf8(clipboard.value_or("(nothing)")) + QLatin1Char('\n') + QString::fromUtf8(context())));
    }

    // Turning the cloud-sync switch on starts a sync pass at once: the server's list is asked for.
    void syncSwitchStartsAPass()
    {
        std::optional<Shown> toggle;
        QVERIFY2(m_velor->waitForScreen([&](const QList<Shown> &elements) {
                     toggle = inside(elements, QStringLiteral("云同步历史"));
                     return toggle.has_value();
                 }),
                 qPrintable(QStringLiteral("account records asked: %1\n").arg(m_velor->requestsTo(QStringLiteral("/me/quota")).size())
                            + QString::fromUtf8(context())));
        const int before = syncPasses();
        const QPoint middle = toggle->extents.center();
        QVERIFY(m_velor->x().xdotool({QStringLiteral("mousemove"), QString::number(middle.x()), QString::number(middle.y()),
                                      QStringLiteral("click"), QStringLiteral("1")}));
        QVERIFY2(QTest::qWaitFor([&] { return syncPasses() > before; }, LaunchedVelor::kTimeoutMs), context().constData());
    }
};

VELOR_TEST(HistoryPageLaunchTest)
#include "HistoryPageLaunchTest.moc"
