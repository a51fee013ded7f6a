#pragma once

#include "support/FakeBackend.h"
#include "support/PrivateAtspiBus.h"
#include "support/PrivateXServer.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

class DisplayProbe;
struct InteractionLog;
class Preferences;

// The real `velor` program as a user meets it, for tests that launch it: an X server of the test's
// own with a window manager, a session bus and an accessibility bus of its own (accessibility
// switched on through org.a11y.Status.IsEnabled, as a user grants it; Qt 6.4 switches its bridge on
// only that way), a throwaway unlocked gnome-keyring on that session bus, the loopback fake
// backend, private XDG folders and the stand-in browser. The test finds the program's views
// through its accessibility tree (only buttons and fields are there, Qt Quick `Text` items are
// not) and drives them with xdotool: clicks at the places the tree gives, keys into the window.
//
// Use: construct; QSKIP with skipReason() when it is not empty; write preferences (preferences())
// and script the backend; start(); then the waits and actions below. Every wait ends with its
// event or at its bound.
class LaunchedVelor {
public:
    // What the test reads of one shown element.
    struct Shown {
        QString name;
        quint32 role = 0;
        QRect extents;
        // Where the program has the window it is in (both in screen co-ordinates).
        QRect window;
        bool focused = false;
        // A toggle's state (a check box's, a checkable button's).
        bool checked = false;
        // Where it lives on the accessibility bus.
        QString service;
        QString path;
        // How deep in its application's tree (its window is 1); the elements after it that are
        // deeper are its own.
        int depth = 0;
        // It takes input (ATSPI_STATE_ENABLED).
        bool enabled = true;
        // One of a set of choices, and whether it is the chosen one.
        bool selectable = false;
        bool selected = false;
        // Text the user can change (ATSPI_STATE_EDITABLE).
        bool editable = false;
    };
    static constexpr quint32 kPushButton = 43; // ATSPI_ROLE_PUSH_BUTTON
    static constexpr quint32 kListItem = 32; // ATSPI_ROLE_LIST_ITEM
    static constexpr quint32 kCheckBox = 7;    // ATSPI_ROLE_CHECK_BOX
    static constexpr quint32 kEntry = 61;      // the role of Qt's text fields on the bus
    static constexpr quint32 kNotification = 101; // ATSPI_ROLE_NOTIFICATION
    static constexpr quint32 kDialog = 16;        // ATSPI_ROLE_DIALOG
    static constexpr quint32 kAlert = 2;          // ATSPI_ROLE_ALERT

    // Generous bounds on waiting for the program, for a sanitised build on a busy machine.
    static constexpr int kTimeoutMs = 90'000;

    LaunchedVelor();
    ~LaunchedVelor();
    LaunchedVelor(const LaunchedVelor &) = delete;
    LaunchedVelor &operator=(const LaunchedVelor &) = delete;

    // Why the program cannot be launched here (a tool or service missing); empty when it can.
    [[nodiscard]] QString skipReason() const { return m_skipReason; }
    // A setup step that should have worked and did not; empty when all went well.
    [[nodiscard]] QString failure() const { return m_failure; }

    [[nodiscard]] FakeBackend &backend() { return *m_backend; }
    [[nodiscard]] PrivateXServer &x() { return *m_x; }
    // What the program is started with; a test may add to it before start().
    [[nodiscard]] QProcessEnvironment &environment() { return m_environment; }
    // The program's preferences file, to write before start().
    [[nodiscard]] std::unique_ptr<Preferences> preferences() const;
    // A user past the first run: the interface in `language`, the data terms accepted and the
    // onboarding done (written to the preferences, before start()).
    void presetReturningUser(const QString &language = QStringLiteral("zh-Hans")) const;
    // History the program finds as it starts: these entries in its history database.
    [[nodiscard]] bool plantHistory(const QList<InteractionLog> &logs) const;
    // A folder of the test's own (made on demand) under the throwaway home.
    [[nodiscard]] QString folder(const QString &name) const;

