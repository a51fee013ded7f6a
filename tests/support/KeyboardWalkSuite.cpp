#include "support/KeyboardWalkSuite.h"

#include "history/InteractionLog.h"
#include "support/TestHelpers.h"

#include <QDateTime>
#include <QtTest>

#include <algorithm>
#include <optional>

namespace {

using Shown = LaunchedVelor::Shown;

constexpr quint32 kFrame = 23;    // ATSPI_ROLE_FRAME
constexpr quint32 kMenuItem = 35; // ATSPI_ROLE_MENU_ITEM
constexpr quint32 kPageTab = 37;  // ATSPI_ROLE_PAGE_TAB
constexpr quint32 kLink = 88;     // ATSPI_ROLE_LINK

Json::Value skill(int id, std::optional<QString> owner, const char *name)
{
    Json::Value record{{"id", id}, {"name", name}, {"description", "写周报时"}, {"body", "用要点写"},
                       {"enabled", true}, {"sortOrder", id}, {"createdAt", 1700000000000}};
    if (owner)
        record["ownerUid"] = owner->toStdString();
    return record;
}

// A control a sheet shows: one of a page's, or a menu's entry.
bool isSheetControl(const Shown &element)
{
    return KeyboardWalkSuite::isControl(element) || (element.role == kMenuItem && !element.extents.isEmpty());
}

qsizetype controlsNamed(const QList<Shown> &elements, const QString &name)
{
    return std::count_if(elements.begin(), elements.end(),
                         [&](const Shown &element) { return isSheetControl(element) && element.name == name; });
}

// What holds a sheet's keyboard: the control named `shows` that came with it (not among `before`)
// and its parents, up to the highest of them that does not also hold the element at `openerPath`
// (the page under it, or the window): the paths of all that, and where the highest is on screen.
struct Holder {
    QSet<QString> paths;
    QRect area;
};
Holder holderOf(const QList<Shown> &elements, const QString &shows, const QSet<QString> &before, const QString &openerPath)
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
    Holder found;
    for (qsizetype j = holder; j < subtree(holder); ++j)
        found.paths.insert(elements.at(j).path);
    found.area = elements.at(holder).extents;
    return found;
}

// The checked state of every check box and switch shown outside `inside`.
QHash<QString, bool> checkedOutside(const QList<Shown> &elements, const QSet<QString> &inside)
{
    QHash<QString, bool> states;
    for (const Shown &element : elements) {
        if (element.role == LaunchedVelor::kCheckBox && !inside.contains(element.path))
            states.insert(element.path, element.checked);
    }
    return states;
}

// The main window among the shown elements.
std::optional<Shown> mainWindowOf(const QList<Shown> &elements)
{
    for (const Shown &element : elements) {
        if (element.role == kFrame && element.name == QLatin1String("Velor"))
            return element;
    }
    return std::nullopt;
}

// The pages over the content a sheet may have been opened from: Escape closes them too.
const char *const kPagesOver[] = {"个人资料", "技能", "我的灵魂", "帮助与反馈", "设置"};
// The buttons that open a page over the content, and the page each opens.
const struct {
    const char *button;
    const char *page;
} kPageOpeners[] = {{"打开个人资料", "个人资料"}, {"打开我的技能", "技能"}, {"打开我的灵魂", "我的灵魂"},
                    {"帮助与反馈", "帮助与反馈"}, {"设置", "设置"}};

} // namespace

bool KeyboardWalkSuite::isControl(const Shown &element)
{
    return (element.role == LaunchedVelor::kPushButton || element.role == LaunchedVelor::kCheckBox || element.role == kPageTab
            || element.role == kLink)
           && !element.extents.isEmpty() && element.enabled;
}

bool KeyboardWalkSuite::showsContainer(const QList<Shown> &elements, const QString &name)
{
    return std::any_of(elements.begin(), elements.end(), [&](const Shown &element) {
        return element.name == name && !isControl(element) && element.role != LaunchedVelor::kNotification
               && !element.extents.isEmpty();
    });
}

bool KeyboardWalkSuite::told(const QList<Shown> &elements, const QString &text)
{
    return std::any_of(elements.begin(), elements.end(),
                       [&](const Shown &element) { return element.role == LaunchedVelor::kNotification && element.name == text; });
}

