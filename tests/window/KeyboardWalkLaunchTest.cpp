// Every page and sheet of the main window with the keyboard only, as a screen reader's user meets
// them: the real `velor` program (tests/support LaunchedVelor) signed in against the fake backend
// with a row or two on every list, an AT-SPI listener on its accessibility bus (so the program
// speaks as to a screen reader). Each page is reached with Tab and Space from the sidebar or the
// page under it; on it, Tab reaches every button, tab and row the accessibility tree shows, each
// named, each with one Press, each stop where the user sees it (in the window, or in the page over
// the content); the pages over the content and every sheet, question and picker close with Escape.
// Every sheet, popup and popover holds the keyboard while open: the focus comes in, Tab stays in,
// no control under it changes, and Escape gives the focus back to the control that opened it (a
// test of its own, SheetKeyboardLaunchTest, with a program of its own). The accessibility bridge
// writes no warning meanwhile (it wrote ValueChanged warnings each time Home appeared).

#include "history/InteractionLog.h"
#include "support/KeyboardWalk.h"
#include "support/LaunchedVelor.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QDateTime>
#include <QSet>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

namespace {

using Shown = LaunchedVelor::Shown;

constexpr quint32 kPageTab = 37; // ATSPI_ROLE_PAGE_TAB
constexpr quint32 kLink = 88; // ATSPI_ROLE_LINK
constexpr quint32 kFrame = 23; // ATSPI_ROLE_FRAME
constexpr quint32 kMenuItem = 35; // ATSPI_ROLE_MENU_ITEM

// What a control of a page is to this test: a button, a tab or a link the tree shows.
bool isControl(const Shown &element)
{
    return (element.role == LaunchedVelor::kPushButton || element.role == LaunchedVelor::kCheckBox
               || element.role == kPageTab || element.role == kLink)
        && !element.extents.isEmpty() && element.enabled;
}

// The design system's focus ring: 2 px in the focus colour just outside the control (light and
// dark appearances).
constexpr QRgb kRingColours[] = { qRgb(0x00, 0x7A, 0xFF), qRgb(0x0A, 0x84, 0xFF) };

// How many pixels of the 2 px band just outside `control` (screen co-ordinates) are in the ring's
// colour on the screen now; -1 when the screen could not be read.
int ringPixels(LaunchedVelor &velor, const QRect &control)
{
    const QRect band = control.adjusted(-2, -2, 2, 2);
    const QImage shot = velor.grabScreen(band);
    if (shot.size() != band.size())
        return -1;
    int count = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if (x >= 2 && y >= 2 && x < shot.width() - 2 && y < shot.height() - 2)
                continue;
            const QRgb pixel = shot.pixel(x, y);
            for (const QRgb ring : kRingColours) {
                if (std::abs(qRed(pixel) - qRed(ring)) + std::abs(qGreen(pixel) - qGreen(ring))
                        + std::abs(qBlue(pixel) - qBlue(ring))
                    < 60) {
                    ++count;
                    break;
                }
            }
        }
    }
    return count;
}

// What the band must hold to show a ring: a quarter of its length (rounded corners take some), and
// at most a sixteenth without one.
int ringShown(const QRect &control) { return control.width() + control.height(); }
int ringGone(const QRect &control) { return (control.width() + control.height()) / 4; }

// The roles of the controls drawn as buttons, which show the ring while they hold the focus (a
// text field shows its own border).
bool showsTheRing(quint32 role)
{
    constexpr quint32 kToggleButton = 62; // ATSPI_ROLE_TOGGLE_BUTTON
    constexpr quint32 kRadioButton = 44;  // ATSPI_ROLE_RADIO_BUTTON
    return role == LaunchedVelor::kPushButton || role == LaunchedVelor::kCheckBox || role == kPageTab
        || role == kToggleButton || role == kRadioButton;
}

Json::Value skill(int id, std::optional<QString> owner, const char *name)
{
    Json::Value record { { "id", id }, { "name", name }, { "description", "写周报时" }, { "body", "用要点写" },
        { "enabled", true }, { "sortOrder", id }, { "createdAt", 1700000000000 } };
    if (owner)
        record["ownerUid"] = owner->toStdString();
    return record;
}

// The focus ring along a walk with Tab: at every stop a control drawn as a button shows the ring
// (its pixels change at its place between focused and not), and the control left loses it. A
// control outside the window's visible area is not looked at here. After a few faults it stops
// looking: each missing ring is waited for to its bound.
class RingWatch {
public:
    RingWatch(LaunchedVelor &velor, FocusEvents &focus, const QRect &window)
        : m_velor(velor)
        , m_focus(focus)
        , m_window(window)
    {
    }

