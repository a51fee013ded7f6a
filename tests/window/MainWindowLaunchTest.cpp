// The main window as a user meets it: the real `velor` program (tests/support LaunchedVelor) signed
// in against the fake backend with consent and onboarding done. The sidebar's rows switch the
// content card, the gear opens settings as a modal card that Escape and the close button close and
// the dimming does not, the row of the page shown closes it, and the tray menu's settings item
// opens it. The home page shows the account's figures from the backend, its shortcuts card opens
// settings and its share button opens the insights sheet, whose "复制" and "另存为…" give the card
// as a PNG.

#include "support/LaunchedVelor.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

using Shown = LaunchedVelor::Shown;

// The shown element named `name` that is not a button (the content card, the modal card).
std::optional<Shown> container(const QList<Shown> &elements, const QString &name)
{
    for (const Shown &element : elements) {
        if (element.name == name && element.role != LaunchedVelor::kPushButton && !element.extents.isEmpty())
            return element;
    }
    return std::nullopt;
}

} // namespace

class MainWindowLaunchTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LaunchedVelor> m_velor;

    QByteArray context() const { return m_velor->lastScreen() + m_velor->output().right(4000); }

    QString browserLogPath() const { return m_velor->folder(QStringLiteral("browser")) + QStringLiteral("/opened.log"); }
    // The addresses the stand-in browser was given so far.
    QStringList browserLog() const
    {
        QFile file(browserLogPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    bool showsButton(const QString &name)
    {
        return m_velor->waitForScreen([&](const QList<Shown> &elements) { return LaunchedVelor::button(elements, name).has_value(); });
    }

    bool showsContainer(const QString &name)
    {
        return m_velor->waitForScreen([&](const QList<Shown> &elements) { return container(elements, name).has_value(); });
    }
    bool lacksContainer(const QString &name)
    {
        return m_velor->waitForScreen([&](const QList<Shown> &elements) { return !container(elements, name).has_value(); });
    }
    // Escape closes the settings card that is open.
    bool escapeClosesSettings()
    {
        const qsizetype beforeEscape = m_velor->output().size();
        return m_velor->x().xdotool({QStringLiteral("key"), QStringLiteral("Escape")})
               && m_velor->waitForOutputAfter(beforeEscape, "MAC-NAV modal=closed") && lacksContainer(QStringLiteral("设置"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_velor = std::make_unique<LaunchedVelor>();
        if (!m_velor->skipReason().isEmpty())
            QSKIP(qPrintable(QStringLiteral("MAIN WINDOW LAUNCH TEST SKIPPED: ") + m_velor->skipReason()));
        QVERIFY2(m_velor->failure().isEmpty(), qPrintable(m_velor->failure()));
        // A tray on the program's display, before it starts, for its status menu.
        m_velor->startTray();
        m_velor->environment().insert(QStringLiteral("VELOR_FAKE_BROWSER_LOG"), browserLogPath());
        m_velor->presetReturningUser();
        QVERIFY2(m_velor->start(), m_velor->output().constData());
        QVERIFY2(m_velor->signInWithEmailCode(), context().constData());
    }

    void cleanupTestCase() { m_velor.reset(); }

    void rowsSwitchTheContent()
    {
        QVERIFY2(showsContainer(QStringLiteral("首页")), context().constData());
        for (const QString &row : {QStringLiteral("历史"), QStringLiteral("资料"), QStringLiteral("我的"), QStringLiteral("首页")}) {
            QVERIFY2(m_velor->click(row), context().constData());
            QVERIFY2(showsContainer(row), qPrintable(row + QLatin1Char('\n') + QString::fromUtf8(context())));
        }
    }

    // The dashboard: the fake backend's totals (counted up) and quota, as assistive technology
    // reads them.
    void homeShowsTheAccountFigures()
    {
        QVERIFY2(m_velor->click(QStringLiteral("首页")), context().constData());
        const QStringList figures = {QStringLiteral("500 字"), QStringLiteral("1 分 听写时间"), QStringLiteral("30 秒 节省时间"),
                                     QStringLiteral("90 字/分钟 平均语速"), QStringLiteral("今日用量 10 / 1,000 字"),
                                     QStringLiteral("本周用量 10 / 5,000 字")};
        QVERIFY2(m_velor->waitForScreen([&](const QList<Shown> &elements) {
                     QStringList names;
                     for (const Shown &element : elements)
                         names << element.name;
                     return std::all_of(figures.begin(), figures.end(), [&](const QString &figure) { return names.contains(figure); });
                 }),
                 context().constData());
        QVERIFY(!m_velor->requestsTo(QStringLiteral("/me/stats")).isEmpty());
    }

    // "更改快捷键" on the shortcuts card opens the settings page as the modal card.
    void shortcutsCardOpensSettings()
    {
        const qsizetype from = m_velor->output().size();
        QVERIFY2(m_velor->click(QStringLiteral("更改快捷键")), context().constData());
        QVERIFY2(m_velor->waitForOutputAfter(from, "MAC-NAV to=settings"), context().constData());
        QVERIFY2(showsContainer(QStringLiteral("设置")), context().constData());
        QVERIFY2(escapeClosesSettings(), context().constData());
    }

    // The usage overview's share button opens the insights sheet with the loaded totals; its "复制"
    // puts the 1080 × 1440 card on the X clipboard as image/png, and "另存为…" writes it where the
    // file dialog is told (typed with xdotool, as a user does). The sheet's buttons are pressed
    // through their accessibility action: the dictation capsule's window may lie over them.
    void shareButtonOpensTheInsightsSheet()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
            QSKIP("xclip is missing (scripts/install-deps installs it)");
        const qsizetype from = m_velor->output().size();
        QVERIFY2(m_velor->click(QStringLiteral("分享")), context().constData());
        QVERIFY2(m_velor->waitForOutputAfter(from, "MAC-INSIGHTS sheet shown stats=present"), context().constData());

        const qsizetype beforeCopy = m_velor->output().size();
        QVERIFY2(m_velor->press(QStringLiteral("复制")), context().constData());
        QVERIFY2(m_velor->waitForOutputAfter(beforeCopy, "MAC-INSIGHTS copied card"), context().constData());
        std::optional<QByteArray> targets;
        QVERIFY2(QTest::qWaitFor([&] {
                     targets = m_velor->onDisplay(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                                                   QStringLiteral("-t"), QStringLiteral("TARGETS")});
                     return targets && targets->contains("image/png");
                 },
                                  LaunchedVelor::kTimeoutMs),
                 targets.value_or("(no targets)").constData());
        const std::optional<QByteArray> png = m_velor->onDisplay(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                                                                   QStringLiteral("clipboard"), QStringLiteral("-t"),
                                                                                   QStringLiteral("image/png")});
        QVERIFY(png);
        const QImage copied = QImage::fromData(*png, "PNG");
        QCOMPARE(copied.size(), QSize(1080, 1440));

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("card.png"));
        const qsizetype beforeSave = m_velor->output().size();
        QVERIFY2(m_velor->press(QStringLiteral("另存为…")), context().constData());
        QVERIFY2(m_velor->waitForFocusedField(), context().constData());
        m_velor->x().xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+a")});
        m_velor->x().xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), path});
        m_velor->x().xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        QVERIFY2(m_velor->waitForOutputAfter(beforeSave, "MAC-INSIGHTS saved card ok=yes"), context().constData());
        QCOMPARE(QImage(path, "PNG").size(), QSize(1080, 1440));

        const qsizetype beforeClose = m_velor->output().size();
        QVERIFY2(m_velor->press(QStringLiteral("关闭")), context().constData());
        QVERIFY2(m_velor->waitForOutputAfter(beforeClose, "MAC-INSIGHTS sheet closed"), context().constData());
    }

    // The gear opens settings over the page; the dimming leaves it open, Escape and the close
    // button close it.
    void settingsOpensAsAModalCard()
    {
        QVERIFY2(m_velor->click(QStringLiteral("设置")), context().constData());
        std::optional<Shown> card;
        QVERIFY2(m_velor->waitForScreen([&](const QList<Shown> &elements) {
                     return (card = container(elements, QStringLiteral("设置"))).has_value();
                 }),
                 context().constData());
        QVERIFY(showsContainer(QStringLiteral("首页"))); // the page stays beneath
        QVERIFY2(m_velor->waitForOutput("MAC-NAV to=settings"), context().constData());

        // A click on the dimming beside the card, then the close button: only the close button
        // closes it (X delivers the two clicks in order).
        const qsizetype from = m_velor->output().size();
        const QPoint beside(card->extents.left() - 16, card->extents.bottom() - 16);
        QVERIFY(m_velor->x().xdotool({QStringLiteral("mousemove"), QString::number(beside.x()), QString::number(beside.y()),
                                      QStringLiteral("click"), QStringLiteral("1")}));
        QVERIFY2(m_velor->press(QStringLiteral("关闭")), context().constData());
        QVERIFY2(m_velor->waitForOutputAfter(from, "MAC-NAV modal=closed"), context().constData());
        QVERIFY2(lacksContainer(QStringLiteral("设置")), context().constData());
        QCOMPARE(m_velor->output().mid(from).count("MAC-NAV modal=closed"), 1);

        // Escape closes it.
        QVERIFY2(m_velor->click(QStringLiteral("设置")), context().constData());
        QVERIFY2(showsContainer(QStringLiteral("设置")), context().constData());
        QVERIFY2(escapeClosesSettings(), context().constData());
    }

    // The row of the page already shown closes an open modal card and keeps the page. The dimming
    // keeps the pointer from the sidebar, so the row is pressed as assistive technology does.
    void currentRowClosesTheModalCard()
    {
        QVERIFY2(m_velor->click(QStringLiteral("设置")), context().constData());
        QVERIFY2(showsContainer(QStringLiteral("设置")), context().constData());
        const qsizetype from = m_velor->output().size();
        QVERIFY2(m_velor->press(QStringLiteral("首页")), context().constData());
        QVERIFY2(m_velor->waitForOutputAfter(from, "MAC-NAV to=home"), context().constData());
        QVERIFY2(lacksContainer(QStringLiteral("设置")), context().constData());
        QVERIFY2(showsContainer(QStringLiteral("首页")), context().constData());
    }

    // The tray menu's "设置…" goes through the router to the same modal card.
    void statusMenuOpensSettings()
    {
        if (!m_velor->hasTray())
            QSKIP("MAIN WINDOW LAUNCH TEST PARTLY SKIPPED: no tray program (trayer) for the status menu");
        const qsizetype from = m_velor->output().size();
        // From the end of the menu: quit, check for updates, settings.
        QVERIFY2(m_velor->pickFromStatusMenu(3), qPrintable(m_velor->failure()));
        QVERIFY2(m_velor->waitForOutputAfter(from, "MAC-NAV to=settings"), context().constData());
        QVERIFY2(showsContainer(QStringLiteral("设置")), context().constData());
        QVERIFY(!m_velor->output().mid(from).contains("stand-in"));
    }

    // On the settings page: "版本说明" reaches the browser and the page stays; a click on the ask
    // field and Right Ctrl + Shift + A bind that; Escape ends a capture of translate, storing
    // nothing, and leaves the card open.
    void settingsPageReleaseNotesAndShortcutCapture()
    {
        // The status menu's test leaves the card open; without a tray the gear opens it.
        if (!container(m_velor->shownElements(), QStringLiteral("设置"))) {
            QVERIFY2(m_velor->click(QStringLiteral("设置")), context().constData());
            QVERIFY2(showsContainer(QStringLiteral("设置")), context().constData());
        }
        qsizetype from = m_velor->output().size();
        QVERIFY2(m_velor->press(QStringLiteral("版本说明")), context().constData());
        QVERIFY2(m_velor->waitForOutputAfter(from, "SETTINGS-PAGE open=releaseNotes"), context().constData());
        const QStringList opened = TestHelpers::waitForAnswer([&] { return browserLog(); },
                                                              [](const QStringList &log) { return !log.isEmpty(); });
        QVERIFY2(!opened.isEmpty() && opened.constLast().endsWith(QLatin1String("/releases")), qPrintable(opened.join(u' ')));
        QVERIFY(!m_velor->output().mid(from).contains("SETTINGS-PAGE select="));

        QVERIFY2(m_velor->click(QStringLiteral("说说 右 Ctrl + Space")), context().constData());
        QVERIFY2(showsButton(QStringLiteral("说说 按下组合键")), context().constData());
        // By X key codes: Right Ctrl (105; xdotool's Control_R adds Left Ctrl), Left Shift, A.
        QVERIFY(m_velor->x().xdotool({QStringLiteral("keydown"), QStringLiteral("105"), QStringLiteral("keydown"), QStringLiteral("50"),
                                      QStringLiteral("key"), QStringLiteral("38"), QStringLiteral("keyup"), QStringLiteral("50"),
                                      QStringLiteral("keyup"), QStringLiteral("105")}));
        QVERIFY2(m_velor->waitForScreen([](const QList<Shown> &elements) {
                     return std::any_of(elements.begin(), elements.end(), [](const Shown &element) {
                         return element.role == LaunchedVelor::kPushButton && element.name.startsWith(QStringLiteral("说说 右 Ctrl + "))
                             && element.name.contains(QStringLiteral("Shift + A"));
                     });
                 }),
                 context().constData());

        from = m_velor->output().size();
        QVERIFY2(m_velor->click(QStringLiteral("翻译 右 Ctrl + Shift")), context().constData());
        QVERIFY2(showsButton(QStringLiteral("翻译 按下组合键")), context().constData());
        QVERIFY(m_velor->x().xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        QVERIFY2(showsButton(QStringLiteral("翻译 右 Ctrl + Shift")), context().constData());
        QVERIFY2(showsContainer(QStringLiteral("设置")), context().constData());
        QVERIFY(!m_velor->output().mid(from).contains("MAC-NAV modal=closed"));
    }
};

VELOR_TEST(MainWindowLaunchTest)
#include "MainWindowLaunchTest.moc"