QByteArray KeyboardWalkSuite::context() const { return m_velor->lastScreen() + m_velor->output().right(4000); }

QStringList KeyboardWalkSuite::accessibilityProblems(const QList<Shown> &elements, const QRect &window) const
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
        if (actions != QStringList{QStringLiteral("Press")})
            problems << QStringLiteral("\"%1\" (role %2) offers %3").arg(element.name).arg(element.role).arg(actions.join(QStringLiteral(", ")));
    }
    return problems;
}

void KeyboardWalkSuite::walkTheWindow(const QString &what, const QString &within)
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
    const std::optional<Shown> frame = mainWindowOf(elements);
    QVERIFY2(frame, qPrintable(what + QLatin1Char('\n') + QString::fromUtf8(context())));
    // The container's own elements follow it, deeper than it.
    qsizetype begin = 0;
    qsizetype end = elements.size();
    if (!within.isEmpty()) {
        begin = end;
        for (qsizetype i = 0; i < elements.size(); ++i) {
            if (elements.at(i).name == within && !isControl(elements.at(i)) && elements.at(i).role != LaunchedVelor::kNotification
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
        if (isControl(element) && element.window == frame->extents)
            controls.insert(element.path, element);
    }
    problems << accessibilityProblems(elements.mid(begin, end - begin), frame->extents);
    // Where each stop must lie: in the window, or in the page over the content.
    const QRect area = within.isEmpty() ? frame->extents : elements.at(begin - 1).extents;
    // Round the window with Tab: the focus comes back to where it began, and every stop on the way
    // passes the walk's check (in sight, with its ring).
    QSet<QString> reached;
    std::optional<QString> first;
    m_walk->forgetLastStop();
    const int ringsBefore = m_walk->ringsSeen();
    const auto reachedAll = [&] {
        return std::all_of(controls.keyBegin(), controls.keyEnd(), [&](const QString &path) { return reached.contains(path); });
    };
    // Where the focus is already counts (a page of one control that has it: Tab moves nothing).
    if (const std::optional<KeyboardWalk::Focus> now = m_walk->events().last(); now && controls.size() == 1 && controls.contains(now->path)) {
        problems << m_walk->checkStop(*now, area);
        reached.insert(now->path);
    }
    const int limit = int(controls.size()) * 2 + 20;
    for (int i = 0; i < limit && !reachedAll(); ++i) {
        const std::optional<KeyboardWalk::Focus> focus = m_walk->keyToFocus(QStringLiteral("Tab"));
        QVERIFY2(focus, qPrintable(what + QStringLiteral(": Tab moved the focus nowhere after ") + QString::number(reached.size())));
        if (first && *first == focus->path && reached.size() > 1)
            break;
        if (!first)
            first = focus->path;
        if (!reached.contains(focus->path))
            problems << m_walk->checkStop(*focus, area);
        reached.insert(focus->path);
    }
    if (m_walk->ringsSeen() == ringsBefore)
        problems << QStringLiteral("no control with a ring was reached");
    for (auto it = controls.cbegin(); it != controls.cend(); ++it) {
        if (!reached.contains(it.key()))
            problems << QStringLiteral("Tab never reaches \"%1\" (role %2)").arg(it->name).arg(it->role);
    }
    problems.sort();
    QVERIFY2(problems.isEmpty(), qPrintable(what + QStringLiteral(":\n  ") + problems.join(QStringLiteral("\n  "))));
}

QStringList KeyboardWalkSuite::choiceProblems(const QStringList &names, int selected)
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

void KeyboardWalkSuite::sheetColumns()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("shows");
    QTest::addColumn<QStringList>("reaches");
}

void KeyboardWalkSuite::addSheet(const char *name, const QStringList &steps, const char *shows, const QStringList &reaches)
{
    QTest::newRow(name) << steps << QString::fromUtf8(shows) << reaches;
}