    // The focus has moved to `now` (named `name` in a fault).
    void stop(const FocusEvents::Focus &now, const QString &name)
    {
        if (m_problems.size() >= 3)
            return;
        if (m_last) {
            const QRect before = m_focus.extents(*m_last);
            if (seen(before) && ringPixels(m_velor, before) >= 0
                && !QTest::qWaitFor(
                    [&] {
                        const int ring = ringPixels(m_velor, before);
                        return ring >= 0 && ring <= ringGone(before);
                    },
                    TestHelpers::kSettleTimeoutMs))
                m_problems << QStringLiteral("\"%1\" keeps its ring after the focus left").arg(m_lastName);
            m_last.reset();
        }
        const quint32 role = m_focus.role(now);
        const QRect at = m_focus.extents(now);
        // A control past the screen's edge (the window is taller than the test's screen) cannot
        // be read.
        if (!showsTheRing(role) || !seen(at) || ringPixels(m_velor, at) < 0)
            return;
        ++m_checked;
        if (!QTest::qWaitFor([&] { return ringPixels(m_velor, at) >= ringShown(at); }, TestHelpers::kSettleTimeoutMs)) {
            m_problems << QStringLiteral("\"%1\" (role %2 at %3,%4 %5×%6) shows no ring: %7 of %8 pixels")
                              .arg(name)
                              .arg(role)
                              .arg(at.x())
                              .arg(at.y())
                              .arg(at.width())
                              .arg(at.height())
                              .arg(ringPixels(m_velor, at))
                              .arg(ringShown(at));
            return;
        }
        m_last = now;
        m_lastName = name;
    }

    [[nodiscard]] int checked() const { return m_checked; }
    [[nodiscard]] const QStringList &problems() const { return m_problems; }

private:
    // The whole ring lies in the window.
    [[nodiscard]] bool seen(const QRect &control) const
    {
        return !control.isEmpty() && m_window.contains(control.adjusted(-2, -2, 2, 2));
    }

    LaunchedVelor &m_velor;
    FocusEvents &m_focus;
    QRect m_window;
    std::optional<FocusEvents::Focus> m_last;
    QString m_lastName;
    int m_checked = 0;
    QStringList m_problems;
};

} // namespace

// The program signed in with a row or two on every list, and the walk's helpers: the two launch
// tests below (the pages, the sheets) each start one, so neither runs past its time alone.
class KeyboardWalkFixture : public QObject {
    Q_OBJECT

protected:
    std::unique_ptr<LaunchedVelor> m_velor;
    std::unique_ptr<KeyboardWalk> m_walk;

    QByteArray context() const { return m_velor->lastScreen() + m_velor->output().right(4000); }

    bool key(const QString &name) { return m_walk->key(name); }
    bool tabTo(const QString &name, int limit = 120) { return m_walk->tabTo(name, limit); }
    bool arrowTo(const QString &arrow, const QString &name, int limit = 12) { return m_walk->arrowTo(arrow, name, limit); }
    // Tab to the control, then Space on it.
    bool press(const QString &name) { return tabTo(name) && key(QStringLiteral("space")); }

    // A control a sheet shows: one of a page's, or a menu's entry.
    static bool isSheetControl(const Shown &element)
    {
        return isControl(element) || (element.role == kMenuItem && !element.extents.isEmpty());
    }
    static qsizetype controlsNamed(const QList<Shown> &elements, const QString &name)
    {
        return std::count_if(elements.begin(), elements.end(),
            [&](const Shown &element) { return isSheetControl(element) && element.name == name; });
    }
    // The paths of what holds a sheet's keyboard: the control named `shows` that came with it
    // (not among `before`) and its parents, up to the highest of them that does not also hold the
    // element at `openerPath` (the page under it, or the window).
    static QSet<QString> holderOf(const QList<Shown> &elements, const QString &shows, const QSet<QString> &before,
        const QString &openerPath)
    {
        qsizetype control = -1;
        for (qsizetype i = 0; i < elements.size(); ++i) {
            if (isSheetControl(elements.at(i)) && elements.at(i).name == shows && !before.contains(elements.at(i).path))
                control = i;
        }
        if (control < 0)
            return {};
        const auto subtree = [&](qsizetype at) {
            qsizetype end = at + 1;
            while (end < elements.size() && elements.at(end).depth > elements.at(at).depth)
                ++end;
            return end;
        };
        qsizetype holder = control;
        for (qsizetype i = control - 1; i >= 0 && elements.at(i).depth > 1; --i) {
            if (elements.at(i).depth >= elements.at(holder).depth)
                continue;
            // A parent: it holds the sheet unless it holds the opener too.
            bool holdsOpener = false;
            for (qsizetype j = i; j < subtree(i); ++j)
                holdsOpener = holdsOpener || elements.at(j).path == openerPath;
            if (holdsOpener)
                break;
            holder = i;
        }
        QSet<QString> paths;
        for (qsizetype j = holder; j < subtree(holder); ++j)
            paths.insert(elements.at(j).path);
        return paths;
    }
    // The checked state of every check box and switch shown outside `inside`.
    static QHash<QString, bool> checkedOutside(const QList<Shown> &elements, const QSet<QString> &inside)
    {
        QHash<QString, bool> states;
        for (const Shown &element : elements) {
            if (element.role == LaunchedVelor::kCheckBox && !inside.contains(element.path))
                states.insert(element.path, element.checked);
        }
        return states;
    }
    // Where the main window is (empty when it is not shown).
    static QRect windowOf(const QList<Shown> &elements)
    {
        for (const Shown &element : elements) {
            if (element.role == kFrame && element.name == QLatin1String("Velor"))
                return element.extents;
        }
        return {};
    }
    // A container of that name is shown (not what a screen reader was told: a page's title).
    static bool showsContainer(const QList<Shown> &elements, const QString &name)
    {
        return std::any_of(elements.begin(), elements.end(), [&](const Shown &element) {
            return element.name == name && !isControl(element) && !element.extents.isEmpty()
                && element.role != LaunchedVelor::kNotification;
        });
    }
    // A screen reader was told `text`: a notification of it shows.
    static bool told(const QList<Shown> &elements, const QString &text)
    {
        return std::any_of(elements.begin(), elements.end(), [&](const Shown &element) {
            return element.role == LaunchedVelor::kNotification && element.name == text;
        });
    }

