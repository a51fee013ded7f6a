#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QDBusMessage;

// What a screen reader hears of the programs on an accessibility bus (a PrivateAtspiBus, or the
// one LaunchedVelor starts): the state changes they announce (focused, showing, checked, active)
// and their focus events, each with what the element was as it came. It tells the bus's registry
// what it listens to, as a screen reader does: a program sends only what someone hears. Like a
// reader, it reads each element as its event arrives, and for a notification also what a reader
// tells with one that is not focused: the elements around it up to its window.
class AccessibilityEvents final : public QObject {
    Q_OBJECT

public:
    // An element between an event's element and its window (the window itself not included).
    struct Around {
        QString name;
        QString description;
        quint32 role = 0;
        // The texts a reader reads out with a dialog or an alert (the names of the static texts and
        // labels within it); none for other containers.
        QStringList texts;
    };
    struct Event {
        // The changed state ("focused", "showing", "checked", "active" …), or "focus" for the
        // focus event.
        QString state;
        int detail = 0;
        QString name;
        QString description;
        quint32 role = 0;
        // The program that sent it (its name on the bus) and the element's path there.
        QString sender;
        QString path;
        // The window the element is in: its name, and whether it was the active one as the event
        // came (ATSPI_STATE_ACTIVE).
        QString windowName;
        bool windowActive = false;
        // Innermost first.
        QList<Around> around;

        // What a reader says of a notification that shows while the focus is elsewhere: its name
        // and description and those of the elements around it, with a dialog's or an alert's texts.
        [[nodiscard]] QString heard() const;
        [[nodiscard]] bool isFocus() const;
    };

    explicit AccessibilityEvents(const QString &address);
    ~AccessibilityEvents() override;

    bool listen();

    // Waits for an event after the first `from` ones that `match` takes; none at the bound.
    std::optional<Event> waitFor(qsizetype from, const std::function<bool(const Event &)> &match, int timeoutMs = 90'000);
    // The name of the first element of the program at `sender` focused after the first `from`
    // events; none at the bound.
    std::optional<QString> nextFocus(qsizetype from, const QString &sender);
    // A notification of the program at `sender` shown after the first `from` events, named `name`.
    std::optional<Event> notification(qsizetype from, const QString &sender, const QString &name);
    // The events after the first `from` ones (what has arrived; does not wait).
    [[nodiscard]] QList<Event> since(qsizetype from) const { return m_events.mid(from); }
    [[nodiscard]] qsizetype count() const { return m_events.size(); }
    // The last events (after the first `from` ones), one a line, for a failure's message.
    [[nodiscard]] QString describe(qsizetype from = 0) const;

    static constexpr quint32 kNotification = 101; // ATSPI_ROLE_NOTIFICATION
    static constexpr quint32 kDialog = 16;        // ATSPI_ROLE_DIALOG
    static constexpr quint32 kAlert = 2;          // ATSPI_ROLE_ALERT

private Q_SLOTS:
    void stateChanged(const QDBusMessage &message);
    void focused(const QDBusMessage &message);

private:
    void record(const QDBusMessage &message, const QString &state, int detail);

    QString m_name;
    QDBusConnection m_bus;
    QList<Event> m_events;
};
