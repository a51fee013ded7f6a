#pragma once

#include "support/LaunchedVelor.h"
#include "support/TestHelpers.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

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

    explicit FocusEvents(const QString &address);
    ~FocusEvents() override;

    bool listen();
    [[nodiscard]] qsizetype count() const { return m_focus.size(); }
    // The latest element to take the focus; none before the first.
    [[nodiscard]] std::optional<Focus> last() const
    {
        return m_focus.isEmpty() ? std::nullopt : std::optional<Focus>(m_focus.constLast());
    }
    // The first element to take the focus after the first `from` ones; none at the bound.
    std::optional<Focus> next(qsizetype from, int timeoutMs = TestHelpers::kSettleTimeoutMs);
    [[nodiscard]] QString name(const Focus &focus);
    // Where it is on screen; empty when it did not answer.
    [[nodiscard]] QRect extents(const Focus &focus);
    // Its role (ATSPI_ROLE_…); 0 when it did not answer.
    [[nodiscard]] quint32 role(const Focus &focus);

private Q_SLOTS:
    void stateChanged(const QDBusMessage &message);

private:
    QString m_name;
    QDBusConnection m_bus;
    QList<Focus> m_focus;
};

// The launched program walked with the keyboard alone, as a screen reader's user walks it: keys
// through xdotool, the focus each one brings as FocusEvents hears it, and the checks of each stop.
class KeyboardWalk {
public:
    using Focus = FocusEvents::Focus;

    explicit KeyboardWalk(LaunchedVelor &velor);
    // Starts listening; false when the bus would not have it.
    bool listen() { return m_events.listen(); }
    [[nodiscard]] FocusEvents &events() { return m_events; }

    bool key(const QString &name);
    // Presses `name` and waits for the focus it moves; none when it moved nowhere within the bound.
    std::optional<Focus> keyToFocus(const QString &name);
    // Tab until the control named `name` has the focus, at most `limit` keys: `name` names the
    // control, or with a "*" at its end begins its name (one named after what the machine has).
    // With `area`, each stop on the way is checked (checkStop) and what is wrong is kept in
    // problems(). The names passed are in passed().
    bool tabTo(const QString &name, int limit = 120, const std::optional<QRect> &area = std::nullopt);
    // The same with the arrow key `arrow` (a menu's entries, a popover's rows).
    bool arrowTo(const QString &arrow, const QString &name, int limit = 12);
    [[nodiscard]] static bool names(const QString &name, const QString &control);

    // What is wrong with the focus at one stop of a walk: the focused object lies inside `area`
    // (the window's, or the sheet's that holds the keyboard), where the user can see it; a control
    // drawn as a button that lies there whole shows the design system's focus ring (the 2 px just
    // outside it turn to the focus colour), and the one such control of the stop before has lost
    // its own. Empty when nothing is. After three missing rings it looks for no more: each is
    // waited for to its bound.
    [[nodiscard]] QStringList checkStop(const Focus &focus, const QRect &area);
    // The stops whose ring was seen (a walk that saw none looked at nothing).
    [[nodiscard]] int ringsSeen() const { return m_ringsSeen; }
    // The next stop has no stop before it (the view changed under the focus: a sheet opened).
    void forgetLastStop() { m_ringed.reset(); }

    [[nodiscard]] const QStringList &passed() const { return m_passed; }
    [[nodiscard]] const QStringList &problems() const { return m_problems; }
    void clearProblems() { m_problems.clear(); }

private:
    // The ring's part of checkStop.
    [[nodiscard]] QStringList checkRing(const Focus &focus, const QString &name, const QRect &place, const QRect &area);

    LaunchedVelor &m_velor;
    FocusEvents m_events;
    QStringList m_passed;
    QStringList m_problems;
    // The last stop that showed its ring, and its name.
    std::optional<Focus> m_ringed;
    QString m_ringedName;
    int m_ringsSeen = 0;
    int m_ringsMissing = 0;
};