    // What a screen reader would miss among the shown `elements` (of the window at `window`, when
    // given): a
    // control or a field without a name, a control that does not offer one action, Press (a
    // switch offered Toggle and Press, a menu entry neither).
    QStringList accessibilityProblems(const QList<Shown> &elements, const QRect &window) const
    {
        QStringList problems;
        for (const Shown &element : elements) {
            const bool field = element.role == LaunchedVelor::kEntry && element.editable && !element.extents.isEmpty();
            if ((!isControl(element) && !field) || (!window.isNull() && element.window != window))
                continue;
            if (element.name.trimmed().isEmpty())
                problems << QStringLiteral("a %1 without a name (role %2 at %3,%4)")
                                .arg(field ? QStringLiteral("field") : QStringLiteral("control"))
                                .arg(element.role)
                                .arg(element.extents.x())
                                .arg(element.extents.y());
            if (field)
                continue;
            QStringList actions = m_velor->actionNames(element);
            actions.removeAll(QStringLiteral("SetFocus"));
            if (actions != QStringList { QStringLiteral("Press") })
                problems << QStringLiteral("\"%1\" (role %2) offers %3")
                                .arg(element.name)
                                .arg(element.role)
                                .arg(actions.join(QStringLiteral(", ")));
        }
        return problems;
    }

    // Tab goes round the main window once: every control the tree shows in it (or, with `within`,
    // in the container of that name: a page over the content, whose controls alone Tab reaches)
    // is reached, named, and offers one Press. `what` names the page in a failure.
    void walkTheWindow(const QString &what, const QString &within = {})
    {
        TestHelpers::processEvents();
        QList<Shown> elements;
        // The page has settled: two looks in a row find the same controls.
        QVERIFY2(m_velor->waitForScreen([&](const QList<Shown> &now) {
            QStringList a, b;
            for (const Shown &e : now)
                if (isControl(e))
                    a << e.path;
            for (const Shown &e : elements)
                if (isControl(e))
                    b << e.path;
            const bool same = !a.isEmpty() && a == b;
            elements = now;
            return same;
        }),
            qPrintable(what));
        std::optional<Shown> frame;
        for (const Shown &element : elements) {
            if (element.role == kFrame && element.name == QLatin1String("Velor"))
                frame = element;
        }
        QVERIFY2(frame, qPrintable(what + QLatin1Char('\n') + QString::fromUtf8(context())));
        // The container's own elements follow it, deeper than it.
        qsizetype begin = 0;
        qsizetype end = elements.size();
        if (!within.isEmpty()) {
            begin = end;
            for (qsizetype i = 0; i < elements.size(); ++i) {
                if (elements.at(i).name == within && !isControl(elements.at(i))
                    && elements.at(i).window == frame->extents) {
                    begin = i + 1;
                    break;
                }
            }
            QVERIFY2(begin < elements.size(), qPrintable(what + QStringLiteral(": no container ") + within));
            end = begin;
            while (end < elements.size() && elements.at(end).depth > elements.at(begin - 1).depth)
                ++end;
        }
        QHash<QString, Shown> controls;
        QStringList problems;
        for (qsizetype i = begin; i < end; ++i) {
            const Shown &element = elements.at(i);
            if (!isControl(element) || element.window != frame->extents)
                continue;
            controls.insert(element.path, element);
        }
        problems << accessibilityProblems(elements.mid(begin, end - begin), frame->extents);
        // Where each stop must lie: in the window, or in the page over the content.
        const QRect area = within.isEmpty() ? frame->extents : elements.at(begin - 1).extents;
        // Round the window with Tab: the focus comes back to where it began, every stop on the way
        // lies in sight and every control shows the ring.
        QSet<QString> reached;
        std::optional<QString> first;
        RingWatch ring(*m_velor, m_walk->events(), frame->extents);
        const int limit = int(controls.size()) * 2 + 20;
        for (int i = 0; i < limit; ++i) {
            const std::optional<KeyboardWalk::Focus> focus = m_walk->keyToFocus(QStringLiteral("Tab"));
            // A page of one control keeps the focus on it: round already.
            if (!focus && reached.size() == 1)
                break;
            QVERIFY2(focus,
                qPrintable(
                    what + QStringLiteral(": Tab moved the focus nowhere after ") + QString::number(reached.size())));
            if (first && *first == focus->path && reached.size() > 1)
                break;
            if (!first)
                first = focus->path;
            if (!reached.contains(focus->path))
                problems << m_walk->checkStop(*focus, area);
            reached.insert(focus->path);
            ring.stop(*focus, controls.contains(focus->path) ? controls.value(focus->path).name : focus->path);
        }
        problems << ring.problems();
        if (ring.checked() == 0)
            problems << QStringLiteral("no control with a ring was reached");
        for (auto it = controls.cbegin(); it != controls.cend(); ++it) {
            if (!reached.contains(it.key()))
                problems << QStringLiteral("Tab never reaches \"%1\" (role %2)").arg(it->name).arg(it->role);
        }
        problems.sort();
        QVERIFY2(
            problems.isEmpty(), qPrintable(what + QStringLiteral(":\n  ") + problems.join(QStringLiteral("\n  "))));
    }

