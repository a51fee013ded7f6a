// The field a shortcut's keys began in stays the one the readings see while a key grab takes the
// keyboard focus from its window: a GTK 3 entry, a GTK 4 entry and FeatherPad (Qt 5) on a private X
// server with a window manager and an accessibility bus of their own. The grab is taken as the
// program's main key takes it; each toolkit then drops its field's focused state.

#include "delivery/TextOutputController.h"
#include "platform/time/Clock.h"

#include "support/DisplayProbe.h"
#include "support/GtkTextHost.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"
#include "support/X11TextDesktop.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString kText = QStringLiteral("here is the report");
constexpr int kStart = 8;
const QString kBefore = QStringLiteral("here is ");
const QString kSelected = QStringLiteral("the report");

quint64 uptimeNs() { return quint64(Clock::shared().uptime().count()); }

} // namespace

class FocusHoldOnX11Test : public QObject {
    Q_OBJECT

    X11TextDesktop m_desktop;
    std::unique_ptr<DisplayProbe> m_probe;
    std::unique_ptr<TextOutputController> m_controller;
    QTemporaryDir m_dir;

    // A host of `kind` showing the text with "the report" selected, in front; its process id, 0
    // when it did not come up.
    qint32 startHost(const QString &kind, GtkTextHost &gtk3, QProcess &other)
    {
        qint32 pid = 0;
        if (kind == QLatin1String("gtk3")) {
            if (!gtk3.start(m_desktop.bus->environment()) || !gtk3.prepare(QStringLiteral("entry"), kText, kStart, int(kText.size())))
                return 0;
            pid = gtk3.pid;
        } else {
            QProcessEnvironment environment = m_desktop.bus->environment();
            environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
            // A Qt host on the display (the tests themselves run off screen), its settings and
            // session in a folder of the test's own.
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            environment.insert(QStringLiteral("HOME"), m_dir.path());
            environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
            other.setProcessEnvironment(environment);
            other.setStandardErrorFile(QProcess::nullDevice());
            if (kind == QLatin1String("gtk4")) {
                other.start(QStringLiteral("/usr/bin/python3"),
                            {QStringLiteral(VELOR_SOURCE_DIR "/tests/integration/gtk4_text_host.py"), kText,
                             QString::number(kStart), QString::number(kText.size())});
                if (!QTest::qWaitFor([&] { return other.canReadLine() || other.state() == QProcess::NotRunning; }, 30'000))
                    return 0;
                const QString ready = QString::fromUtf8(other.readLine()).trimmed();
                if (!ready.startsWith(QLatin1String("ready ")))
                    return 0;
                pid = ready.mid(6).toInt();
            } else {
                const QString file = m_dir.filePath(QStringLiteral("focus-hold.txt"));
                QFile seed(file);
                if (!seed.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    return 0;
                seed.write(kText.toUtf8());
                seed.close();
                other.setStandardOutputFile(QProcess::nullDevice());
                other.start(QStringLiteral("featherpad"), {QStringLiteral("--standalone"), file});
                if (!other.waitForStarted(30'000))
                    return 0;
                pid = qint32(other.processId());
            }
        }
        const std::optional<qint32> front = TestHelpers::waitForValue(
            [&] { return m_desktop.workspace->frontmostProcessIdentifier(); }, std::optional<qint32>(pid), 30'000);
        if (front != pid)
            return 0;
        if (kind == QLatin1String("qt")) {
            // FeatherPad's window is in front before its editor holds the file and the focus: keys
            // typed meanwhile are lost, some of them, when the machine is busy. The editor, read
            // as the program reads it, says when it takes keys.
            const auto holdsTheText = [](const TextContext &read) {
                return read.focusedElement && read.contextBefore + read.selectedText + read.contextAfter == kText;
            };
            if (!holdsTheText(TestHelpers::waitForAnswer([&] { return m_controller->snapshot(); }, holdsTheText, 30'000)))
                return 0;
            QStringList keys{QStringLiteral("key"), QStringLiteral("ctrl+Home")};
            for (int i = 0; i < kStart; ++i)
                keys << QStringLiteral("Right");
            if (!m_desktop.x->xdotool(keys << QStringLiteral("shift+End")))
                return 0;
        }
        return pid;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString reason = m_desktop.start(); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        m_probe = std::make_unique<DisplayProbe>(m_desktop.x->display());
        QVERIFY(m_probe->isConnected());
        m_controller = std::make_unique<TextOutputController>(m_desktop.readingEnvironment());
    }

    void cleanupTestCase()
    {
        m_controller.reset();
        m_desktop.accessibility.reset();
    }

    // `late`: the hold is asked for only once the grab has taken the focus (a busy program), for
    // keys that began before it.
    void theFieldOfTheChordsStartIsReadUnderTheGrab_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("late");
        for (const auto &[name, kind] : {std::pair{"GTK 3", "gtk3"}, std::pair{"GTK 4", "gtk4"}, std::pair{"Qt", "qt"}}) {
            QTest::addRow("%s", name) << QString::fromLatin1(kind) << false;
            QTest::addRow("%s, held late", name) << QString::fromLatin1(kind) << true;
        }
    }
    void theFieldOfTheChordsStartIsReadUnderTheGrab()
    {
        QFETCH(QString, kind);
        QFETCH(bool, late);
        if (kind == QLatin1String("qt") && QStandardPaths::findExecutable(QStringLiteral("featherpad")).isEmpty())
            QSKIP("featherpad is not installed (scripts/install-deps)");
        GtkTextHost gtk3;
        QProcess other;
        const auto end = qScopeGuard([&] {
            other.kill();
            other.waitForFinished(10'000);
        });
        const qint32 pid = startHost(kind, gtk3, other);
        QVERIFY2(pid > 0, "the host did not come to the front with its text");
        const TextContext before = TestHelpers::waitForAnswer(
            [&] { return m_controller->snapshot(); }, [](const TextContext &read) { return read.selectedText == kSelected; }, 30'000);
        QCOMPARE(before.selectedText, kSelected);
        QVERIFY(before.focusedElement);

        // The chord's first key, then its main key's grab.
        const quint64 keysDown = uptimeNs();
        if (!late)
            m_controller->holdFocus(keysDown);
        QVERIFY(m_probe->grabKeyboard());
        const auto ungrab = qScopeGuard([&] { m_probe->ungrabKeyboard(); });
        const auto focused = [&] {
            const AccessibilityResult read = m_desktop.accessibility->copyAttribute(*before.focusedElement, QStringLiteral("AXFocused"));
            const bool *value = std::get_if<bool>(&read.value);
            return value && *value;
        };
        QVERIFY2(TestHelpers::waitForValue(focused, false, 30'000) == false, "the host kept its field focused under the grab");
        if (late)
            m_controller->holdFocus(keysDown);

        const TextContext held = m_controller->snapshot();
        QCOMPARE(held.focusedElement, before.focusedElement);
        QCOMPARE(held.processIdentifier, std::optional<qint32>(pid));
        QCOMPARE(held.selectedText, kSelected);
        QCOMPARE(held.selectionEvidence, SelectionEvidence::rangeBacked);
        QCOMPARE(held.contextBefore, kBefore);
        QCOMPARE(held.caret, ResultDestinations::Caret::writable);
        m_controller->releaseFocus();
    }

    // Another field that takes the focus while the keys are down is where the user is: the hold
    // ends with it.
    void anotherFieldTakingTheFocusEndsTheHold()
    {
        GtkTextHost gtk3;
        QProcess unused;
        QVERIFY(startHost(QStringLiteral("gtk3"), gtk3, unused) > 0);
        QCOMPARE(TestHelpers::waitForAnswer([&] { return m_controller->snapshot().selectedText; },
                                            [](const QString &text) { return text == kSelected; }, 30'000),
                 kSelected);
        m_controller->holdFocus(uptimeNs());
        QVERIFY(gtk3.prepare(QStringLiteral("view"), QStringLiteral("the other field"), 4, 4));
        QCOMPARE(TestHelpers::waitForAnswer([&] { return m_controller->snapshot().contextBefore; },
                                            [](const QString &text) { return text == QStringLiteral("the "); }, 30'000),
                 QStringLiteral("the "));
        m_controller->releaseFocus();
    }
};

VELOR_TEST(FocusHoldOnX11Test)
#include "FocusHoldOnX11Test.moc"