    // Every logging category of the program at debug (call before start()): Velor's, QML's and
    // Qt's, but for the debug lines of Qt Quick's rendering and input, the font matcher, the
    // platform plugin and the accessibility bridge, which carry nothing the program was given and
    // slow a sanitised program down fifty-fold.
    void logEverything();
    // The `values` that `output` shows. A value of digits only counts where no digit touches it:
    // a longer number (a stamp, an X event time) that holds the same digits shows no secret.
    [[nodiscard]] static QStringList shownSecrets(const QByteArray &output, const QStringList &values);

    // The leak checker of the sanitised build on in the program (call before start()), with the
    // project's list of the libraries' own leaks: a program that ends with anything of its own
    // still allocated reports it and ends with kLeakExitCode. Off otherwise: the checker has
    // nothing to say about a program killed from outside.
    void checkLeaksAtExit();
    static constexpr int kLeakExitCode = 23;
    // The checker's report in output(), from its first line; empty when there is none.
    [[nodiscard]] QByteArray leakReport() const;

    // Starts another copy of the program (an installed one) instead of the build's.
    void setProgram(const QString &program) { m_program = program; }
    // Writes the program's output into a file instead of a pipe (read back by output()), so a
    // program it starts in its place (a relaunch) keeps writing where the test reads.
    void setOutputFile(const QString &path) { m_outputFile = path; }
    // Starts another program (a tray, a window of the user's) on the program's display.
    bool startOnDisplay(QProcess &process, const QString &program, const QStringList &arguments) const;

    // Starts the program and waits until its deferred start-up is done. May be called again after
    // stop(): the same home, preferences and keyring, as a user's next launch.
    bool start();
    // Starts the program and waits no further than its process running (a start that ends before
    // its deferred start-up).
    bool launch();
    // Ends the program with `signal` (SIGTERM by default) and waits for it; true when it ended.
    bool stop(int signal = 15);
    [[nodiscard]] QProcess &process() { return m_velor; }

    // Every element of every application on the accessibility bus that is shown, in tree order.
    [[nodiscard]] QList<Shown> shownElements();
    // Waits until `found` holds for the shown elements; keeps the program's output read meanwhile.
    bool waitForScreen(const std::function<bool(const QList<Shown> &)> &found, int timeoutMs = kTimeoutMs);
    bool waitForOutput(const QByteArray &line, int timeoutMs = kTimeoutMs);
    // The same for a line written after the first `from` bytes of the output.
    bool waitForOutputAfter(qsizetype from, const QByteArray &line, int timeoutMs = kTimeoutMs);
    [[nodiscard]] const QByteArray &output() const { return m_output; }
    // The lines of output() in which the QML engine warns of a binding that ran into itself or,
    // at quit, of views it was still making.
    [[nodiscard]] QByteArrayList viewWarnings() const;
    // Adds what the program has written meanwhile to output() (waits up to 50 ms for it).
    void readOutput();
    // What the last look at the screen found and the output's end, for a failure's message.
    [[nodiscard]] QByteArray lastScreen() const;
    // Runs a tool (xclip, import …) on the program's display to its end; its standard output, or
    // none when it failed.
    [[nodiscard]] std::optional<QByteArray> onDisplay(const QString &program, const QStringList &arguments) const;

    // What the screen shows in `area` (screen co-ordinates), read from the X server; null when it
    // did not answer.
    [[nodiscard]] QImage grabScreen(const QRect &area) const;