    // The choices named `names` are shown, each selectable, and `selected` of them the chosen one.
    QStringList choiceProblems(const QStringList &names, int selected)
    {
        QStringList problems;
        int chosen = 0;
        const QList<Shown> elements = m_velor->shownElements();
        for (const QString &name : names) {
            const auto choice = std::find_if(elements.begin(), elements.end(),
                [&](const Shown &element) { return isControl(element) && element.name == name; });
            if (choice == elements.end()) {
                problems << QStringLiteral("no choice \"%1\"").arg(name);
                continue;
            }
            if (!choice->selectable)
                problems << QStringLiteral("\"%1\" is not selectable").arg(name);
            chosen += choice->selected ? 1 : 0;
        }
        if (chosen != selected)
            problems << QStringLiteral("%1 of %2 chosen, not %3").arg(chosen).arg(names.join(QStringLiteral(", "))).arg(selected);
        return problems;
    }

    // What the accessibility bridge wrote since `from`.
    QByteArrayList bridgeWarnings(qsizetype from) const
    {
        QByteArrayList lines;
        for (const QByteArray &line : m_velor->output().mid(from).split('\n')) {
            if (line.contains("qt.accessibility") || line.contains("ValueChanged"))
                lines << line;
        }
        return lines;
    }

    // Starts the program signed in (with a tray on its display before it starts, for a quit from its
    // status menu, when `tray`).
    void launch(bool tray)
    {
        m_velor = std::make_unique<LaunchedVelor>();
        if (!m_velor->skipReason().isEmpty())
            QSKIP(qPrintable(QStringLiteral("KEYBOARD WALK LAUNCH TEST SKIPPED: ") + m_velor->skipReason()));
        QVERIFY2(m_velor->failure().isEmpty(), qPrintable(m_velor->failure()));
        if (tray)
            m_velor->startTray();
        m_velor->presetReturningUser();
        FakeBackend &backend = m_velor->backend();
        backend.seedPersonas({ { "system",
            Json::Value::array({ Json::Value { { "id", "system.natural" }, { "displayName", "真实自然" },
                { "emoji", "sf:theatermasks" }, { "promptText", "prompt" } } }) } });
        backend.respond(QStringLiteral("GET"), QStringLiteral("/me/skills"),
            { { "json",
                { { "skills",
                    Json::Value::array(
                        { skill(1, QStringLiteral("u1"), "周报"), skill(2, std::nullopt, "翻译") }) } } } });
        backend.respond(QStringLiteral("GET"), QStringLiteral("/me/memories"),
            { { "json",
                { { "memories",
                    Json::Value::array({ Json::Value {
                        { "id", 7 }, { "content", "我喜欢简短的回答" }, { "createdAt", 1700000000000 } } }) } } } });
        backend.respond(QStringLiteral("GET"), QStringLiteral("/me/invites"),
            { { "json",
                { { "codes",
                    Json::Value::array({ Json::Value { { "code", "AB12CD" }, { "status", "available" } },
                        Json::Value { { "code", "EF34GH" }, { "status", "used" } } }) } } } });
        // An answer and a dictation on the history page.
        QList<InteractionLog> history;
        const double now = double(QDateTime::currentMSecsSinceEpoch());
        for (const InteractionKind kind : { InteractionKind::ask, InteractionKind::dictate }) {
            InteractionLog log;
            log.id = history.size() + 1;
            log.kind = kind;
            log.createdAt = now - double(history.size() + 1) * 60'000.0;
            log.inputText = QStringLiteral("明天的会几点开始");
            log.outputText = QStringLiteral("明天的会十点开始。");
            log.status = QStringLiteral("ok");
            history.append(log);
        }
        QVERIFY(m_velor->plantHistory(history));
        QVERIFY2(m_velor->start(), m_velor->output().constData());
        QVERIFY2(m_velor->signInWithEmailCode(), context().constData());
        m_walk = std::make_unique<KeyboardWalk>(*m_velor);
        QVERIFY(m_walk->listen());
    }
    void end()
    {
        m_walk.reset();
        m_velor.reset();
    }
    // A step that failed may leave a sheet or a page over the content open: Escape closes them,
    // so the next rows start from a page of the sidebar.
    void closeWhatAFailureLeft()
    {
        if (!QTest::currentTestFailed() || !m_walk)
            return;
        for (int i = 0; i < 3; ++i)
            (void)key(QStringLiteral("Escape"));
        TestHelpers::processEvents();
    }