void KeyboardWalkSuite::walkTheSheet()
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
    for (qsizetype at = 0; at < steps.size(); ++at) {
        const QString &step = steps.at(at);
        // What shows before the step that opens the sheet.
        if (at == steps.size() - 1) {
            const QList<Shown> now = m_velor->shownElements();
            before = controlsNamed(now, shows);
            for (const Shown &element : now)
                shownBefore.insert(element.path);
        }
        if (step.startsWith(QStringLiteral("↓"))) {
            opening = m_walk->events().count();
            QVERIFY2(m_walk->arrowTo(QStringLiteral("Down"), step.mid(1)), qPrintable(step));
            QVERIFY(key(QStringLiteral("Return")));
        } else {
            QVERIFY2(tabTo(step), qPrintable(step + QLatin1Char('\n') + QString::fromUtf8(context())));
            opener = step;
            openerFocus = m_walk->events().last();
            opening = m_walk->events().count();
            QVERIFY(key(QStringLiteral("space")));
            // A menu the keyboard opens brings the focus to its first entry: the arrows go on from
            // there.
            if (at + 1 < steps.size() && steps.at(at + 1).startsWith(QStringLiteral("↓")))
                QVERIFY2(m_walk->events().next(opening), qPrintable(step + QStringLiteral(": no entry of its menu has the focus")));
            // A page over the content takes the focus as it comes: the Tabs go on from there (a Tab
            // before would be told the focus the page took, and the next control would be pressed).
            for (const auto &opener : kPageOpeners) {
                if (at + 1 < steps.size() && step == QString::fromUtf8(opener.button)) {
                    const QString page = QString::fromUtf8(opener.page);
                    QVERIFY2(m_velor->waitForScreen([&](const QList<Shown> &elements) { return showsContainer(elements, page); }),
                             qPrintable(step + QStringLiteral(" opens no ") + page));
                    QVERIFY2(m_walk->events().next(opening), qPrintable(page + QStringLiteral(" takes no focus as it opens")));
                }
            }
        }
    }
    const QString what = steps.join(QStringLiteral(" → "));
    QVERIFY2(m_velor->waitForScreen([&](const QList<Shown> &elements) { return controlsNamed(elements, shows) > before; }),
             qPrintable(what + QStringLiteral(" shows no sheet\n") + QString::fromUtf8(context())));
    // Every control and field of the sheet (and of the page under it) is named, with one Press.
    const QList<Shown> open = m_velor->shownElements();
    const QStringList problems = accessibilityProblems(open, QRect());
    QVERIFY2(problems.isEmpty(), qPrintable(what + QStringLiteral(":\n") + problems.join(QLatin1Char('\n'))));

    // What holds the keyboard: round the new control, up to what also holds its opener.
    QVERIFY(openerFocus);
    const Holder holder = holderOf(open, shows, shownBefore, openerFocus->path);
    QVERIFY2(!holder.paths.isEmpty(), qPrintable(what + QStringLiteral(": no sheet round ") + shows));
    // The focus came in as it opened.
    std::optional<KeyboardWalk::Focus> cameIn;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     cameIn = m_walk->events().last();
                     return m_walk->events().count() > opening && cameIn && holder.paths.contains(cameIn->path);
                 },
                 TestHelpers::kSettleTimeoutMs),
             qPrintable(what + QStringLiteral(": the focus stays behind, on ")
                        + (cameIn ? QStringLiteral("\"%1\" (role %2, %3)").arg(m_walk->events().name(*cameIn)).arg(m_walk->events().role(*cameIn)).arg(cameIn->path)
                                  : QStringLiteral("nothing"))
                        + QStringLiteral("\n") + QString::fromUtf8(context())));
    // Each stop lies in the sheet with its ring, the first (where the opening put the focus) too.
    m_walk->forgetLastStop();
    QStringList stops = m_walk->checkStop(*cameIn, holder.area);
    for (const QString &control : std::as_const(reaches)) {
        if (controlsNamed(open, control) > 0)
            QVERIFY2(m_walk->tabTo(control, 12, holder.area), qPrintable(what + QStringLiteral(": Tab never reaches ") + control));
    }
    // Tab and Shift+Tab stay in, and the switches under the sheet stay as they were. A sheet of
    // one control keeps the focus where it is: its Tab moves nothing, which the Escape after it
    // shows (keys come in order: a focus the Tab moved would come before the opener's).
    const QHash<QString, bool> switchesUnder = checkedOutside(open, holder.paths);
    const bool oneControl = std::count_if(open.begin(), open.end(), [&](const Shown &element) {
                                return holder.paths.contains(element.path)
                                       && (isSheetControl(element) || (element.role == LaunchedVelor::kEntry && element.editable));
                            }) == 1;
    QStringList left;
    const qsizetype tabbed = m_walk->events().count();
    if (oneControl)
        QVERIFY(key(QStringLiteral("Tab")));
    for (int i = 0; i < (oneControl ? 0 : 40); ++i) {
        const QString tab = i < 30 ? QStringLiteral("Tab") : QStringLiteral("shift+Tab");
        const std::optional<KeyboardWalk::Focus> focus = m_walk->keyToFocus(tab);
        QVERIFY2(focus, qPrintable(what + QStringLiteral(": %1 moved the focus nowhere").arg(tab)));
        if (!holder.paths.contains(focus->path))
            left << m_walk->events().name(*focus);
        else if (i < 8)
            stops << m_walk->checkStop(*focus, holder.area);
    }
    stops << m_walk->problems();
    m_walk->clearProblems();
    QVERIFY2(stops.isEmpty(), qPrintable(what + QStringLiteral(":\n") + stops.join(QLatin1Char('\n'))));
    QCOMPARE(checkedOutside(m_velor->shownElements(), holder.paths), switchesUnder);

    const qsizetype closing = oneControl ? tabbed : m_walk->events().count();
    QVERIFY(key(QStringLiteral("Escape")));
    QVERIFY2(m_velor->waitForScreen([&](const QList<Shown> &elements) { return controlsNamed(elements, shows) <= before; }),
             qPrintable(what + QStringLiteral(": the sheet stays after Escape")));
    // The focus is back on the control that opened it.
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     const std::optional<KeyboardWalk::Focus> last = m_walk->events().last();
                     return m_walk->events().count() > closing && last && last->path == openerFocus->path;
                 },
                 TestHelpers::kSettleTimeoutMs),
             qPrintable(what + QStringLiteral(": Escape leaves the focus off ") + opener));
    if (oneControl) {
        for (qsizetype i = closing; i < m_walk->events().count() - 1; ++i) {
            const std::optional<KeyboardWalk::Focus> focus = m_walk->events().next(i, 0);
            if (focus && !holder.paths.contains(focus->path) && focus->path != openerFocus->path)
                left << m_walk->events().name(*focus);
        }
    }
    QVERIFY2(left.isEmpty(), qPrintable(what + QStringLiteral(": Tab went under the sheet to ") + left.join(QStringLiteral(", "))));
    // Back to the sidebar's pages for the next: a page over the content closes with Escape too,
    // one at a time as the screen shows them, each giving the focus back before the next key.
    for (int round = 0; round < 5; ++round) {
        const QList<Shown> now = m_velor->shownElements();
        QString over;
        for (const char *page : kPagesOver) {
            if (over.isEmpty() && showsContainer(now, QString::fromUtf8(page)))
                over = QString::fromUtf8(page);
        }
        if (over.isEmpty())
            break;
        const qsizetype closingPage = m_walk->events().count();
        QVERIFY(key(QStringLiteral("Escape")));
        QVERIFY2(m_velor->waitForScreen([&](const QList<Shown> &elements) { return !showsContainer(elements, over); }),
                 qPrintable(over + QStringLiteral(" stays after Escape")));
        QVERIFY2(m_walk->events().next(closingPage), qPrintable(over + QStringLiteral(" gives the focus back to nothing")));
    }
}

