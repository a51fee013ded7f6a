/*
 * Runs the velor program on a private X server, session bus, accessibility bus, keyring and fake
 * backend, and works it with xdotool or accessibility actions. The constructor brings these up in
 * order of dependency and collects their addresses in m_environment; if a step fails it returns
 * early with m_skipReason or m_failure set and the later members still null. launch() hands that
 * environment to the process, so changes to it or to the stored preferences must come first. After
 * that the waits poll, with readOutput() updating m_output and Tree listing the elements on
 * screen, and the click and typing helpers are built on those waits.
 */
#include "support/LaunchedVelor.h"

#include "core/BundleInfo.h"
#include "history/HistoryPersistence.h"
#include "history/HistoryRowDatabase.h"
#include "platform/files/StandardLocations.h"
#include "platform/preferences/Preferences.h"
#include "settings/SettingsKeys.h"

#include "support/AtspiReader.h"
#include "support/DisplayProbe.h"
#include "support/TrayMenu.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUuid>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <csignal>

namespace {

// Both paths are fixed at compile time: the build supplies the directory macros as string
// literals, which join with the text after them.
const QString kVelor = QStringLiteral(VELOR_BINARY_DIR "/bin/velor");
const QString kFakeBrowser = QStringLiteral(VELOR_SOURCE_DIR "/tests/support/fake-browser");

using Node = AtspiNode;

} // namespace

// The program's accessibility tree, read over the test's own accessibility bus.
class LaunchedVelor::Tree {
public:
    // QDBusConnection keeps connections in a process-wide table by name, so the UUID gives each
    // Tree a connection of its own instead of one shared with another instance. m_name is declared
    // before m_bus because the bus is opened with it.
    explicit Tree(const QString &address)
        : m_name(QStringLiteral("launched-velor-") + QUuid::createUuid().toString(QUuid::Id128))
        , m_bus(QDBusConnection::connectToBus(address, m_name))
    {
    }
    // This only takes the name out of Qt's table; the connection itself closes once the last
    // copies of it are gone too.
    ~Tree() { QDBusConnection::disconnectFromBus(m_name); }

    [[nodiscard]] bool isConnected() const { return m_bus.isConnected(); }

