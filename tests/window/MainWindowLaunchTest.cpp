// The main window as a user meets it: the real `velor` program (tests/support LaunchedVelor) signed
// in against the fake backend with consent and onboarding done. The sidebar's rows switch the
// content card, the gear opens settings as a modal card that Escape and the close button close and
// the dimming does not, the row of the page shown closes it, and the tray menu's settings item
// opens it. The home page shows the account's figures from the backend, its shortcuts card opens
// settings and its share button opens the insights sheet, whose "复制" and "另存为…" give the card
// as a PNG. A microphone chosen in the settings page's picker is the one the tray's microphone
// submenu marks.

#include "audio/MicrophoneDevice.h"

#include "support/LaunchedVelor.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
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

qsizetype buttonsNamed(const QList<Shown> &elements, const QString &name)
{
    return std::count_if(elements.begin(), elements.end(), [&](const Shown &element) {
        return element.role == LaunchedVelor::kPushButton && element.name == name && !element.extents.isEmpty();
    });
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

    // Settings opened from the tray (before the shortcut capture below, which may start a
    // dictation): the audio section's microphone button opens the picker over the test PulseAudio
    // server's sources, a click on "USB Microphone" chooses it, Escape closes the picker and leaves
    // the card open, and the tray's microphone submenu then marks that device. (The menu's entries
    // are not on the accessibility bus: the program tells where the mark is as it fills the
    // submenu.)
    void pickerChoiceIsMarkedInTheTrayMenu()
    {
        if (!m_velor->hasTray())
            QSKIP("MAIN WINDOW LAUNCH TEST PARTLY SKIPPED: no tray program (trayer) for the status menu");
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("MAIN WINDOW LAUNCH TEST PARTLY SKIPPED: no test PulseAudio server (PULSE_SERVER is not set)");
        // The server lists its sources in the order they came: those of its start keep their places.
        const QList<MicrophoneDevice> devices = MicrophoneDevice::availableDevices();
        const auto usb = std::find_if(devices.begin(), devices.end(), [](const MicrophoneDevice &device) {
            return device.id == QLatin1String("velor_usb");
        });
        if (usb == devices.end())
            QSKIP("MAIN WINDOW LAUNCH TEST PARTLY SKIPPED: the test PulseAudio server has no velor_usb source");
        const qsizetype position = usb - devices.begin();
        const QString name = usb->name;

        qsizetype from = m_velor->output().size();
        if (container(m_velor->shownElements(), QStringLiteral("设置"))) {
            QVERIFY2(m_velor->press(QStringLiteral("关闭")), context().constData());
            QVERIFY2(m_velor->waitForOutputAfter(from, "MAC-NAV modal=closed"), context().constData());
            QVERIFY2(lacksContainer(QStringLiteral("设置")), context().constData());
        }
        from = m_velor->output().size();
        QVERIFY2(m_velor->pickFromStatusMenu(3), qPrintable(m_velor->failure()));
        QVERIFY2(m_velor->waitForOutputAfter(from, "MAC-NAV to=settings"), context().constData());

        // The audio section lies below the card's fold (the accessibility tree leaves out what the
        // page has scrolled far out of view): the wheel over the page brings the microphone button
        // into the card, a step at a time, as a user scrolls to it.
        std::optional<Shown> card, shortcuts;
        QVERIFY2(m_velor->waitForScreen([&](const QList<Shown> &elements) {
                     card = container(elements, QStringLiteral("设置"));
                     shortcuts = container(elements, QStringLiteral("键盘快捷键"));
                     return card && shortcuts;
                 }),
                 context().constData());
        const QPoint overThePage = shortcuts->extents.center();
        QVERIFY(m_velor->x().xdotool(
            {QStringLiteral("mousemove"), QString::number(overThePage.x()), QString::number(overThePage.y())}));
        // The automatic choice: "自动（…）" or the automatic entry's own name.
        const auto microphoneInView = [&](const QList<Shown> &elements) -> std::optional<Shown> {
            for (const Shown &element : elements) {
                if (element.role == LaunchedVelor::kPushButton && element.name.startsWith(QStringLiteral("自动"))
                    && card->extents.contains(element.extents))
                    return element;
            }
            return std::nullopt;
        };
        std::optional<Shown> microphone;
        for (int step = 0; step < 80 && !microphone; ++step) {
            QVERIFY(m_velor->x().xdotool({QStringLiteral("click"), QStringLiteral("5")}));
            microphone = microphoneInView(m_velor->shownElements());
        }
        QVERIFY2(microphone, context().constData());
        // Clicked where it is: its name follows the automatic status, which comes from a worker.
        const QPoint middle = microphone->extents.center();
        QVERIFY(m_velor->x().xdotool({QStringLiteral("mousemove"), QString::number(middle.x()), QString::number(middle.y()),
                                      QStringLiteral("click"), QStringLiteral("1")}));
        // The picker lists the server's sources.
        QVERIFY2(showsButton(name), context().constData());
        QVERIFY2(m_velor->click(name), context().constData());
        // The button names the choice beside the picker's row.
        QVERIFY2(m_velor->waitForScreen([&](const QList<Shown> &elements) {
                     return buttonsNamed(elements, name) == 2;
                 }),
                 context().constData());

        from = m_velor->output().size();
        QVERIFY(m_velor->x().xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        QVERIFY2(m_velor->waitForScreen([&](const QList<Shown> &elements) {
                     return buttonsNamed(elements, name) == 1
                         && std::none_of(devices.begin() + 1, devices.end(), [&](const MicrophoneDevice &device) {
                                return device.id != usb->id && buttonsNamed(elements, device.name) > 0;
                            });
                 }),
                 context().constData());
        QVERIFY2(showsContainer(QStringLiteral("设置")), context().constData());
        QVERIFY(!m_velor->output().mid(from).contains("MAC-NAV modal=closed"));

        // From the end of the menu: quit, check for updates, settings, personas, microphones.
        const QStringList beforeMenu = m_velor->shownWindows();
        from = m_velor->output().size();
        QVERIFY2(m_velor->openTrayMenu(), qPrintable(m_velor->failure()));
        QVERIFY(m_velor->x().xdotool({QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Up"),
                                      QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Right")}));
        QVERIFY2(m_velor->waitForOutputAfter(from, "MAC-MENU microphones="), context().constData());
        const QRegularExpression line(QStringLiteral("MAC-MENU microphones=\\d+ checked=(-?\\d+)"));
        const QRegularExpressionMatch filled = line.match(QString::fromUtf8(m_velor->output().mid(from)));
        QVERIFY2(filled.hasMatch(), context().constData());
        QCOMPARE(filled.captured(1).toLongLong(), position);

        // Escape closes the submenu, then the menu.
        QStringList menus = m_velor->shownWindows();
        menus.removeIf([&](const QString &window) { return beforeMenu.contains(window); });
        QVERIFY(m_velor->x().xdotool({QStringLiteral("key"), QStringLiteral("Escape"), QStringLiteral("Escape")}));
        QVERIFY2(QTest::qWaitFor([&] {
                     const QStringList shown = m_velor->shownWindows();
                     return std::none_of(menus.begin(), menus.end(),
                                         [&](const QString &window) { return shown.contains(window); });
                 },
                                  LaunchedVelor::kTimeoutMs),
                 "the tray menu stayed open");

        // Back to the top of the page, where the next test finds the shortcut fields.
        bool atTheTop = false;
        for (int step = 0; step < 80 && !atTheTop; ++step) {
            QVERIFY(m_velor->x().xdotool({QStringLiteral("mousemove"), QString::number(overThePage.x()),
                                          QString::number(overThePage.y()), QStringLiteral("click"), QStringLiteral("4")}));
            const std::optional<Shown> section = container(m_velor->shownElements(), QStringLiteral("键盘快捷键"));
            atTheTop = section && section->extents.top() >= shortcuts->extents.top();
        }
        QVERIFY2(atTheTop, context().constData());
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

    // After all of that, the program quits as asked and leaves no half-made view behind, and no
    // view of the run looped through a binding.
    void quitsCleanly()
    {
        QVERIFY(m_velor->stop());
        QVERIFY2(m_velor->output().contains("MAC-QUIT status=0"), m_velor->output().right(4000).constData());
        QVERIFY2(m_velor->viewWarnings().isEmpty(), m_velor->viewWarnings().join('\n').constData());
    }
};

VELOR_TEST(MainWindowLaunchTest)
#include "MainWindowLaunchTest.moc"