    // Home appeared at the start and again in the walk, every page and sheet came and went with
    // the screen reader's listener on the bus: the accessibility bridge warned of nothing.
    void bridgeWarnedOfNothing()
    {
        m_velor->readOutput();
        const QByteArrayList warnings = bridgeWarnings(0);
        QVERIFY2(warnings.isEmpty(), warnings.join('\n').constData());
    }
};

class KeyboardWalkLaunchTest : public KeyboardWalkFixture {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { launch(true); }
    void cleanupTestCase() { end(); }
    void cleanup() { closeWhatAFailureLeft(); }

    // The pages of the sidebar, each reached with Tab and Space on its row.
    void everyPageOfTheSidebar_data()
    {
        QTest::addColumn<QString>("page");
        // What a screen reader is told as the page comes: its title.
        QTest::addColumn<QString>("title");
        QTest::newRow("首页") << QStringLiteral("首页") << QString();
        QTest::newRow("历史") << QStringLiteral("历史") << QStringLiteral("历史");
        QTest::newRow("资料") << QStringLiteral("资料") << QStringLiteral("资料");
        QTest::newRow("我的") << QStringLiteral("我的") << QStringLiteral("我的");
    }
    void everyPageOfTheSidebar()
    {
        QFETCH(QString, page);
        QVERIFY2(press(page), qPrintable(page + QLatin1Char('\n') + QString::fromUtf8(context())));
        QVERIFY2(m_velor->waitForScreen([&](const QList<Shown> &elements) { return showsContainer(elements, page); }),
            qPrintable(page));
        // A screen reader is told which page came (but for the first, there already).
        QFETCH(QString, title);
        if (!title.isEmpty())
            QVERIFY2(m_velor->waitForScreen([&](const QList<Shown> &elements) { return told(elements, title); }),
                qPrintable(page + QStringLiteral(": not told ") + title));
        walkTheWindow(page);
    }

    // The library's other sections, each reached with Tab and Space on its tab.
    void everySectionOfTheLibrary_data()
    {
        QTest::addColumn<QString>("section");
        for (const char *section : { "剪贴板", "常用语", "知识库", "词典" })
            QTest::newRow(section) << QString::fromUtf8(section);
    }
    void everySectionOfTheLibrary()
    {
        QFETCH(QString, section);
        if (!m_velor->waitForScreen(
                [](const QList<Shown> &elements) { return showsContainer(elements, QStringLiteral("资料")); }, 1000))
            QVERIFY(press(QStringLiteral("资料")));
        QVERIFY2(press(section), qPrintable(section + QLatin1Char('\n') + QString::fromUtf8(context())));
        walkTheWindow(QStringLiteral("资料 / ") + section);
        // The dictionary's filters are choices, the one shown chosen.
        if (section == QStringLiteral("词典")) {
            const QStringList problems = choiceProblems({ QStringLiteral("全部"), QStringLiteral("自动学到"), QStringLiteral("我添加的") }, 1);
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        }
    }

