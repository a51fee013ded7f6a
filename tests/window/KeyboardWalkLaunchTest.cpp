// Every page and sheet of the main window with the keyboard only, as a screen reader's user meets
// them: the real `velor` program (tests/support LaunchedVelor) signed in against the fake backend
// with a row or two on every list, an AT-SPI listener on its accessibility bus (so the program
// speaks as to a screen reader). Each page is reached with Tab and Space from the sidebar or the
// page under it; on it, Tab reaches every button, tab and row the accessibility tree shows, each
// named, each with one Press; the pages over the content and every sheet, question and picker
// close with Escape. The accessibility bridge writes no warning meanwhile (it wrote ValueChanged
// warnings each time Home appeared).

#include "history/InteractionLog.h"
#include "support/LaunchedVelor.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDateTime>
#include <QSet>
#include <QUuid>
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
// The bound of one key's focus move on a loaded machine.
constexpr int kFocusMoveMs = TestHelpers::kSettleTimeoutMs;

// What a control of a page is to this test: a button, a tab or a link the tree shows.
bool isControl(const Shown &element)
{
    return (element.role == LaunchedVelor::kPushButton || element.role == LaunchedVelor::kCheckBox
               || element.role == kPageTab || element.role == kLink)
        && !element.extents.isEmpty() && element.enabled;
}

// The keyboard focus as a screen reader hears it: the elements that announce they took it, in
// order. It tells the registry it listens, as a screen reader does (the program sends only what
// someone hears, and a listener is what makes it speak as to one).
class FocusEvents final : public QObject {
    Q_OBJECT

public:
    struct Focus {
        QString service;
        QString path;
    };

    explicit FocusEvents(const QString &address)
        : m_name(QStringLiteral("walk-events-") + QUuid::createUuid().toString(QUuid::Id128))
        , m_bus(QDBusConnection::connectToBus(address, m_name))
    {
    }
    ~FocusEvents() override { QDBusConnection::disconnectFromBus(m_name); }

    bool listen()
    {
        if (!m_bus.isConnected()
            || !m_bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
                QStringLiteral("StateChanged"), this, SLOT(stateChanged(QDBusMessage))))
            return false;
        for (const QString &event :
            { QStringLiteral("object:state-changed:"), QStringLiteral("object:property-change:"),
                QStringLiteral("object:value-changed"), QStringLiteral("window:") }) {
            QDBusMessage registration = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"),
                QStringLiteral("/org/a11y/atspi/registry"), QStringLiteral("org.a11y.atspi.Registry"),
                QStringLiteral("RegisterEvent"));
            registration.setArguments({ event });
            if (m_bus.call(registration, QDBus::Block, 10'000).type() != QDBusMessage::ReplyMessage)
                return false;
        }
        return true;
    }

