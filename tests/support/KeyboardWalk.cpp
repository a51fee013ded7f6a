/*
 * Presses keys in a running program and follows the focus through the signals it sends on the
 * accessibility bus. FocusEvents appends each gained focus to a list that only grows; KeyboardWalk
 * notes the list's length, presses a key and waits for the entry past that length. When tabTo() is
 * given an area, it also checks each stop's place and, from screen pixels, its focus ring. The
 * last ringed stop is carried over to the next check, which expects that ring to vanish. listen()
 * has to succeed before the first key, or no focus is recorded.
 */
#include "support/KeyboardWalk.h"

#include <QDBusArgument>
#include <QDBusVariant>
#include <QImage>
#include <QUuid>

#include <cstdlib>

// Qt keeps bus connections by name, so a fresh UUID gives each object a connection of its own,
// which the destructor can drop without touching another's.
FocusEvents::FocusEvents(const QString &address)
    : m_name(QStringLiteral("walk-events-") + QUuid::createUuid().toString(QUuid::Id128))
    , m_bus(QDBusConnection::connectToBus(address, m_name))
{
}

FocusEvents::~FocusEvents() { QDBusConnection::disconnectFromBus(m_name); }

bool FocusEvents::listen()
{
    // Empty service and path match any sender, so focus changes of every application on this bus
    // arrive here.
    if (!m_bus.isConnected()
        || !m_bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("StateChanged"),
                          this, SLOT(stateChanged(QDBusMessage))))
        return false;
    // Only state changes reach a slot of this class; the other names are registered without being
    // handled. The first one refused makes listen() fail.
    for (const QString &event : {QStringLiteral("object:state-changed:"), QStringLiteral("object:property-change:"),
                                 QStringLiteral("object:value-changed"), QStringLiteral("window:")}) {
        QDBusMessage registration = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"),
                                                                   QStringLiteral("/org/a11y/atspi/registry"),
                                                                   QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
        registration.setArguments({event});
        if (m_bus.call(registration, QDBus::Block, 10'000).type() != QDBusMessage::ReplyMessage)
            return false;
    }
    return true;
}

std::optional<FocusEvents::Focus> FocusEvents::next(qsizetype from, int timeoutMs)
{
    // qWaitFor runs the event loop, which delivers the signals to stateChanged(). With `from` 4 it
    // returns the fifth entry, even if more have followed, and returns at once if that entry is
    // already there.
    if (!QTest::qWaitFor([&] { return m_focus.size() > from; }, timeoutMs))
        return std::nullopt;
    return m_focus.at(from);
}

QString FocusEvents::name(const Focus &focus)
{
    QDBusMessage call = QDBusMessage::createMethodCall(focus.service, focus.path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call.setArguments({QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")});
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, 10'000);
    // An element that did not answer gives an empty name, the same as one that has none.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toString();
}

QRect FocusEvents::extents(const Focus &focus)
{
    QDBusMessage call = QDBusMessage::createMethodCall(focus.service, focus.path, QStringLiteral("org.a11y.atspi.Component"),
                                                       QStringLiteral("GetExtents"));
    // Screen co-ordinates (ATSPI_COORD_TYPE_SCREEN).
    call.setArguments({0u});
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, 10'000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    const QDBusArgument argument = reply.arguments().constFirst().value<QDBusArgument>();
    int x = 0, y = 0, width = 0, height = 0;
    // The reply is one structure of four integers, which must be opened before its fields can be
    // read in order.
    argument.beginStructure();
    argument >> x >> y >> width >> height;
    argument.endStructure();
    return QRect(x, y, width, height);
}

quint32 FocusEvents::role(const Focus &focus)
{
    const QDBusMessage reply = m_bus.call(QDBusMessage::createMethodCall(focus.service, focus.path, QStringLiteral("org.a11y.atspi.Accessible"),
                                                                         QStringLiteral("GetRole")),
                                          QDBus::Block, 10'000);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() ? reply.arguments().constFirst().toUInt() : 0;
}

void FocusEvents::stateChanged(const QDBusMessage &message)
{
    const QVariantList arguments = message.arguments();
    // The signal's first argument names the state and the second is 1 when it was gained, so
    // losses of focus are dropped. The sender's bus name and object path are kept because the
    // later calls for name, place and role are addressed with them.
    if (arguments.size() >= 2 && arguments.at(0).toString() == QLatin1String("focused") && arguments.at(1).toInt() == 1)
        m_focus.append({message.service(), message.path()});
}

KeyboardWalk::KeyboardWalk(LaunchedVelor &velor) : m_velor(velor), m_events(velor.accessibilityBusAddress()) {}

bool KeyboardWalk::key(const QString &name) { return m_velor.x().xdotool({QStringLiteral("key"), name}); }

std::optional<KeyboardWalk::Focus> KeyboardWalk::keyToFocus(const QString &name)
{
    // Counted before the key is pressed: a focus that arrives quickly would otherwise count among
    // the old ones, and the wait would run on for another.
    const qsizetype from = m_events.count();
    if (!key(name))
        return std::nullopt;
    return m_events.next(from);
}

bool KeyboardWalk::names(const QString &name, const QString &control)
{
    // "Micro*" matches "Microphone", while "Micro" matches only itself.
    return name.endsWith(QLatin1Char('*')) ? control.startsWith(name.chopped(1)) : control == name;
}

// Presses Tab before it looks, so a control that already has the focus is found only when the
// focus comes to it again. Each call starts passed() anew, but problems() gathers over several
// walks until clearProblems().
bool KeyboardWalk::tabTo(const QString &name, int limit, const std::optional<QRect> &area)
{
    m_passed.clear();
    for (int i = 0; i < limit; ++i) {
        const std::optional<Focus> focus = keyToFocus(QStringLiteral("Tab"));
        if (!focus) {
            qWarning().noquote() << "Tab moved the focus nowhere after" << m_passed;
            return false;
        }
        m_passed << m_events.name(*focus);
        // Runs before the name is compared, so the stop being looked for is checked as well.
        if (area)
            m_problems << checkStop(*focus, *area);
        if (names(name, m_passed.constLast()))
            return true;
    }
    qWarning().noquote() << "Tab never reached" << name << "but" << m_passed;
    return false;
}

// Compares whole names, so a "*" has no special meaning here, and leaves passed() and problems()
// untouched.
bool KeyboardWalk::arrowTo(const QString &arrow, const QString &name, int limit)
{
    // A menu the keyboard opened may start on it.
    if (const std::optional<Focus> now = m_events.last(); now && m_events.name(*now) == name)
        return true;
    for (int i = 0; i < limit; ++i) {
        const std::optional<Focus> focus = keyToFocus(arrow);
        // An arrow that moved nothing within the bound is at the end, or not in a menu at all.
        if (!focus)
            return false;
        if (m_events.name(*focus) == name)
            return true;
    }
    return false;
}

QStringList KeyboardWalk::checkStop(const Focus &focus, const QRect &area)
{
    QStringList problems;
    const QRect place = m_events.extents(focus);
    const QString name = m_events.name(focus);
    const QString label = QStringLiteral("\"%1\" at %2,%3 %4×%5")
                              .arg(name)
                              .arg(place.x())
                              .arg(place.y())
                              .arg(place.width())
                              .arg(place.height());
    // An empty place, which extents() also gives when there was no answer, is reported as such
    // rather than as lying outside the area.
    if (place.isEmpty())
        problems << label + QStringLiteral(" has no place on screen");
    else if (!area.contains(place))
        problems << label + QStringLiteral(" lies outside the visible area %1,%2 %3×%4")
                                .arg(area.x())
                                .arg(area.y())
                                .arg(area.width())
                                .arg(area.height());
    return problems + checkRing(focus, name, place, area);
}

namespace {

// The design system's focus ring: 2 px in the focus colour just outside the control (the light
// and the dark appearance's).
constexpr QRgb kRingColours[] = {qRgb(0x00, 0x7A, 0xFF), qRgb(0x0A, 0x84, 0xFF)};

// How many pixels of the 2 px band just outside `control` (screen co-ordinates) are in the ring's
// colour on the screen now; -1 when the screen could not be read.
int ringPixels(LaunchedVelor &velor, const QRect &control)
{
    const QRect band = control.adjusted(-2, -2, 2, 2);
    const QImage shot = velor.grabScreen(band);
    // A picture of another size would put the band in the wrong pixels, so it counts as
    // unreadable.
    if (shot.size() != band.size())
        return -1;
    int count = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            // Skips the control itself: for one of 100×30 the picture is 104×34, and 536 pixels of
            // band remain.
            if (x >= 2 && y >= 2 && x < shot.width() - 2 && y < shot.height() - 2)
                continue;
            const QRgb pixel = shot.pixel(x, y);
            for (const QRgb ring : kRingColours) {
                // The sum of the three channel differences leaves room for blended edges. The two
                // ring colours differ by only 20 in all, so one pixel can match both; the break
                // counts it once.
                if (std::abs(qRed(pixel) - qRed(ring)) + std::abs(qGreen(pixel) - qGreen(ring)) + std::abs(qBlue(pixel) - qBlue(ring)) < 60) {
                    ++count;
                    break;
                }
            }
        }
    }
    return count;
}

// What the band holds with a ring: a quarter of its length (rounded corners take some); and at
// most a sixteenth without one.
int ringShown(const QRect &control) { return control.width() + control.height(); }
// For a 100×30 control ringShown() asks for at least 130 of the band's 536 pixels and this allows
// at most 32. A count in between satisfies neither wait, so a half-drawn ring is waited out.
int ringGone(const QRect &control) { return (control.width() + control.height()) / 4; }

// The roles of the controls drawn as buttons, which show the ring while they hold the keyboard's
// focus (a text field shows its own border, a dialog or a list holds the focus for its content).
bool showsTheRing(quint32 role)
{
    constexpr quint32 kCheckBox = 7;      // ATSPI_ROLE_CHECK_BOX
    constexpr quint32 kPageTab = 37;      // ATSPI_ROLE_PAGE_TAB
    constexpr quint32 kPushButton = 43;   // ATSPI_ROLE_PUSH_BUTTON
    constexpr quint32 kRadioButton = 44;  // ATSPI_ROLE_RADIO_BUTTON
    constexpr quint32 kToggleButton = 62; // ATSPI_ROLE_TOGGLE_BUTTON
    // The 0 that role() gives without an answer matches none of these, so such a stop is not
    // checked for a ring.
    return role == kPushButton || role == kCheckBox || role == kPageTab || role == kToggleButton || role == kRadioButton;
}

} // namespace

// Looks first at the ring the previous stop should have lost, then at the one this stop should
// show. The count of missing rings lasts for the life of the walk; clearProblems() does not reset
// it.
QStringList KeyboardWalk::checkRing(const Focus &focus, const QString &name, const QRect &place, const QRect &area)
{
    QStringList problems;
    if (m_ringsMissing >= 3)
        return problems;
    // The ring lies whole where the user sees it (and where the test's screen can read it: the
    // window may run past the screen's bottom edge).
    const auto inSight = [&](const QRect &control) {
        // The cheap tests come first, so the screen is read only for a control whose whole band
        // lies in the area.
        return !control.isEmpty() && area.contains(control.adjusted(-2, -2, 2, 2)) && ringPixels(m_velor, control) >= 0;
    };
    // The same path means the focus came back to the same element, whose ring rightly stays.
    if (m_ringed && m_ringed->path != focus.path) {
        // Asked for again because the element may have moved since its own stop, for example by
        // scrolling.
        const QRect before = m_events.extents(*m_ringed);
        if (inSight(before) && !QTest::qWaitFor(
                                   [&] {
                                       const int ring = ringPixels(m_velor, before);
                                       // Without the test for 0 or more, the -1 of an unreadable
                                       // screen would pass as a ring that is gone.
                                       return ring >= 0 && ring <= ringGone(before);
                                   },
                                   TestHelpers::kSettleTimeoutMs))
            problems << QStringLiteral("\"%1\" keeps its ring after the focus left").arg(m_ringedName);
    }
    // Cleared before the early returns below, so a stop that shows no ring leaves nothing for the
    // next one to check.
    m_ringed.reset();
    const quint32 role = m_events.role(focus);
    if (!showsTheRing(role) || !inSight(place))
        return problems;
    // Polled up to the bound, as the focus signal may arrive before the ring is painted.
    if (!QTest::qWaitFor([&] { return ringPixels(m_velor, place) >= ringShown(place); }, TestHelpers::kSettleTimeoutMs)) {
        ++m_ringsMissing;
        problems << QStringLiteral("\"%1\" (role %2 at %3,%4 %5×%6) shows no ring: %7 of %8 pixels")
                        .arg(name)
                        .arg(role)
                        .arg(place.x())
                        .arg(place.y())
                        .arg(place.width())
                        .arg(place.height())
                        .arg(ringPixels(m_velor, place))
                        .arg(ringShown(place));
        return problems;
    }
    ++m_ringsSeen;
    // Set only once the ring was seen, so a stop is never asked to lose a ring it did not show.
    m_ringed = focus;
    m_ringedName = name;
    return problems;
}