    // The accessibility bus the program is on (a listener of its events joins it).
    [[nodiscard]] QString accessibilityBusAddress() const;
    // The names of an element's actions ("Press" …), in order.
    [[nodiscard]] QStringList actionNames(const Shown &element) const;
    // The name of every element on the accessibility bus, shown or not (what assistive technology
    // walking the trees finds), but for the elements of role `exceptRole`.
    [[nodiscard]] QStringList everyName(quint32 exceptRole = 0);
    // An element's accessibility description (an unread count, a row's "未读"), read when asked.
    [[nodiscard]] QString description(const Shown &element) const;
    // What a text element of any program holds: its text and its selection, or its caret (start =
    // end), in characters; none when it did not answer.
    struct FieldText {
        QString text;
        int start = 0;
        int end = 0;
        friend bool operator==(const FieldText &, const FieldText &) = default;
    };
    [[nodiscard]] std::optional<FieldText> fieldText(const Shown &element) const;
    [[nodiscard]] static std::optional<Shown> button(const QList<Shown> &elements, const QString &name,
                                                     quint32 role = kPushButton);
    // How many list items named `name` are shown (a history line is one by its text).
    [[nodiscard]] static qsizetype listItems(const QList<Shown> &elements, const QString &name);
    // Waits for the button (or another control of `role`), then clicks its middle once a click
    // there reaches it (below).
    bool click(const QString &name, quint32 role = kPushButton);
    // Waits for the button (or another control of `role`), then presses it through its
    // accessibility action, as assistive technology does: it reaches a button that something drawn
    // over it keeps from the pointer.
    bool press(const QString &name, quint32 role = kPushButton);
    // Clicks into the text field shown (the pointer gives it the keyboard focus, as a user's click
    // does), waits until it has the focus, types `text` there, then Return when asked (xdotool
    // types a line break as Linefeed, which is not the Return key).
    bool typeIntoField(const QString &text, bool pressReturn = false);
    // Waits until a shown text field holds the keyboard focus.
    bool waitForFocusedField();
    // Signs in from the welcome window (in simplified Chinese) with an e-mail and the code the fake
    // backend takes, as a user does; true once the program says it is signed in.
    bool signInWithEmailCode(const QString &email = QStringLiteral("someone@example.com"));

    [[nodiscard]] QList<FakeBackend::Request> requestsTo(const QString &path) const;

    // A tray on the program's display (trayer, in the top right corner), for its status menu:
    // start it before the program. False when trayer is not installed or would not start.
    bool startTray();
    [[nodiscard]] bool hasTray() const { return m_tray != nullptr; }
    // The program's icon in the tray (an X window id), once it shows; empty at the bound.
    [[nodiscard]] QString trayIconWindow() const;
    // The program's shown windows (X window ids; an open menu is one more each). Other windows of
    // the program come and go meanwhile (the capsule closes when its notice is over): tell a menu
    // by its id, not by a count.
    [[nodiscard]] QStringList shownWindows() const;
    // Opens the status menu from the tray icon, as a user does (a right click); true once the menu
    // shows and holds the keyboard, and failure() says why not otherwise. Keys typed then go to
    // the menu.
    bool openTrayMenu();
    // Opens the status menu and picks the entry `upFromTheEnd` places above the menu's end with
    // the keys.
    bool pickFromStatusMenu(int upFromTheEnd);
    // The voice dialog's shortcut, as a user presses it: Right Ctrl held, Left Ctrl pressed and
    // released, Right Ctrl released (by key code).
    bool pressVoiceDialogShortcut();

private:
    class Tree;
    bool startKeyring(const QString &session);
    // Waits until `find` answers with an element that stays where it is between two looks and
    // whose middle the X server finds in the window the element is in, where the program has that
    // window, then clicks there. A window the program has just shown is in its accessibility tree
    // before the window manager has put it on screen (where it may place it elsewhere): a click
    // then reaches whatever is beneath.
    bool clickWhenPlaced(const std::function<std::optional<Shown>(const QList<Shown> &)> &find);
    void reportOutputTail() const;

    QTemporaryDir m_home;
    QString m_skipReason;
    QString m_failure;
    std::unique_ptr<PrivateXServer> m_x;
    std::unique_ptr<DisplayProbe> m_probe;
    std::unique_ptr<PrivateAtspiBus> m_accessibilityBus;
    std::unique_ptr<Tree> m_tree;
    std::unique_ptr<FakeBackend> m_backend;
    QProcess m_keyring;
    std::unique_ptr<QProcess> m_tray;
    int m_trayMenuOpenings = 0;
    QProcessEnvironment m_environment;
    QProcess m_velor;
    QString m_program;
    QString m_outputFile;
    QByteArray m_output;
    QList<Shown> m_lastScreen;
};