    // The pages over the content: the account's own (from the account page) and settings,
    // notifications and help from the sidebar's tools. Each closes with Escape.
    void everyPageOverTheContent_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("page");
        const auto add = [](const char *from, const char *button, const char *page) {
            QTest::newRow(page) << QString::fromUtf8(from) << QString::fromUtf8(button) << QString::fromUtf8(page);
        };
        add("我的", "打开个人资料", "个人资料");
        add("我的", "打开我的邀请码", "邀请好友");
        add("我的", "打开我的灵魂", "我的灵魂");
        add("我的", "打开我的技能", "技能");
        add("", "设置", "设置");
        add("", "通知公告", "通知公告");
        add("", "帮助与反馈", "帮助与反馈");
    }
    void everyPageOverTheContent()
    {
        QFETCH(QString, from);
        QFETCH(QString, button);
        QFETCH(QString, page);
        if (!from.isEmpty())
            QVERIFY2(press(from), qPrintable(from));
        QVERIFY2(press(button), qPrintable(button + QLatin1Char('\n') + QString::fromUtf8(context())));
        QVERIFY2(m_velor->waitForScreen([&](const QList<Shown> &elements) { return showsContainer(elements, page); }),
            qPrintable(page));
        walkTheWindow(page, page);
        // The personas are choices, the account's own chosen.
        const QStringList choices = page == QStringLiteral("我的灵魂")
            ? choiceProblems({ QStringLiteral("真实自然") }, 1)
            : QStringList();
        const bool walked = !QTest::currentTestFailed();
        QVERIFY(key(QStringLiteral("Escape")));
        QVERIFY2(m_velor->waitForScreen([&](const QList<Shown> &elements) { return !showsContainer(elements, page); }),
            qPrintable(page + QStringLiteral(" stays after Escape")));
        QVERIFY(walked);
        QVERIFY2(choices.isEmpty(), qPrintable(choices.join(QLatin1Char('\n'))));
    }

    // A screen reader's Press acts: on a view drawn as a button (the sidebar's gear) and on one of
    // Qt's own buttons (the account page's skills tile), whose Press did nothing before.
    void aScreenReadersPressActs_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("page");
        QTest::newRow("the gear") << QString() << QStringLiteral("设置") << QStringLiteral("设置");
        QTest::newRow("a tile") << QStringLiteral("我的") << QStringLiteral("打开我的技能") << QStringLiteral("技能");
    }
    void aScreenReadersPressActs()
    {
        QFETCH(QString, from);
        QFETCH(QString, button);
        QFETCH(QString, page);
        if (!from.isEmpty())
            QVERIFY2(m_velor->press(from), qPrintable(from));
        QVERIFY2(m_velor->press(button), qPrintable(button + QLatin1Char('\n') + QString::fromUtf8(context())));
        QVERIFY2(m_velor->waitForScreen([&](const QList<Shown> &elements) { return showsContainer(elements, page); }),
            qPrintable(page));
        QVERIFY(m_velor->press(QStringLiteral("关闭")));
        QVERIFY(m_velor->waitForScreen([&](const QList<Shown> &elements) { return !showsContainer(elements, page); }));
    }

    void theBridgeWarnedOfNothing() { bridgeWarnedOfNothing(); }

    // After every page, opened with the keyboard while a screen reader listens, the tray's quit
    // ends the program with status 0 and no view half made or warning of its QML.
    void theTraysQuitAfterEveryPageWarnsOfNothing()
    {
        if (!m_velor->hasTray())
            QSKIP("KEYBOARD WALK LAUNCH TEST SKIPPED: no tray program (trayer) for the status menu");
        const qsizetype from = m_velor->output().size();
        QVERIFY2(m_velor->pickFromStatusMenu(1), qPrintable(m_velor->failure()));
        QVERIFY(m_velor->process().waitForFinished(LaunchedVelor::kTimeoutMs));
        m_velor->readOutput();
        const QByteArray run = m_velor->output().mid(from);
        QVERIFY2(run.contains("MAC-QUIT status=0"), run.right(4000).constData());
        QByteArrayList warnings;
        for (const QByteArray &line : run.split('\n')) {
            if (line.contains("in the process of being created") || line.contains("qrc:/") || line.contains(".qml")
                || line.contains("QQmlEngine") || line.contains("qt.accessibility"))
                warnings << line;
        }
        QVERIFY2(warnings.isEmpty(), warnings.join('\n').constData());
    }
};

class SheetKeyboardLaunchTest : public KeyboardWalkFixture {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { launch(false); }
    void cleanupTestCase() { end(); }
    void cleanup() { closeWhatAFailureLeft(); }