    // Every element of every application on the bus that is shown on screen, in tree order.
    [[nodiscard]] QList<LaunchedVelor::Shown> shownElements()
    {
        QList<LaunchedVelor::Shown> found;
        // The registry's root stands above all applications and its children are the applications
        // themselves. They enter collect() at depth 0, which puts their windows at depth 1, and
        // the root is never in the result.
        const Node root{QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")};
        for (const Node &application : children(root))
            collect(application, found, 0, {});
        return found;
    }

    // Runs the element's first action (a button's press); true when it said it did.
    bool doFirstAction(const LaunchedVelor::Shown &element)
    {
        // The 0 is the action's index. A reply alone is not enough, since the element answers with
        // a boolean that may be false.
        const QDBusMessage reply
            = call({element.service, element.path}, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"), {0});
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() && reply.arguments().constFirst().toBool();
    }

    // The names of the element's actions, in order.
    [[nodiscard]] QStringList actionNames(const LaunchedVelor::Shown &element)
    {
        const QDBusMessage reply = call({element.service, element.path}, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("GetActions"));
        QStringList names;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return names;
        // The reply is an array of structures of three strings, which QtDBus leaves for the caller
        // to unpack. All three have to be read from each structure to reach the next one, though
        // only the name is kept.
        const QDBusArgument argument = reply.arguments().constFirst().value<QDBusArgument>();
        argument.beginArray();
        while (!argument.atEnd()) {
            QString name, description, keys;
            argument.beginStructure();
            argument >> name >> description >> keys;
            argument.endStructure();
            names << name;
        }
        argument.endArray();
        return names;
    }

    // The name of every element of every application on the bus, shown or not, but for those of
    // role `except`.
    [[nodiscard]] QStringList everyName(quint32 except)
    {
        QStringList names;
        // A std::function, because the lambda has to call itself. Depth 0 here is the registry
        // root, one level above the numbering in collect(), which is why names are taken only from
        // depth 1 down. An element of the excepted role loses its own name but its children are
        // still walked. The depth limit ends the walk should the tree loop back on itself.
        const std::function<void(const Node &, int)> walk = [&](const Node &node, int depth) {
            if (depth > 64)
                return;
            const QDBusMessage role = call(node, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRole"));
            const bool excepted = role.type() == QDBusMessage::ReplyMessage && !role.arguments().isEmpty()
                                  && role.arguments().constFirst().toUInt() == except;
            if (depth > 0 && !excepted) {
                const QDBusMessage name = call(node, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                               {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")});
                if (name.type() == QDBusMessage::ReplyMessage && !name.arguments().isEmpty())
                    names << name.arguments().constFirst().value<QDBusVariant>().variant().toString();
            }
            for (const Node &child : children(node))
                walk(child, depth + 1);
        };
        walk({QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")}, 0);
        return names;
    }

    // The element's accessibility description ("" when it has none).
    [[nodiscard]] QString description(const LaunchedVelor::Shown &element)
    {
        const QDBusMessage reply = call({element.service, element.path}, QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("Get"), {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Description")});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().constFirst().value<QDBusVariant>().variant().toString();
    }

    // The element's text and its selection, or its caret (start = end).
    [[nodiscard]] std::optional<LaunchedVelor::FieldText> fieldText(const LaunchedVelor::Shown &element)
    {
        const Node node{element.service, element.path};
        const QString textInterface = QStringLiteral("org.a11y.atspi.Text");
        // Checks the number of arguments as well as the reply type, so that the reads by index
        // that follow cannot run past the end of a short reply.
        const auto answered = [](const QDBusMessage &reply, int count) {
            return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() >= count;
        };
        // An end offset of -1 asks for the text up to its end.
        const QDBusMessage whole = call(node, textInterface, QStringLiteral("GetText"), {0, -1});
        if (!answered(whole, 1))
            return std::nullopt;
        LaunchedVelor::FieldText field;
        field.text = whole.arguments().constFirst().toString();
        const QDBusMessage selections = call(node, textInterface, QStringLiteral("GetNSelections"));
        if (!answered(selections, 1))
            return std::nullopt;
        // A selection takes precedence over the caret, and only the first one is read. With
        // "hello" selected from 1 to 4 the result is start 1, end 4; with nothing selected and the
        // caret after the last letter, the branch below gives 5 and 5.
        if (selections.arguments().constFirst().toInt() > 0) {
            const QDBusMessage selection = call(node, textInterface, QStringLiteral("GetSelection"), {0});
            if (!answered(selection, 2))
                return std::nullopt;
            field.start = selection.arguments().at(0).toInt();
            field.end = selection.arguments().at(1).toInt();
            return field;
        }
        const QDBusMessage caret = call(node, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                        {textInterface, QStringLiteral("CaretOffset")});
        if (!answered(caret, 1))
            return std::nullopt;
        field.start = field.end = caret.arguments().constFirst().value<QDBusVariant>().variant().toInt();
        return field;
    }

private:
    QDBusMessage call(const Node &node, const QString &interface, const QString &method, const QVariantList &arguments = {})
    {
        return m_reader.call(node, interface, method, arguments);
    }
    QList<Node> children(const Node &node) { return m_reader.children(node); }
    uint stateWord(const Node &node) { return m_reader.stateWord(node); }

    // `window`: the extents of the window the node is in (an application's children are its
    // windows).
    void collect(const Node &node, QList<LaunchedVelor::Shown> &found, int depth, QRect window)
    {
        constexpr uint kChecked = 4;  // ATSPI_STATE_CHECKED
        constexpr uint kFocused = 12; // ATSPI_STATE_FOCUSED
        constexpr uint kVisible = 30; // ATSPI_STATE_VISIBLE: the item and all its ancestors are visible
        // Applications at depth 0 are not asked for their state and pass the visibility test
        // whatever it is. From depth 1 down, an element without the visible bit ends the walk
        // there, so its whole subtree is left out of the result.
        const uint state = depth > 0 ? stateWord(node) : 0;
        if (depth > 64 || (depth > 0 && (state & (1u << kVisible)) == 0))
            return;
        constexpr uint kEnabled = 8; // ATSPI_STATE_ENABLED
        LaunchedVelor::Shown shown;
        shown.focused = (state & (1u << kFocused)) != 0;
        // An application has a state of 0 here, so it is counted as enabled by its depth and not
        // by the bit.
        shown.enabled = depth == 0 || (state & (1u << kEnabled)) != 0;
        shown.depth = depth;
        shown.checked = (state & (1u << kChecked)) != 0;
        constexpr uint kSelectable = 22; // ATSPI_STATE_SELECTABLE
        constexpr uint kSelected = 23;   // ATSPI_STATE_SELECTED
        shown.selectable = (state & (1u << kSelectable)) != 0;
        shown.selected = (state & (1u << kSelected)) != 0;
        constexpr uint kEditable = 7; // ATSPI_STATE_EDITABLE
        shown.editable = (state & (1u << kEditable)) != 0;
        shown.service = node.service;
        shown.path = node.path;
        // The name, role and extents are asked for one by one, and a failed reply leaves that
        // field at its default instead of dropping the element. An element that gives no extents
        // therefore still appears in the list, but button() and listItems() pass over it when its
        // rectangle is empty.
        const QDBusMessage name = call(node, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                       {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")});
        if (name.type() == QDBusMessage::ReplyMessage && !name.arguments().isEmpty())
            shown.name = name.arguments().constFirst().value<QDBusVariant>().variant().toString();
        const QDBusMessage role = call(node, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRole"));
        if (role.type() == QDBusMessage::ReplyMessage && !role.arguments().isEmpty())
            shown.role = role.arguments().constFirst().toUInt();
        // Screen co-ordinates (ATSPI_COORD_TYPE_SCREEN).
        const QDBusMessage extents = call(node, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"), {0u});
        if (extents.type() == QDBusMessage::ReplyMessage && !extents.arguments().isEmpty()) {
            // The rectangle arrives as one structure of four integers, not as four arguments, so
            // it has to be opened before the numbers can be read.
            const QDBusArgument argument = extents.arguments().constFirst().value<QDBusArgument>();
            int x = 0, y = 0, width = 0, height = 0;
            argument.beginStructure();
            argument >> x >> y >> width >> height;
            argument.endStructure();
            shown.extents = QRect(x, y, width, height);
        }
        // `window` is passed by value: a window sets it to its own extents and everything below
        // inherits that, while applications keep the empty one. clickWhenPlaced() compares it with
        // the window the X server reports under the pointer.
        if (depth == 1)
            window = shown.extents;
        shown.window = window;
        // Added before its children, so a parent comes ahead of its descendants and the nesting
        // can be worked out from the flat list by `depth`.
        found.append(shown);
        for (const Node &child : children(node))
            collect(child, found, depth + 1, window);
    }

    QString m_name;
    QDBusConnection m_bus;
    // Built from m_bus, so it must stay declared after it.
    AtspiReader m_reader{m_bus};
};



// Something the machine lacks, such as a tool or a server, sets m_skipReason; something that is
// present or ought to be but does not work sets m_failure. Either one ends the set-up at that
// point, and the first problem found is the one reported.
LaunchedVelor::LaunchedVelor()
{
    for (const char *tool : {"xdotool", "xdg-open", "xdg-mime", "gnome-keyring-daemon"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            m_skipReason = QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool));
            return;
        }
    }
    if (!QFile::exists(kVelor) || !QFileInfo(kFakeBrowser).isExecutable()) {
        m_failure = QStringLiteral("the velor program or the stand-in browser is missing");
        return;
    }
    m_x = std::make_unique<PrivateXServer>(true);
    if (!m_x->isRunning()) {
        m_skipReason = QStringLiteral("no Xvfb");
        return;
    }
    m_probe = std::make_unique<DisplayProbe>(m_x->display());
    if (!m_probe->isConnected()) {
        m_failure = QStringLiteral("the test's X server does not answer");
        return;
    }
    // Needs the display of the X server started above. Its session bus also carries the keyring
    // and the program itself further down.
    m_accessibilityBus = std::make_unique<PrivateAtspiBus>(m_x->display());
    if (!m_accessibilityBus->isRunning()) {
        m_skipReason = QStringLiteral("no at-spi-bus-launcher");
        return;
    }
    m_tree = std::make_unique<Tree>(m_accessibilityBus->address());
    if (!m_tree->isConnected()) {
        m_failure = QStringLiteral("the accessibility bus does not answer");
        return;
    }
    const QString session = m_accessibilityBus->sessionAddress();
    {
        // Accessibility switched on for the session, as a user grants it.
        QDBusConnection bus = QDBusConnection::connectToBus(session, QStringLiteral("launched-velor-session"));
        QDBusMessage set = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
        set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
        if (bus.call(set, QDBus::Block, 5000).type() != QDBusMessage::ReplyMessage)
            m_failure = QStringLiteral("accessibility could not be switched on");
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("launched-velor-session"));
    if (!m_failure.isEmpty())
        return;
    if (!startKeyring(session)) {
        m_failure = QStringLiteral("the throwaway keyring did not start");
        return;
    }
    m_backend = std::make_unique<FakeBackend>();
    if (!m_backend->isRunning()) {
        m_failure = QStringLiteral("the fake backend did not start");
        return;
    }
    const QString base = m_backend->baseUrl().toString();

    // The session bus and the accessibility bus are the test's own; nothing else on the machine
    // listens to them.
    m_environment = m_accessibilityBus->environment();
    // Without this variable the program cannot take the accessibility bus from its environment and
    // has to go through the session bus, where accessibility was switched on above.
    m_environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    // Keeps Qt on the private X server even when the tests are run from a Wayland desktop.
    m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // folder() also creates each directory, so all of these exist under the test's own temporary
    // home before the program first starts.
    m_environment.insert(QStringLiteral("HOME"), folder(QStringLiteral("home")));
    m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder(QStringLiteral("config")));
    m_environment.insert(QStringLiteral("XDG_DATA_HOME"), folder(QStringLiteral("data")));
    m_environment.insert(QStringLiteral("XDG_CACHE_HOME"), folder(QStringLiteral("cache")));
    // The private temporary folder too: a program's start-up sweep takes in what a dead run left
    // there, and another test's program killed beside this one is not this user's.
    m_environment.insert(QStringLiteral("TMPDIR"), folder(QStringLiteral("tmp")));
    // No system-wide handlers: the https page goes to $BROWSER, the callback to Velor's entry.
    m_environment.insert(QStringLiteral("XDG_DATA_DIRS"), folder(QStringLiteral("system-data")));
    m_environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), folder(QStringLiteral("system-config")));
    m_environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("X-Generic"));
    const QString runtime = folder(QStringLiteral("runtime"));
    // The XDG rules want the runtime directory open to its owner alone, and Qt complains about one
    // with wider permissions.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    m_environment.insert(QStringLiteral("BROWSER"), kFakeBrowser);
    m_environment.insert(QStringLiteral("VELOR_BACKEND_URL"), base);
    m_environment.insert(QStringLiteral("VELOR_APPLE_SIGNIN_SITE"), base);
    // The path is joined without a separator, so the base URL is expected to end in a slash.
    m_environment.insert(QStringLiteral("VELOR_CONNECTIVITY_CHECK_URL"), base + QStringLiteral("health"));
    // The leak checker has nothing to say about a process ended from outside.
    m_environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
}

// The program is ended first, while the buses, keyring, backend and display it uses are still up,
// and has 20 seconds to leave by itself before it is killed. The last wait collects the process
// after a kill. The tree then drops its connection, and the tray and keyring are ended in the same
// way before the members holding the servers are destroyed.
LaunchedVelor::~LaunchedVelor()
{
    if (m_velor.state() != QProcess::NotRunning) {
        m_velor.terminate();
        if (!m_velor.waitForFinished(20'000))
            m_velor.kill();
        m_velor.waitForFinished(5000);
    }
    m_tree.reset();
    if (m_tray) {
        m_tray->terminate();
        if (!m_tray->waitForFinished(5000))
            m_tray->kill();
        m_tray->waitForFinished(5000);
    }
    if (m_keyring.state() != QProcess::NotRunning) {
        m_keyring.terminate();
        if (!m_keyring.waitForFinished(5000))
            m_keyring.kill();
        m_keyring.waitForFinished(5000);
    }
}

// Makes the directory on every call, which does nothing if it is there already. Nested names such
// as "config/velor" work because mkpath() creates the parents too.
QString LaunchedVelor::folder(const QString &name) const
{
    const QString path = m_home.filePath(name);
    QDir().mkpath(path);
    return path;
}

// This is the directory given to the program as XDG_CONFIG_HOME, with its "velor" subfolder. Each
// call opens the file anew, so what one object changes has to be flushed before the program, or
// another call, is to read it.
std::unique_ptr<Preferences> LaunchedVelor::preferences() const
{
    return Preferences::openFile(folder(QStringLiteral("config/velor")) + QStringLiteral("/ai.velor.mac.json"));
}

// Has to run before launch(): the flush at the end writes the file out, for the program to find at
// start-up.
void LaunchedVelor::presetReturningUser(const QString &language) const
{
    const std::unique_ptr<Preferences> values = preferences();
    values->setValue(QStringLiteral("velor.ui.language"), language);
    values->setValue(QStringLiteral("velor.mac.dataConsentAccepted"), true);
    values->setValue(QStringLiteral("velor.mac.onboardingCompleted"), true);
    values->flush();
}

// Writes under the folder the program gets as XDG_DATA_HOME, in the container directory named
// after its bundle identifier. All logs are encoded before the database is touched, so one that
// cannot be encoded returns false with none of them planted.
bool LaunchedVelor::plantHistory(const QList<InteractionLog> &logs) const
{
    const QString container = folder(QStringLiteral("data")) + QLatin1Char('/')
                              + StandardLocations::containerDirectoryName(BundleInfo::bundleIdentifier());
    if (!QDir().mkpath(container))
        return false;
    QList<HistoryRow> rows;
    for (const InteractionLog &log : logs) {
        const std::optional<QByteArray> record = HistoryPersistence::encodeRecord(log);
        if (!record)
            return false;
        // The row's key is the log's id in decimal, so id 42 becomes "42", and the creation time
        // sits beside the encoded record.
        rows.append({ QString::number(log.id), log.createdAt, *record });
    }
    HistoryRowDatabase(container + QStringLiteral("/history.sqlite")).save(rows, {});
    return true;
}

// If an earlier run left 5000 bytes in m_output, the search begins at 5000 and cannot be satisfied
// by that run's start-up line. This holds with an output file as well, since launch() appends to
// it and old positions stay valid.
bool LaunchedVelor::start()
{
    // A second start (the same home, the session kept in the keyring) waits for its own line.
    const qsizetype from = m_output.size();
    return launch() && waitForOutputAfter(from, "MAC-START deferred=done");
}

// True means only that the process has started; it may not have drawn or logged anything yet.
// start() is the one that waits for start-up to finish.
bool LaunchedVelor::launch()
{
    // The test sound server is shared: only a test that holds its lock (tests/CMakeLists.txt) lets
    // the program chime into the default output and lower it while the user dictates; any other
    // would change what the tests on the server hear.
    if (qEnvironmentVariableIsEmpty("VELOR_TEST_HOLDS_SOUND_SERVER")) {
        const std::unique_ptr<Preferences> values = preferences();
        for (const QString &key : {SettingsKeys::kInteractionSoundsKey, SettingsKeys::kMuteWhileDictatingKey}) {
            // A setting stored as true is reported as a mistake in the test instead of being
            // quietly overridden. One that is false or not stored is written as false, so the
            // program's own default cannot switch the sound on.
            if (values->boolValue(key).value_or(false)) {
                m_failure = QStringLiteral("%1 is on in a test without the sound server's lock (tests/CMakeLists.txt)").arg(key);
                return false;
            }
            values->setValue(key, false);
        }
        values->flush();
    }
    m_velor.setProcessEnvironment(m_environment);
    // Log lines go to standard error, so the channels are merged to let one read, or one output
    // file, catch everything in order.
    m_velor.setProcessChannelMode(QProcess::MergedChannels);
    // Appending keeps the lines of earlier runs, on which the offsets used by waitForOutputAfter()
    // depend. Once output goes to a file, nothing arrives through the process object, and
    // readOutput() reads the file instead.
    if (!m_outputFile.isEmpty())
        m_velor.setStandardOutputFile(m_outputFile, QIODevice::Append);
    // m_program, when set, is run in place of the built velor binary, with the same environment
    // and output handling.
    m_velor.start(m_program.isEmpty() ? kVelor : m_program);
    return m_velor.waitForStarted(10'000);
}

// The caller picks the signal, so a test can ask for an orderly end or cut the program off. A
// program that has already ended counts as stopped. False means it was still running after 30
// seconds.
bool LaunchedVelor::stop(int signal)
{
    if (m_velor.state() == QProcess::NotRunning)
        return true;
    ::kill(pid_t(m_velor.processId()), signal);
    const bool ended = m_velor.waitForFinished(30'000);
    // Takes in what was written between the last poll and the exit, such as shutdown messages or a
    // sanitizer's report.
    m_output += m_velor.readAll();
    return ended;
}

// Replaces the constructor's detect_leaks=0, so it has to be called before launch(). The leak
// check runs at an ordinary exit, which means the program must be ended by a signal it handles and
// not by SIGKILL. The exit code of its own lets a test tell leaks from other failures.
void LaunchedVelor::checkLeaksAtExit()
{
    m_environment.insert(QStringLiteral("ASAN_OPTIONS"),
                         QStringLiteral("detect_leaks=1:detect_stack_use_after_return=0:exitcode=%1").arg(kLeakExitCode));
    m_environment.insert(QStringLiteral("LSAN_OPTIONS"),
                         QStringLiteral("suppressions=" VELOR_SOURCE_DIR "/tests/lsan.supp:print_suppressions=0:exitcode=%1")
                             .arg(kLeakExitCode));
}

// Returns everything from the first report's heading to the end of the output, including any lines
// that follow the report. It sees only what has been read into m_output so far, so the program
// should have been stopped first.
QByteArray LaunchedVelor::leakReport() const
{
    const qsizetype start = m_output.indexOf("ERROR: LeakSanitizer");
    return start < 0 ? QByteArray() : m_output.mid(start);
}

// Picks out, by fragments of their text, the Qt Quick messages about a binding loop and about a
// component still being created. Each matching line is returned whole, and a repeated message is
// listed each time.
QByteArrayList LaunchedVelor::viewWarnings() const
{
    QByteArrayList warnings;
    for (const QByteArray &line : m_output.split('\n')) {
        if (line.contains("Binding loop") || line.contains("in the process of being created"))
            warnings << line;
    }
    return warnings;
}

// One polling step of about 50 ms at most, used by the wait loops. With an output file the whole
// file is read again and replaces m_output; otherwise whatever came through the pipe is added to
// its end. Either way m_output only grows in step with the program, so an offset taken earlier
// still points at the same byte.
void LaunchedVelor::readOutput()
{
    if (!m_outputFile.isEmpty()) {
        QTest::qWait(50);
        QFile file(m_outputFile);
        // If the file cannot be opened, the text read before is kept.
        if (file.open(QIODevice::ReadOnly))
            m_output = file.readAll();
        return;
    }
    m_velor.waitForReadyRead(50);
    m_output += m_velor.readAll();
}

// The tool gets the environment of the test itself with only DISPLAY changed, not the program's
// m_environment. The caller owns the process and has to end it; true says it has started, not that
// it has done its work.
bool LaunchedVelor::startOnDisplay(QProcess &process, const QString &program, const QStringList &arguments) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_x->display()));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    return process.waitForStarted(kTimeoutMs);
}

QList<LaunchedVelor::Shown> LaunchedVelor::shownElements() { return m_tree->shownElements(); }

// Calls `found` with a fresh list on every look, about 100 ms apart, so a predicate may carry
// state from one look to the next, as clickWhenPlaced() does. The list is kept in m_lastScreen for
// lastScreen(). The deadline is checked between looks only, so a slow read of the tree can overrun
// it.
bool LaunchedVelor::waitForScreen(const std::function<bool(const QList<Shown> &)> &found, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // A program that has ended will show nothing more, so the wait gives up early. With an output
    // file it goes on, because a successor started by the first process may be the one on screen.
    while (!deadline.hasExpired() && (m_velor.state() == QProcess::Running || !m_outputFile.isEmpty())) {
        readOutput();
        m_lastScreen = m_tree->shownElements();
        if (found(m_lastScreen))
            return true;
        QTest::qWait(100);
    }
    reportOutputTail();
    return false;
}

// Searches from the beginning, so a line logged before the call, even by an earlier run, satisfies
// it at once.
bool LaunchedVelor::waitForOutput(const QByteArray &line, int timeoutMs)
{
    return waitForOutputAfter(0, line, timeoutMs);
}

// `line` may be any part of a line, as this is a plain search for bytes. The loop can end because
// the text came, the time ran out or the program ended; the search after it tells these apart, and
// text that came with the very last read still counts.
bool LaunchedVelor::waitForOutputAfter(qsizetype from, const QByteArray &line, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // With an output file, a program the first one started in its place may still write there.
    while (m_output.indexOf(line, from) < 0 && !deadline.hasExpired() && (m_velor.state() == QProcess::Running || !m_outputFile.isEmpty()))
        readOutput();
    if (m_output.indexOf(line, from) >= 0)
        return true;
    reportOutputTail();
    return false;
}

void LaunchedVelor::reportOutputTail() const
{
    // A failure's own message is cut short by the test library; the program's last words are
    // what tells why a wait ran out.
    qWarning().noquote() << "velor" << (m_velor.state() == QProcess::Running ? "running" : "ended")
                         << "- the last of its output:\n" << QString::fromUtf8(m_output.right(12'000));
}

// Describes the list that the last wait looked at, not the screen as it is now, so a failure
// message shows what the predicate saw. The focus and check marks bring their own leading space,
// giving for example "Close role=43 at 10,20 80x24 focused".
QByteArray LaunchedVelor::lastScreen() const
{
    QStringList lines;
    for (const Shown &element : m_lastScreen) {
        lines << QStringLiteral("%1 role=%2 at %3,%4 %5x%6%7%8")
                     .arg(element.name)
                     .arg(element.role)
                     .arg(element.extents.x())
                     .arg(element.extents.y())
                     .arg(element.extents.width())
                     .arg(element.extents.height())
                     .arg(element.focused ? QStringLiteral(" focused") : QString())
                     .arg(element.checked ? QStringLiteral(" checked") : QString());
    }
    return "shown:\n" + lines.join(QLatin1Char('\n')).toUtf8() + "\noutput:\n" + m_output.right(3000);
}

// The bus is null if the constructor stopped before creating it. This getter and the five after it
// answer with an empty value in that case, so they can be called while a failure is being
// reported.
QString LaunchedVelor::accessibilityBusAddress() const
{
    return m_accessibilityBus ? m_accessibilityBus->address() : QString();
}

QImage LaunchedVelor::grabScreen(const QRect &area) const
{
    return m_probe ? m_probe->grab(area) : QImage();
}

QStringList LaunchedVelor::actionNames(const Shown &element) const
{
    return m_tree ? m_tree->actionNames(element) : QStringList();
}

QStringList LaunchedVelor::everyName(quint32 exceptRole)
{
    return m_tree ? m_tree->everyName(exceptRole) : QStringList();
}

QString LaunchedVelor::description(const Shown &element) const
{
    return m_tree ? m_tree->description(element) : QString();
}

std::optional<LaunchedVelor::FieldText> LaunchedVelor::fieldText(const Shown &element) const
{
    return m_tree ? m_tree->fieldText(element) : std::nullopt;
}

// Takes the first match in tree order, with the name compared exactly. Elements with an empty
// rectangle are passed over, since they have no place to click.
std::optional<LaunchedVelor::Shown> LaunchedVelor::button(const QList<Shown> &elements, const QString &name, quint32 role)
{
    for (const Shown &element : elements) {
        if (element.role == role && element.name == name && !element.extents.isEmpty())
            return element;
    }
    return std::nullopt;
}

// Counts items instead of finding one, so that a test can notice duplicates: two placed rows of
// the same name give 2.
qsizetype LaunchedVelor::listItems(const QList<Shown> &elements, const QString &name)
{
    return std::count_if(elements.begin(), elements.end(), [&](const Shown &shown) {
        return shown.role == kListItem && shown.name == name && !shown.extents.isEmpty();
    });
}

bool LaunchedVelor::click(const QString &name, quint32 role)
{
    return clickWhenPlaced([&](const QList<Shown> &elements) { return button(elements, name, role); });
}

// Clicks only after two looks in a row find the target in the same place. If its width is 80, then
// 120, then 120 again, the second look is refused and the third accepted. A look that does not
// find it clears `before`, so the comparison starts over.
bool LaunchedVelor::clickWhenPlaced(const std::function<std::optional<Shown>(const QList<Shown> &)> &find)
{
    std::optional<Shown> target;
    std::optional<Shown> before;
    if (!waitForScreen([&](const QList<Shown> &elements) {
            // Where the previous look found it too: a view still moving into place (a capsule
            // growing to its content) would take the click where it no longer is.
            target = find(elements);
            const bool settled = target && before && target->extents == before->extents && target->window == before->window;
            before = target;
            // Being in the tree does not mean being on top. The window the X server has at the
            // target's centre must match the target's own window, or the click would land on
            // whatever covers it.
            return settled && m_probe->windowUnderPointerAt(target->extents.center()) == target->window;
        }))
        return false;
    // The wait returned true, so `target` holds the element from that last look. For a rectangle
    // at 100,40 of size 80x24 the point is 139,51, as QRect rounds its centre down.
    const QPoint middle = target->extents.center();
    return m_x->xdotool({QStringLiteral("mousemove"), QString::number(middle.x()), QString::number(middle.y()),
                         QStringLiteral("click"), QStringLiteral("1")});
}

// Goes through the accessibility action, not the pointer, so the button need not have settled or
// be uncovered. The result is the element's own answer, which says nothing about what the press
// led to.
bool LaunchedVelor::press(const QString &name, quint32 role)
{
    std::optional<Shown> target;
    if (!waitForScreen([&](const QList<Shown> &elements) { return (target = button(elements, name, role)).has_value(); }))
        return false;
    return m_tree->doFirstAction(*target);
}

// Clicks the first entry in tree order that has a size, so it suits screens where that is the one
// wanted. The steps are chained: if one fails, no later keys are sent. The 40 ms between keys give
// the program time to take each one.
bool LaunchedVelor::typeIntoField(const QString &text, bool pressReturn)
{
    const bool clicked = clickWhenPlaced([](const QList<Shown> &elements) -> std::optional<Shown> {
        for (const Shown &element : elements) {
            if (element.role == kEntry && !element.extents.isEmpty())
                return element;
        }
        return std::nullopt;
    });
    // Keys go to the window that has the keyboard focus: the window manager gives it to the
    // clicked window when it gets to the click, which may be after keys typed at once.
    return clicked && waitForFocusedField()
           && m_x->xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text})
           && (!pressReturn || m_x->xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
}

// Satisfied by any entry that has the focus, not by a particular one.
bool LaunchedVelor::waitForFocusedField()
{
    return waitForScreen([](const QList<Shown> &elements) {
        return std::any_of(elements.begin(), elements.end(),
                           [](const Shown &element) { return element.role == kEntry && element.focused; });
    });
}

// The buttons are found by their Chinese labels, so the program has to be running in that
// language. After the address is sent, the button for changing it marks the arrival of the code
// page. The code field is not clicked: the program must focus it itself, and the digits are typed
// once it has. True comes only after the log reports the sign-in.
bool LaunchedVelor::signInWithEmailCode(const QString &email)
{
    // The welcome's buttons are in the accessibility tree before the window has drawn; a click
    // that comes before the first frame can reach a window not yet taking input and is lost.
    return waitForOutput("MAC-START frame=first") && click(QStringLiteral("使用电子邮箱继续")) && typeIntoField(email, true)
           && waitForScreen([](const QList<Shown> &elements) { return button(elements, QStringLiteral("换个邮箱")).has_value(); })
           && waitForFocusedField()
           && m_x->xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("123456")})
           && waitForOutput("MAC-AUTH signed in method=email");
}

// Runs a tool to its end, unlike startOnDisplay(). A tool that does not start, takes too long,
// crashes or exits with a code other than 0 gives nullopt, while an empty array means it succeeded
// and printed nothing. A tool still running after the timeout is killed when the local QProcess is
// destroyed.
std::optional<QByteArray> LaunchedVelor::onDisplay(const QString &program, const QStringList &arguments) const
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_x->display()));
    tool.setProcessEnvironment(environment);
    tool.start(program, arguments);
    if (!tool.waitForFinished(kTimeoutMs) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return std::nullopt;
    return tool.readAllStandardOutput();
}

// Returns false when trayer is not installed as well as when it does not start, and sets neither
// m_failure nor m_skipReason, so the caller decides what that means.
bool LaunchedVelor::startTray()
{
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
        return false;
    auto tray = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_x->display()));
    tray->setProcessEnvironment(environment);
    tray->start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
                                           QStringLiteral("--widthtype"), QStringLiteral("pixel"), QStringLiteral("--width"),
                                           QStringLiteral("120"), QStringLiteral("--height"), QStringLiteral("24")});
    if (!tray->waitForStarted(kTimeoutMs))
        return false;
    // Handed over only once it is running, so the destructor has a tray to end only if one was
    // really started.
    m_tray = std::move(tray);
    return true;
}

QString LaunchedVelor::trayIconWindow() const
{
    return TrayMenu::iconWindow(*m_x, QStringLiteral("velor"), kTimeoutMs);
}

QStringList LaunchedVelor::shownWindows() const
{
    return TrayMenu::shownWindows(*m_x, QStringLiteral("velor"));
}

// Waits for the program's own log line before looking for the icon's window, which cannot be found
// earlier. Each step that fails leaves its own text in m_failure.
bool LaunchedVelor::openTrayMenu()
{
    if (!waitForOutput("MAC-START tray=shown")) {
        m_failure = QStringLiteral("the program never showed its tray icon");
        return false;
    }
    const QString icon = trayIconWindow();
    if (icon.isEmpty()) {
        m_failure = QStringLiteral("no tray icon window");
        return false;
    }
    // The counter passes the number of earlier attempts, 0 for the first and 1 for the second, and
    // goes up even if this one fails. The callback lets the wait inside keep m_output up to date.
    if (!TrayMenu::open(*m_x, QStringLiteral("velor"), icon, m_trayMenuOpenings++, kTimeoutMs, [this] { readOutput(); })) {
        m_failure = QStringLiteral("the tray menu never opened and took the keyboard");
        return false;
    }
    return true;
}

// Sends all the keys in one xdotool call to the menu that has just taken the keyboard. With
// upFromTheEnd at 2 that is "key Up Up Return". True says the keys were sent, not that the chosen
// item did its work.
bool LaunchedVelor::pickFromStatusMenu(int upFromTheEnd)
{
    if (!openTrayMenu())
        return false;
    QStringList keys{QStringLiteral("key")};
    for (int i = 0; i < upFromTheEnd; ++i)
        keys << QStringLiteral("Up");
    keys << QStringLiteral("Return");
    return m_x->xdotool(keys);
}

// xdotool takes these numbers as keycodes. The second key goes down while the first is held, and
// they are released in reverse order, so the program sees them as one chord and no key is left
// pressed.
bool LaunchedVelor::pressVoiceDialogShortcut()
{
    return m_x->xdotool({QStringLiteral("keydown"), QStringLiteral("105"), QStringLiteral("keydown"), QStringLiteral("37"),
                         QStringLiteral("keyup"), QStringLiteral("37"), QStringLiteral("keyup"), QStringLiteral("105")});
}

// Keeps the order of the backend's own list and compares the whole path, so a request to a longer
// path below this one is not included.
QList<FakeBackend::Request> LaunchedVelor::requestsTo(const QString &path) const
{
    QList<FakeBackend::Request> found;
    for (const FakeBackend::Request &request : m_backend->requests()) {
        if (request.path == path)
            found << request;
    }
    return found;
}

// A throwaway gnome-keyring on the test's session bus, unlocked, in folders of the test's own
// (the secret service the program keeps its session in). True once it serves the default
// collection.
bool LaunchedVelor::startKeyring(const QString &session)
{
    const QString runtime = folder(QStringLiteral("keyring/runtime"));
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Putting the test's session bus in place of the inherited one makes the daemon offer its
    // service there, and not on the desktop session of whoever runs the tests.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), session);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder(QStringLiteral("keyring/data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder(QStringLiteral("keyring/config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), folder(QStringLiteral("keyring/cache")));
    environment.insert(QStringLiteral("HOME"), folder(QStringLiteral("keyring")));
    m_keyring.setProcessEnvironment(environment);
    // Errors show up among the test's own, while standard output is thrown away so that nobody has
    // to read it.
    m_keyring.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_keyring.setStandardOutputFile(QProcess::nullDevice());
    // --unlock reads the new login keyring's password from standard input.
    m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
                    {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    if (!m_keyring.waitForStarted(10'000))
        return false;
    m_keyring.write("velor-test-keyring");
    // Closing the channel marks the end of the password; until then the daemon would go on waiting
    // for more input.
    m_keyring.closeWriteChannel();
    const QString name = QStringLiteral("launched-velor-keyring");
    bool ready = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(session, name);
        const QDeadlineTimer deadline(60'000);
        // Asked only once the daemon owns the name: an earlier call would have the bus start
        // a keyring of its own.
        const auto owned = [&] {
            const QDBusMessage reply = bus.call(
                QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                               QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"))
                    << QStringLiteral("org.freedesktop.secrets"),
                QDBus::Block, 2000);
            return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                   && reply.arguments().constFirst().toBool();
        };
        // Each round has two stages: first the service name must have an owner, then the default
        // alias must lead to a collection. The loop also ends as soon as the daemon exits, so a
        // failed start does not use up the full minute.
        while (!ready && !deadline.hasExpired() && m_keyring.state() == QProcess::Running) {
            if (!owned()) {
                QTest::qWait(100);
                continue;
            }
            const QDBusMessage reply = bus.call(
                QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                                               QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"))
                    << QStringLiteral("default"),
                QDBus::Block, 2000);
            // An alias that is not set is answered with the path "/", which is a valid reply but
            // no collection. Only a path with "collection/" in it, such as one ending in
            // "collection/login", counts as ready.
            ready = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                    && reply.arguments().constFirst().value<QDBusObjectPath>().path().contains(QLatin1String("collection/"));
            if (!ready)
                QTest::qWait(100);
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return ready;
}

// Returns those of `values` that occur in the output, each listed once however often it appears.
// Values made of digits count only when they stand alone: "123456" is found in "code=123456 sent"
// but not in "91234567", where it is merely part of a longer number. Other values match anywhere.
QStringList LaunchedVelor::shownSecrets(const QByteArray &output, const QStringList &values)
{
    QStringList shown;
    for (const QString &value : values) {
        const QByteArray bytes = value.toUtf8();
        const bool digits = std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= '0' && c <= '9'; });
        // Goes on from the next byte after a rejected match, because a later occurrence may stand
        // alone.
        for (qsizetype at = output.indexOf(bytes); at >= 0; at = output.indexOf(bytes, at + 1)) {
            // Positions outside the output count as no digit, so a number at the very beginning or
            // end is still seen as standing alone.
            const auto isDigit = [&](qsizetype i) { return i >= 0 && i < output.size() && output[i] >= '0' && output[i] <= '9'; };
            if (!digits || (!isDigit(at - 1) && !isDigit(at + bytes.size()))) {
                shown.append(value);
                break;
            }
        }
    }
    return shown;
}

// Has to be called before launch(), as the rules travel in the environment. Where several rules
// match a category Qt lets the last one win, so the two broad rules must stay first and the
// exceptions after them. The exceptions turn off debug messages only; info messages from those Qt
// categories still come through.
void LaunchedVelor::logEverything()
{
    const QStringList rules{
        QStringLiteral("*.debug=true"),
        QStringLiteral("*.info=true"),
        QStringLiteral("qt.quick.*.debug=false"),
        QStringLiteral("qt.scenegraph.*.debug=false"),
        QStringLiteral("qt.text.*.debug=false"),
        QStringLiteral("qt.qpa.*.debug=false"),
        QStringLiteral("qt.accessibility.*.debug=false"),
        QStringLiteral("qt.pointer.*.debug=false"),
        QStringLiteral("qt.qml.import.debug=false"),
    };
    m_environment.insert(QStringLiteral("QT_LOGGING_RULES"), rules.join(QLatin1Char(';')));
}