    [[nodiscard]] qsizetype count() const { return m_focus.size(); }
    // The first element to take the focus after the first `from` ones; none at the bound.
    std::optional<Focus> next(qsizetype from, int timeoutMs = kFocusMoveMs)
    {
        if (!QTest::qWaitFor([&] { return m_focus.size() > from; }, timeoutMs))
            return std::nullopt;
        return m_focus.at(from);
    }
    [[nodiscard]] QString name(const Focus &focus)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            focus.service, focus.path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        call.setArguments({ QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name") });
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, 10'000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().constFirst().value<QDBusVariant>().variant().toString();
    }

    // Where the element is on the screen now (ATSPI_COORD_TYPE_SCREEN); empty when it did not
    // answer.
    [[nodiscard]] QRect extents(const Focus &focus)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            focus.service, focus.path, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"));
        call.setArguments({ 0u });
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, 10'000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        const QDBusArgument argument = reply.arguments().constFirst().value<QDBusArgument>();
        int x = 0, y = 0, width = 0, height = 0;
        argument.beginStructure();
        argument >> x >> y >> width >> height;
        argument.endStructure();
        return QRect(x, y, width, height);
    }
    [[nodiscard]] quint32 role(const Focus &focus)
    {
        const QDBusMessage reply = m_bus.call(QDBusMessage::createMethodCall(focus.service, focus.path,
                                                  QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRole")),
            QDBus::Block, 10'000);
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
            ? reply.arguments().constFirst().toUInt()
            : 0;
    }

private Q_SLOTS:
    void stateChanged(const QDBusMessage &message)
    {
        const QVariantList arguments = message.arguments();
        if (arguments.size() >= 2 && arguments.at(0).toString() == QLatin1String("focused")
            && arguments.at(1).toInt() == 1)
            m_focus.append({ message.service(), message.path() });
    }

private:
    QString m_name;
    QDBusConnection m_bus;
    QList<Focus> m_focus;
};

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

    // The focus has moved to `now` (named `name` in a fault); `look` false leaves its own ring
    // unread (a control under a page over the content, which that page covers).
    void stop(const FocusEvents::Focus &now, const QString &name, bool look = true)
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
                    kFocusMoveMs))
                m_problems << QStringLiteral("\"%1\" keeps its ring after the focus left").arg(m_lastName);
            m_last.reset();
        }
        const quint32 role = m_focus.role(now);
        const QRect at = m_focus.extents(now);
        // A control past the screen's edge (the window is taller than the test's screen) cannot
        // be read.
        if (!look || !showsTheRing(role) || !seen(at) || ringPixels(m_velor, at) < 0)
            return;
        ++m_checked;
        if (!QTest::qWaitFor([&] { return ringPixels(m_velor, at) >= ringShown(at); }, kFocusMoveMs)) {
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

class KeyboardWalkLaunchTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LaunchedVelor> m_velor;
    std::unique_ptr<FocusEvents> m_focus;

    QByteArray context() const { return m_velor->lastScreen() + m_velor->output().right(4000); }

    bool key(const QString &name) { return m_velor->x().xdotool({ QStringLiteral("key"), name }); }

    // `name` names the control, or with a "*" at its end begins its name (one named after what the
    // machine has, the microphone's button).
    static bool names(const QString &name, const QString &control)
    {
        return name.endsWith(QLatin1Char('*')) ? control.startsWith(name.chopped(1)) : control == name;
    }
    // Moves the keyboard focus with Tab until the control named `name` has it; at most `limit` keys.
    bool tabTo(const QString &name, int limit = 120)
    {
        QStringList passed;
        for (int i = 0; i < limit; ++i) {
            const qsizetype from = m_focus->count();
            if (!key(QStringLiteral("Tab")))
                return false;
            const std::optional<FocusEvents::Focus> focus = m_focus->next(from);
            if (!focus) {
                qWarning().noquote() << "Tab moved the focus nowhere after" << passed;
                return false;
            }
            passed << m_focus->name(*focus);
            if (names(name, passed.constLast()))
                return true;
        }
        qWarning().noquote() << "Tab never reached" << name << "but" << passed;
        return false;
    }
    // The same with the arrow key `arrow` (a menu's entries).
    bool arrowTo(const QString &arrow, const QString &name, int limit = 12)
    {
        for (int i = 0; i < limit; ++i) {
            const qsizetype from = m_focus->count();
            if (!key(arrow))
                return false;
            const std::optional<FocusEvents::Focus> focus = m_focus->next(from);
            if (focus && m_focus->name(*focus) == name)
                return true;
        }
        return false;
    }
    // Tab to the control, then Space on it.
    bool press(const QString &name) { return tabTo(name) && key(QStringLiteral("space")); }

    static qsizetype controlsNamed(const QList<Shown> &elements, const QString &name)
    {
        return std::count_if(elements.begin(), elements.end(),
            [&](const Shown &element) { return isControl(element) && element.name == name; });
    }
    static bool showsContainer(const QList<Shown> &elements, const QString &name)
    {
        return std::any_of(elements.begin(), elements.end(), [&](const Shown &element) {
            return element.name == name && !isControl(element) && !element.extents.isEmpty();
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
        // Round the window with Tab: the focus comes back to where it began, and every control on
        // the way shows the ring.
        QSet<QString> reached;
        std::optional<QString> first;
        RingWatch ring(*m_velor, *m_focus, frame->extents);
        const int limit = int(controls.size()) * 2 + 20;
        for (int i = 0; i < limit; ++i) {
            const qsizetype from = m_focus->count();
            QVERIFY(key(QStringLiteral("Tab")));
            const std::optional<FocusEvents::Focus> focus = m_focus->next(from);
            QVERIFY2(focus,
                qPrintable(
                    what + QStringLiteral(": Tab moved the focus nowhere after ") + QString::number(reached.size())));
            if (first && *first == focus->path && reached.size() > 1)
                break;
            if (!first)
                first = focus->path;
            reached.insert(focus->path);
            ring.stop(*focus, controls.contains(focus->path) ? controls.value(focus->path).name : focus->path,
                within.isEmpty() || controls.contains(focus->path));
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

    // `tabs` Tabs from where the focus is, with the ring looked at on the way: the faults found.
    QStringList ringWalk(int tabs)
    {
        std::optional<QRect> window;
        for (const Shown &element : m_velor->shownElements()) {
            if (element.role == kFrame && element.name == QLatin1String("Velor"))
                window = element.extents;
        }
        if (!window)
            return { QStringLiteral("no main window") };
        RingWatch ring(*m_velor, *m_focus, *window);
        for (int i = 0; i < tabs; ++i) {
            const qsizetype from = m_focus->count();
            if (!key(QStringLiteral("Tab")))
                return { QStringLiteral("no Tab") };
            const std::optional<FocusEvents::Focus> focus = m_focus->next(from);
            if (!focus)
                return ring.problems() + QStringList { QStringLiteral("Tab moved the focus nowhere") };
            ring.stop(*focus, m_focus->name(*focus));
        }
        return ring.problems();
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

private Q_SLOTS:
    void initTestCase()
    {
        m_velor = std::make_unique<LaunchedVelor>();
        if (!m_velor->skipReason().isEmpty())
            QSKIP(qPrintable(QStringLiteral("KEYBOARD WALK LAUNCH TEST SKIPPED: ") + m_velor->skipReason()));
        QVERIFY2(m_velor->failure().isEmpty(), qPrintable(m_velor->failure()));
        // A tray on the program's display, before it starts, for the quit at the end.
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
        m_focus = std::make_unique<FocusEvents>(m_velor->accessibilityBusAddress());
        QVERIFY(m_focus->listen());
    }

    void cleanupTestCase()
    {
        m_focus.reset();
        m_velor.reset();
    }

    // The pages of the sidebar, each reached with Tab and Space on its row.
    void everyPageOfTheSidebar_data()
    {
        QTest::addColumn<QString>("page");
        for (const char *page : { "首页", "历史", "资料", "我的" })
            QTest::newRow(page) << QString::fromUtf8(page);
    }
    void everyPageOfTheSidebar()
    {
        QFETCH(QString, page);
        QVERIFY2(press(page), qPrintable(page + QLatin1Char('\n') + QString::fromUtf8(context())));
        QVERIFY2(m_velor->waitForScreen([&](const QList<Shown> &elements) { return showsContainer(elements, page); }),
            qPrintable(page));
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

    // Each sheet, question and picker opened with the keyboard closes with Escape. `steps` are the
    // controls pressed in order (Space after Tab to each; "↓name" picks a menu's entry with the
    // arrow keys and Return); `shows` is a control of the sheet: one more of that name shows while
    // it is open (the page under it may have its own), and it goes as the sheet closes.
    void everySheetClosesWithEscape_data()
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
    }
    void everySheetClosesWithEscape()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, shows);
        QFETCH(QStringList, reaches);
        qsizetype before = 0;
        for (const QString &step : std::as_const(steps)) {
            before = controlsNamed(m_velor->shownElements(), shows);
            if (step.startsWith(QStringLiteral("↓"))) {
                QVERIFY2(arrowTo(QStringLiteral("Down"), step.mid(1)), qPrintable(step));
                QVERIFY(key(QStringLiteral("Return")));
            } else {
                QVERIFY2(press(step), qPrintable(step + QLatin1Char('\n') + QString::fromUtf8(context())));
            }
        }
        const QString what = steps.join(QStringLiteral(" → "));
        QVERIFY2(m_velor->waitForScreen(
                     [&](const QList<Shown> &elements) { return controlsNamed(elements, shows) > before; }),
            qPrintable(what + QStringLiteral(" shows no sheet\n") + QString::fromUtf8(context())));
        // Every control and field of the sheet (and of the page under it) is named, with one Press,
        // and every control Tab reaches shows the ring.
        const QStringList problems = accessibilityProblems(m_velor->shownElements(), QRect());
        QVERIFY2(problems.isEmpty(), qPrintable(what + QStringLiteral(":\n") + problems.join(QLatin1Char('\n'))));
        const QList<Shown> open = m_velor->shownElements();
        for (const QString &control : std::as_const(reaches)) {
            if (controlsNamed(open, control) > 0)
                QVERIFY2(tabTo(control, 12), qPrintable(what + QStringLiteral(": Tab never reaches ") + control));
        }
        const QStringList rings = ringWalk(8);
        QVERIFY2(rings.isEmpty(), qPrintable(what + QStringLiteral(":\n") + rings.join(QLatin1Char('\n'))));
        QVERIFY(key(QStringLiteral("Escape")));
        QVERIFY2(m_velor->waitForScreen(
                     [&](const QList<Shown> &elements) { return controlsNamed(elements, shows) <= before; }),
            qPrintable(what + QStringLiteral(": the sheet stays after Escape")));
        // Back to the sidebar's pages for the next: a page over the content closes with Escape too.
        const QList<Shown> now = m_velor->shownElements();
        for (const char *over : { "个人资料", "技能", "我的灵魂", "帮助与反馈", "设置" }) {
            if (showsContainer(now, QString::fromUtf8(over))) {
                QVERIFY(key(QStringLiteral("Escape")));
                QVERIFY(m_velor->waitForScreen(
                    [&](const QList<Shown> &elements) { return !showsContainer(elements, QString::fromUtf8(over)); }));
            }
        }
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

    // Home appeared at the start and again in the walk, every page and sheet came and went with
    // the screen reader's listener on the bus: the accessibility bridge warned of nothing.
    void theBridgeWarnedOfNothing()
    {
        m_velor->readOutput();
        const QByteArrayList warnings = bridgeWarnings(0);
        QVERIFY2(warnings.isEmpty(), warnings.join('\n').constData());
    }

    // After every page and sheet, opened with the keyboard while a screen reader listens, the
    // tray's quit ends the program with status 0 and no view half made or warning of its QML.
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

VELOR_TEST(KeyboardWalkLaunchTest)
#include "KeyboardWalkLaunchTest.moc"