    // Each sheet, question, picker, menu and popover opened with the keyboard holds it: the focus
    // comes in, 30 Tabs and 10 Shift+Tabs never leave it, no switch under it changes, and Escape
    // closes it and gives the focus back to the control that opened it (a menu's button for what
    // its entry opened). `steps` are the controls pressed in order (Space after Tab to each;
    // "↓name" picks a menu's entry with the arrow keys and Return); `shows` is a control of the
    // sheet: one more of that name shows while it is open (the page under it may have its own),
    // and it goes as the sheet closes.
    void everySheetHoldsTheKeyboard_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("shows");
        // The sheet's controls Tab reaches (each where the sheet shows it).
        QTest::addColumn<QStringList>("reaches");
        const auto add = [](const char *name, QStringList steps, const char *shows, QStringList reaches = {}) {
            QTest::newRow(name) << steps << QString::fromUtf8(shows) << reaches;
        };
        add("home: share the insights", { QStringLiteral("首页"), QStringLiteral("分享") }, "复制",
            { QStringLiteral("换一句"), QStringLiteral("复制"), QStringLiteral("另存为…"), QStringLiteral("关闭") });
        add("history: detail", { QStringLiteral("历史"), QStringLiteral("查看回答") }, "完成");
        add("history: its menu", { QStringLiteral("历史"), QStringLiteral("更多") }, "清空历史…");
        add("history: clear all", { QStringLiteral("历史"), QStringLiteral("更多"), QStringLiteral("↓清空历史…") },
            "清空");
        add("knowledge base: add URL",
            { QStringLiteral("资料"), QStringLiteral("知识库"), QStringLiteral("新增文本"),
                QStringLiteral("↓添加 URL") },
            "取消");
        add("knowledge base: note text",
            { QStringLiteral("资料"), QStringLiteral("知识库"), QStringLiteral("新增文本"),
                QStringLiteral("↓笔记文本") },
            "取消");
        add("dictionary: add", { QStringLiteral("资料"), QStringLiteral("词典"), QStringLiteral("新增词典") }, "取消");
        add("phrases: new", { QStringLiteral("资料"), QStringLiteral("常用语"), QStringLiteral("新增常用语") }, "取消");
        add("system skill detail", { QStringLiteral("我的"), QStringLiteral("打开我的技能"), QStringLiteral("翻译") },
            "完成");
        add("custom skill editor",
            { QStringLiteral("我的"), QStringLiteral("打开我的技能"), QStringLiteral("新建技能") }, "取消");
        add("custom skill: delete",
            { QStringLiteral("我的"), QStringLiteral("打开我的技能"), QStringLiteral("更多"), QStringLiteral("↓删除") },
            "取消");
        add("memory editor",
            { QStringLiteral("我的"), QStringLiteral("打开个人资料"), QStringLiteral("我喜欢简短的回答") }, "取消");
        add("persona editor",
            { QStringLiteral("我的"), QStringLiteral("打开我的灵魂"), QStringLiteral("新建自定义灵魂") }, "取消");
        // The sheet's "×", named.
        add("bind a phone number", { QStringLiteral("我的"), QStringLiteral("手机号") }, "关闭");
        add("sign out: the question", { QStringLiteral("我的"), QStringLiteral("退出登录") }, "取消");
        add("feedback: attach a history entry", { QStringLiteral("帮助与反馈"), QStringLiteral("选择") }, "取消");
        // The microphone's button is named after the one chosen: the automatic choice at first.
        add("settings: microphone picker", { QStringLiteral("设置"), QStringLiteral("自动*") }, "关闭");
        add("settings: interface language", { QStringLiteral("设置"), QStringLiteral("界面语言") }, "English");
        add("settings: appearance", { QStringLiteral("设置"), QStringLiteral("外观") }, "深色");
        add("sidebar: the persona popover", { QStringLiteral("灵魂") }, "真实自然");
    }
    void everySheetHoldsTheKeyboard()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, shows);
        QFETCH(QStringList, reaches);
        qsizetype before = 0;
        QSet<QString> shownBefore;
        // The control that opens the sheet: the last one Tab went to (a menu's button for its entry).
        QString opener;
        std::optional<KeyboardWalk::Focus> openerFocus;
        qsizetype opening = 0;
        for (const QString &step : std::as_const(steps)) {
            // What shows before the step that opens the sheet.
            if (&step == &steps.constLast()) {
                const QList<Shown> now = m_velor->shownElements();
                before = controlsNamed(now, shows);
                for (const Shown &element : now)
                    shownBefore.insert(element.path);
            }
            if (step.startsWith(QStringLiteral("↓"))) {
                opening = m_walk->events().count();
                QVERIFY2(arrowTo(QStringLiteral("Down"), step.mid(1)), qPrintable(step));
                QVERIFY(key(QStringLiteral("Return")));
            } else {
                QVERIFY2(tabTo(step), qPrintable(step + QLatin1Char('\n') + QString::fromUtf8(context())));
                opener = step;
                openerFocus = m_walk->events().last();
                opening = m_walk->events().count();
                QVERIFY(key(QStringLiteral("space")));
                // A menu the keyboard opens brings the focus to its first entry: the arrows go on
                // from there.
                const qsizetype at = steps.indexOf(step);
                if (at + 1 < steps.size() && steps.at(at + 1).startsWith(QStringLiteral("↓")))
                    QVERIFY2(m_walk->events().next(opening), qPrintable(step + QStringLiteral(": no entry of its menu has the focus")));
            }
        }
        const QString what = steps.join(QStringLiteral(" → "));
        QVERIFY2(m_velor->waitForScreen(
                     [&](const QList<Shown> &elements) { return controlsNamed(elements, shows) > before; }),
            qPrintable(what + QStringLiteral(" shows no sheet\n") + QString::fromUtf8(context())));
        // Every control and field of the sheet (and of the page under it) is named, with one Press.
        const QList<Shown> open = m_velor->shownElements();
        const QStringList problems = accessibilityProblems(open, QRect());
        QVERIFY2(problems.isEmpty(), qPrintable(what + QStringLiteral(":\n") + problems.join(QLatin1Char('\n'))));

        // What holds the keyboard: round the new control, up to what also holds its opener.
        QVERIFY(openerFocus);
        const QSet<QString> inside = holderOf(open, shows, shownBefore, openerFocus->path);
        QVERIFY2(!inside.isEmpty(), qPrintable(what + QStringLiteral(": no sheet round ") + shows));
        // The focus came in as it opened.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const std::optional<KeyboardWalk::Focus> last = m_walk->events().last();
                         return m_walk->events().count() > opening && last && inside.contains(last->path);
                     },
                     TestHelpers::kSettleTimeoutMs),
            qPrintable(what + QStringLiteral(": the focus stays behind, on ")
                + (m_walk->events().last() ? m_walk->events().name(*m_walk->events().last()) + QLatin1Char(' ') + m_walk->events().last()->path : QString())
                + QStringLiteral("; the sheet: ") + QStringList(inside.values()).join(QStringLiteral(", "))));
        for (const QString &control : std::as_const(reaches)) {
            if (controlsNamed(open, control) > 0)
                QVERIFY2(tabTo(control, 12), qPrintable(what + QStringLiteral(": Tab never reaches ") + control));
        }
        // Tab and Shift+Tab stay in, the first stops show the ring, and the switches under the
        // sheet stay as they were.
        const QHash<QString, bool> switchesUnder = checkedOutside(open, inside);
        QStringList left;
        RingWatch ring(*m_velor, m_walk->events(), windowOf(open));
        const qsizetype stops = std::count_if(open.begin(), open.end(), [&](const Shown &element) {
            return inside.contains(element.path) && (isSheetControl(element) || (element.role == LaunchedVelor::kEntry && element.editable));
        });
        if (stops >= 2) {
            for (int i = 0; i < 40; ++i) {
                const std::optional<KeyboardWalk::Focus> focus
                    = m_walk->keyToFocus(i < 30 ? QStringLiteral("Tab") : QStringLiteral("shift+Tab"));
                QVERIFY2(focus, qPrintable(what + QStringLiteral(": Tab moved the focus nowhere")));
                if (!inside.contains(focus->path))
                    left << m_walk->events().name(*focus);
                else if (i < 8)
                    ring.stop(*focus, m_walk->events().name(*focus));
            }
        } else {
            // A sheet of one control keeps the focus on it: Tab moves nothing, and the focused
            // element is still the sheet's.
            for (int i = 0; i < 3; ++i)
                QVERIFY(key(i < 2 ? QStringLiteral("Tab") : QStringLiteral("shift+Tab")));
            std::optional<Shown> focused;
            QVERIFY(m_velor->waitForScreen([&](const QList<Shown> &elements) {
                const auto it = std::find_if(elements.begin(), elements.end(), [](const Shown &element) { return element.focused; });
                focused = it != elements.end() ? std::optional<Shown>(*it) : std::nullopt;
                return focused.has_value();
            }));
            if (!inside.contains(focused->path))
                left << focused->name;
        }
        QVERIFY2(left.isEmpty(), qPrintable(what + QStringLiteral(": Tab went under the sheet to ") + left.join(QStringLiteral(", "))));
        QVERIFY2(ring.problems().isEmpty(), qPrintable(what + QStringLiteral(":\n") + ring.problems().join(QLatin1Char('\n'))));
        QCOMPARE(checkedOutside(m_velor->shownElements(), inside), switchesUnder);

        const qsizetype closing = m_walk->events().count();
        QVERIFY(key(QStringLiteral("Escape")));
        QVERIFY2(m_velor->waitForScreen(
                     [&](const QList<Shown> &elements) { return controlsNamed(elements, shows) <= before; }),
            qPrintable(what + QStringLiteral(": the sheet stays after Escape")));
        // The focus is back on the control that opened it.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const std::optional<KeyboardWalk::Focus> last = m_walk->events().last();
                         return m_walk->events().count() > closing && last && last->path == openerFocus->path;
                     },
                     TestHelpers::kSettleTimeoutMs),
            qPrintable(what + QStringLiteral(": Escape leaves the focus off ") + opener));
        // Back to the sidebar's pages for the next: a page over the content closes with Escape too,
        // one at a time as the screen shows them.
        for (int round = 0; round < 5; ++round) {
            const QList<Shown> now = m_velor->shownElements();
            QString over;
            for (const char *page : { "个人资料", "技能", "我的灵魂", "帮助与反馈", "设置" }) {
                if (over.isEmpty() && showsContainer(now, QString::fromUtf8(page)))
                    over = QString::fromUtf8(page);
            }
            if (over.isEmpty())
                break;
            const qsizetype closingPage = m_walk->events().count();
            QVERIFY(key(QStringLiteral("Escape")));
            QVERIFY2(m_velor->waitForScreen([&](const QList<Shown> &elements) { return !showsContainer(elements, over); }),
                qPrintable(over + QStringLiteral(" stays after Escape")));
            // The focus is back on the control that opened the page before the next key.
            QVERIFY2(m_walk->events().next(closingPage), qPrintable(over + QStringLiteral(" gives the focus back to nothing")));
        }
    }

    void theBridgeWarnedOfNothing() { bridgeWarnedOfNothing(); }
};

VELOR_TEST(KeyboardWalkLaunchTest)
VELOR_TEST(SheetKeyboardLaunchTest)
#include "KeyboardWalkLaunchTest.moc"
