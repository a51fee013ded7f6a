// The answer and variants cards on a real X server (Xvfb + openbox), once with a compositing
// manager (xcompmgr) and once without: each state of the cards is saved as a screenshot under
// build-test/screenshots/hud/, and the card never shows a black box around its rounded surface.
// Qt runs on one display per process, so the checks run in a child process on the private display.

#include "context/KnowledgeSource.h"
#include "hud/FloatingHUDPanel.h"
#include "hud/HUDController.h"
#include "network/Variant.h"

#include "support/Backdrop.h"
#include "support/L10nScope.h"
#include "support/TestHelpers.h"
#include "support/X11Child.h"
#include "support/TestRegistry.h"

#include "platform/windows/FloatingPanelSystem.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QQuickItem>
#include <QRasterWindow>
#include <QScreen>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

using Mode = ShortcutHUDView::Mode;

namespace {

const QString kShots = QStringLiteral(VELOR_BINARY_DIR "/screenshots/hud");
const char *const kChildFlag = "VELOR_HUD_CARDS_X11_CHILD";
const QColor kBackdrop = Backdrop::colour;

// A plain coloured window behind the card, so a black box would show.

const QString kAnswer = QStringLiteral(
    "## 周末出行建议\n\n"
    "- **周六上午**：去植物园散步，人少空气好\n"
    "- **周六下午**：在 `滨江路` 的咖啡馆坐坐\n"
    "- 周日：在家整理照片，准备下周的工作\n\n"
    "> 天气预报说周日可能有小雨，记得带伞。");

} // namespace

// Starts the X servers and runs the child once per configuration.
class CardsOnX11Test : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void onX11_data()
    {
        QTest::addColumn<bool>("compositing");
        QTest::newRow("with xcompmgr") << true;
        QTest::newRow("without a compositing manager") << false;
    }
    void onX11()
    {
        QFETCH(bool, compositing);
        X11Child child(QStringLiteral("CardsOnX11Child"), kChildFlag, compositing ? X11Child::Compositing::on : X11Child::Compositing::off);
        if (!child.skipReason().isEmpty())
            QSKIP(qPrintable(child.skipReason()));
        const QString log = kShots + (compositing ? QStringLiteral("/cards-run-composited.log") : QStringLiteral("/cards-run-shaped.log"));
        QVERIFY2(child.run(compositing ? QStringLiteral("composited") : QStringLiteral("shaped"), log), child.report().constData());
        QVERIFY2(child.passed("screenshots(variants)"), child.report().constData());
    }
};

// The pictures themselves; skips unless started by CardsOnX11Test.
class CardsOnX11Child : public QObject {
    Q_OBJECT

    QString m_style;
    std::unique_ptr<TestHelpers::L10nScope> m_language;
    std::unique_ptr<HUDController> m_hud;

private Q_SLOTS:
    void initTestCase()
    {
        m_style = qEnvironmentVariable(kChildFlag);
        if (m_style.isEmpty())
            QSKIP("runs inside CardsOnX11Test");
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(QTest::qWaitFor([this] { return FloatingPanelSystem::shared().compositing() == (m_style == QLatin1String("composited")); }, TestHelpers::kSettleTimeoutMs));
        m_language = std::make_unique<TestHelpers::L10nScope>(AppLanguage::simplifiedChinese);
        QVERIFY(QDir().mkpath(kShots));
    }
    void init() { m_hud = std::make_unique<HUDController>(); }
    void cleanup()
    {
        m_hud.reset();
        QTest::qWait(1);
    }
    void cleanupTestCase() { m_language.reset(); }

    void screenshots_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"answer-streaming", "answer-final", "answer-copied", "answer-knowledge", "variants"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void screenshots()
    {
        QFETCH(QString, name);
        Backdrop backdrop;
        backdrop.showBehindPanels();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));

        if (name == QLatin1String("variants")) {
            const QList<Variant> variants{{QStringLiteral("更正式"), QStringLiteral("您好，附件是本周的项目进度报告，请您查收。如有任何问题，欢迎随时与我联系。")},
                                          {QStringLiteral("更简洁"), QStringLiteral("附件是本周进度报告，请查收。")},
                                          {QString(), QStringLiteral("嗨，这周的进度报告在附件里，有问题随时找我～")}};
            m_hud->showVariants(Mode::refine, QStringLiteral("改写邮件开头"), variants, [](const Variant &) {}, [] {}, [] {});
        } else {
            HUDControlling::StreamingAnswer request;
            request.mode = Mode::ask;
            request.detail = QStringLiteral("关于这个周末的安排");
            m_hud->showStreamingAnswer(request);
            const qsizetype half = name == QLatin1String("answer-streaming") ? kAnswer.size() / 2 : kAnswer.size();
            for (qsizetype at = 0; at < half; at += 12)
                m_hud->appendAnswerChunk(kAnswer.mid(at, std::min<qsizetype>(12, half - at)));
            if (name != QLatin1String("answer-streaming")) {
                m_hud->finishAnswer(kAnswer, false);
                m_hud->setKnowledgeSources({{QStringLiteral("k1"), QStringLiteral("出行清单"), QStringLiteral("周末出门前检查：雨伞、充电宝、水杯。")},
                                            {QStringLiteral("k2"), QStringLiteral("城市公园开放时间"), QStringLiteral("植物园 8:00–18:00，周一闭园。")}});
            }
            if (name == QLatin1String("answer-copied"))
                m_hud->hudState().setCopiedTipShown(true); // the tip without its timed hide
            if (name == QLatin1String("answer-knowledge"))
                m_hud->hudState().setShowingKnowledgeSources(true);
        }
        const QPointer<FloatingHUDPanel> panel = m_hud->mainPanel();
        QVERIFY(panel);
        QVERIFY(QTest::qWaitFor([&] { return panel && panel->isExposed() && panel->alpha() == 1; }, TestHelpers::kSettleTimeoutMs));
        QTest::qWait(300); // the spinner turns a little: the picture is for a person
        // The screen is drawn on its own time: by the compositing manager, or, without one, by the
        // backdrop repainting what the panel's shape uncovers. Wait for the card's surface (not
        // the backdrop's blue) in the middle and for its corner to show the backdrop; a black box
        // stays black.
        const auto cardDrawn = [](const QImage &image) { return !image.isNull() && image.pixelColor(image.width() / 2, 60) != kBackdrop; };
        QImage shot;
        QVERIFY(QTest::qWaitFor([&] {
            const QRect frame = panel->geometry();
            shot = QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
            return cardDrawn(shot) && shot.pixelColor(3, 3) == kBackdrop;
        }, TestHelpers::kSettleTimeoutMs) || cardDrawn(shot));
        QVERIFY(shot.save(kShots + QStringLiteral("/card-") + name + QLatin1Char('-') + m_style + QStringLiteral(".png")));
        // No black box: the panel's corners show the backdrop.
        QCOMPARE(shot.pixelColor(3, 3), kBackdrop);
        if (m_style == QLatin1String("shaped")) {
            QVERIFY(!panel->shapeRegion().isEmpty());
            QVERIFY(!panel->shapeRegion().contains(QPoint(3, 3)));
        }
    }
};

VELOR_TEST(CardsOnX11Test)
VELOR_TEST(CardsOnX11Child)
#include "CardsOnX11Test.moc"