void KeyboardWalkSuite::initTestCase()
{
    m_velor = std::make_unique<LaunchedVelor>();
    if (!m_velor->skipReason().isEmpty())
        QSKIP(qPrintable(QStringLiteral("KEYBOARD WALK LAUNCH TEST SKIPPED: ") + m_velor->skipReason()));
    QVERIFY2(m_velor->failure().isEmpty(), qPrintable(m_velor->failure()));
    // A tray on the program's display, before it starts, for the quit at the end.
    m_velor->startTray();
    m_velor->presetReturningUser();
    FakeBackend &backend = m_velor->backend();
    backend.seedPersonas({{"system", Json::Value::array({Json::Value{{"id", "system.natural"}, {"displayName", "真实自然"},
                                                                      {"emoji", "sf:theatermasks"}, {"promptText", "prompt"}}})}});
    backend.respond(QStringLiteral("GET"), QStringLiteral("/me/skills"),
                    {{"json", {{"skills", Json::Value::array({skill(1, QStringLiteral("u1"), "周报"), skill(2, std::nullopt, "翻译")})}}}});
    backend.respond(QStringLiteral("GET"), QStringLiteral("/me/memories"),
                    {{"json", {{"memories", Json::Value::array({Json::Value{{"id", 7}, {"content", "我喜欢简短的回答"}, {"createdAt", 1700000000000}}})}}}});
    backend.respond(QStringLiteral("GET"), QStringLiteral("/me/invites"),
                    {{"json",
                      {{"codes", Json::Value::array({Json::Value{{"code", "AB12CD"}, {"status", "available"}},
                                                     Json::Value{{"code", "EF34GH"}, {"status", "used"}}})}}}});
    // An answer and a dictation on the history page.
    QList<InteractionLog> history;
    const double now = double(QDateTime::currentMSecsSinceEpoch());
    for (const InteractionKind kind : {InteractionKind::ask, InteractionKind::dictate}) {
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
    beforeStart();
    QVERIFY2(m_velor->start(), m_velor->output().constData());
    QVERIFY2(m_velor->signInWithEmailCode(), context().constData());
    m_walk = std::make_unique<KeyboardWalk>(*m_velor);
    QVERIFY(m_walk->listen());
}

bool KeyboardWalkSuite::restart()
{
    m_velor->readOutput();
    const qsizetype from = m_velor->output().size();
    const std::optional<KeyboardWalk::Focus> before = m_walk->events().last();
    if (!m_velor->stop() || !m_velor->start() || !m_velor->waitForOutputAfter(from, "MAC-START frame=first")
        || !m_velor->waitForScreen([](const QList<Shown> &elements) { return showsContainer(elements, QStringLiteral("首页")); }))
        return false;
    // The keys reach the new program: a Tab moves its focus (not a late event of the one before).
    const std::optional<KeyboardWalk::Focus> focus = m_walk->keyToFocus(QStringLiteral("Tab"));
    return focus && (!before || focus->service != before->service);
}

void KeyboardWalkSuite::cleanup()
{
    if (!m_walk)
        return;
    m_walk->clearProblems();
    m_walk->forgetLastStop();
    // Whatever the failed step left open (a sheet that kept the focus) fails no row after it.
    if (QTest::currentTestFailed())
        QVERIFY2(restart(), context().constData());
}

void KeyboardWalkSuite::cleanupTestCase()
{
    if (!m_velor || !m_walk)
        return;
    // Every page and sheet came and went with the screen reader's listener on the bus: the
    // accessibility bridge warned of nothing (it wrote value changes each time Home appeared).
    m_velor->readOutput();
    QByteArrayList warnings;
    for (const QByteArray &line : m_velor->output().split('\n')) {
        if (line.contains("qt.accessibility") || line.contains("ValueChanged"))
            warnings << line;
    }
    QVERIFY2(warnings.isEmpty(), warnings.join('\n').constData());
    // The tray's quit ends the program with status 0 and no view half made or warning of its QML.
    if (!m_velor->hasTray())
        QSKIP("KEYBOARD WALK LAUNCH TEST SKIPPED: no tray program (trayer) for the status menu");
    const qsizetype from = m_velor->output().size();
    QVERIFY2(m_velor->pickFromStatusMenu(1), qPrintable(m_velor->failure()));
    QVERIFY(m_velor->process().waitForFinished(LaunchedVelor::kTimeoutMs));
    m_velor->readOutput();
    const QByteArray run = m_velor->output().mid(from);
    QVERIFY2(run.contains("MAC-QUIT status=0"), run.right(4000).constData());
    warnings.clear();
    for (const QByteArray &line : run.split('\n')) {
        if (line.contains("in the process of being created") || line.contains("qrc:/") || line.contains(".qml")
            || line.contains("QQmlEngine") || line.contains("qt.accessibility"))
            warnings << line;
    }
    QVERIFY2(warnings.isEmpty(), warnings.join('\n').constData());
    m_walk.reset();
    m_velor.reset();
}
