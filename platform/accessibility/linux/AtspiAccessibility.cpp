#include "platform/accessibility/linux/AtspiAccessibility.h"

#include "platform/accessibility/linux/AtspiRoles.h"

#include <QHash>

// GLib names a member "signals", which Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <atspi/atspi.h>
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <atomic>
#include <chrono>
#include <dlfcn.h>
#include <unistd.h>

// libatspi asks each application it talks to for a connection of its own and hands that
// connection to the process's default main context (the GUI thread's), whatever context it was
// told to use. The GUI thread would then run libatspi's handlers for it (the reply to its first
// request arrives there) while this thread uses libatspi, which is not thread-safe; moving the
// connection over afterwards leaves a moment in which both threads touch it, and a crash in
// it was seen. So on the accessibility thread, once the accessibility bus is open, no other
// connection opens: libatspi then keeps talking to the application over the bus, which this
// thread's context alone dispatches. (This definition stands in for libdbus's, which it calls
// for everyone else.)
namespace {
thread_local bool refuseDirectConnections = false;
std::atomic<int> refusedDirectConnections{0};
} // namespace

extern "C" DBusConnection *dbus_connection_open_private(const char *address, DBusError *error)
{
    using Open = DBusConnection *(*)(const char *, DBusError *);
    static const auto libdbusOpen = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "dbus_connection_open_private"));
    if (refuseDirectConnections) {
        refusedDirectConnections.fetch_add(1, std::memory_order_relaxed);
        dbus_set_error_const(error, DBUS_ERROR_NOT_SUPPORTED, "the accessibility thread talks over the bus only");
        return nullptr;
    }
    if (!libdbusOpen) {
        dbus_set_error_const(error, DBUS_ERROR_FAILED, "libdbus is not loaded");
        return nullptr;
    }
    return libdbusOpen(address, error);
}

int AtspiAccessibility::refusedDirectConnections() { return ::refusedDirectConnections.load(std::memory_order_relaxed); }

// libatspi's public object layout carries the bus name and path that identify an element.
struct AtspiAccessibility::Thread {
    GMainContext *context = nullptr;
    GMainLoop *loop = nullptr;
    std::thread thread;
    std::thread::id id;
    // Whether libatspi found an accessibility bus (set on the thread before anything else runs).
    bool available = false;

    // Elements handed out, by identity; owned references. Only touched on the thread.
    QHash<QString, AtspiAccessible *> elements;
    QList<QString> order;
    // The last element that reported gaining the focus, and when it reported losing it since.
    AtspiAccessible *lastFocused = nullptr;
    std::optional<std::chrono::steady_clock::time_point> lastFocusLostAt;
    // The element of the focus hold; none without a hold, or when the hold found none.
    AtspiAccessible *held = nullptr;
    AtspiEventListener *focusListener = nullptr;

    void post(std::function<void()> job)
    {
        auto *heap = new std::function<void()>(std::move(job));
        g_main_context_invoke_full(
            context, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()> *>(data))();
                return G_SOURCE_REMOVE;
            },
            heap, [](gpointer data) { delete static_cast<std::function<void()> *>(data); });
    }
    [[nodiscard]] bool isCurrent() const { return std::this_thread::get_id() == id; }

    static QString key(AtspiAccessible *accessible)
    {
        const auto *object = reinterpret_cast<AtspiObject *>(accessible);
        if (!object->app || !object->app->bus_name || !object->path)
            return {};
        return QString::fromUtf8(object->app->bus_name) + QLatin1Char('|') + QString::fromUtf8(object->path);
    }
    AccessibilityElement remember(AtspiAccessible *accessible)
    {
        const QString identity = key(accessible);
        if (identity.isEmpty())
            return {};
        if (!elements.contains(identity)) {
            // A reading needs a handful; keep the most recent ones.
            if (order.size() >= 256) {
                const QString oldest = order.takeFirst();
                if (AtspiAccessible *old = elements.take(oldest))
                    g_object_unref(old);
            }
            elements.insert(identity, static_cast<AtspiAccessible *>(g_object_ref(accessible)));
            order.append(identity);
        }
        const auto *object = reinterpret_cast<AtspiObject *>(accessible);
        return {QString::fromUtf8(object->app->bus_name), QString::fromUtf8(object->path)};
    }
    AtspiAccessible *find(const AccessibilityElement &element) const
    {
        return elements.value(element.application + QLatin1Char('|') + element.path, nullptr);
    }

    static void replace(AtspiAccessible *&slot, AtspiAccessible *accessible)
    {
        if (accessible)
            g_object_ref(accessible);
        if (slot)
            g_object_unref(slot);
        slot = accessible;
    }
    // A focus event: the element that gained the focus becomes the last focused one (another one
    // ends the hold); a loss is stamped on the last focused element it concerns.
    void focusChanged(AtspiAccessible *source, bool gained)
    {
        const QString identity = key(source);
        if (gained) {
            if (held && key(held) != identity)
                replace(held, nullptr);
            replace(lastFocused, source);
            lastFocusLostAt.reset();
        } else if (lastFocused && key(lastFocused) == identity && !lastFocusLostAt) {
            lastFocusLostAt = std::chrono::steady_clock::now();
        }
    }
};

namespace {

using Clock = std::chrono::steady_clock;

// Time-outs are seconds; libatspi takes milliseconds.
int milliseconds(double seconds) { return std::max(1, int(seconds * 1000.0)); }

// A failed call that took its whole time-out did not answer in time.
AccessibilityError classify(GError *error, Clock::time_point started, double timeout)
{
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    const QByteArray message = error && error->message ? QByteArray(error->message) : QByteArray();
    if (elapsed >= timeout * 0.9 || message.contains("NoReply") || message.contains("Timeout") || message.contains("timed out"))
        return AccessibilityError::cannotComplete;
    if (message.contains("UnknownMethod") || message.contains("UnknownInterface") || message.contains("not supported"))
        return AccessibilityError::attributeUnsupported;
    return AccessibilityError::failure;
}

struct ErrorScope {
    GError *error = nullptr;
    ~ErrorScope()
    {
        if (error)
            g_error_free(error);
    }
    GError **out()
    {
        if (error)
            g_clear_error(&error);
        return &error;
    }
};

template<typename T>
struct Unref {
    T *object = nullptr;
    explicit Unref(T *o) : object(o) {}
    ~Unref()
    {
        if (object)
            g_object_unref(object);
    }
    Unref(const Unref &) = delete;
    explicit operator bool() const { return object != nullptr; }
    T *get() const { return object; }
};

QString takeString(gchar *text)
{
    QString result = QString::fromUtf8(text ? text : "");
    g_free(text);
    return result;
}

bool hasState(AtspiAccessible *accessible, AtspiStateType state)
{
    Unref<AtspiStateSet> states(atspi_accessible_get_state_set(accessible));
    return states && atspi_state_set_contains(states.get(), state);
}

bool isFocusedElement(AtspiAccessible *accessible) { return hasState(accessible, ATSPI_STATE_FOCUSED); }

std::optional<qint32> processOf(AtspiAccessible *accessible)
{
    ErrorScope error;
    const guint pid = atspi_accessible_get_process_id(accessible, error.out());
    if (error.error || pid == 0)
        return std::nullopt;
    return qint32(pid);
}

// The focused element inside `root`, depth first, looking at no more than `budget` elements.
AtspiAccessible *searchFocused(AtspiAccessible *root, int &budget, int depth = 0)
{
    if (--budget < 0 || depth > 48)
        return nullptr;
    if (isFocusedElement(root))
        return static_cast<AtspiAccessible *>(g_object_ref(root));
    ErrorScope error;
    const gint count = atspi_accessible_get_child_count(root, error.out());
    for (gint i = 0; i < count && budget > 0; ++i) {
        Unref<AtspiAccessible> child(atspi_accessible_get_child_at_index(root, i, error.out()));
        if (!child)
            continue;
        if (hasState(child.get(), ATSPI_STATE_SHOWING) || depth == 0) {
            if (AtspiAccessible *found = searchFocused(child.get(), budget, depth + 1))
                return found;
        }
    }
    return nullptr;
}

// The application on the bus whose process is `pid`, referenced.
AtspiAccessible *applicationOf(qint32 pid, GError **error)
{
    Unref<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop)
        return nullptr;
    const gint count = atspi_accessible_get_child_count(desktop.get(), error);
    for (gint i = 0; i < count; ++i) {
        ErrorScope childError;
        AtspiAccessible *app = atspi_accessible_get_child_at_index(desktop.get(), i, childError.out());
        if (!app)
            continue;
        if (processOf(app) == pid)
            return app;
        g_object_unref(app);
    }
    return nullptr;
}

bool isDocument(AtspiAccessible *accessible)
{
    ErrorScope error;
    const AtspiRole role = atspi_accessible_get_role(accessible, error.out());
    return role == ATSPI_ROLE_DOCUMENT_FRAME || role == ATSPI_ROLE_DOCUMENT_WEB || role == ATSPI_ROLE_DOCUMENT_TEXT
        || role == ATSPI_ROLE_DOCUMENT_EMAIL;
}

// libatspi aborts inside libdbus when it finds no accessibility bus, so look for one first: the
// address in the environment, or the session bus's org.a11y.Bus launcher.
bool accessibilityBusAvailable()
{
    if (!qEnvironmentVariableIsEmpty("AT_SPI_BUS_ADDRESS"))
        return true;
    GError *error = nullptr;
    GDBusConnection *session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!session) {
        g_clear_error(&error);
        return false;
    }
    GVariant *reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                                  nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    bool found = false;
    if (reply) {
        const gchar *address = nullptr;
        g_variant_get(reply, "(&s)", &address);
        found = address && *address;
        g_variant_unref(reply);
    }
    g_clear_error(&error);
    g_object_unref(session);
    return found;
}

AccessibilityResult ok(AccessibilityValue value) { return {AccessibilityError::success, std::move(value)}; }
AccessibilityResult failed(AccessibilityError error) { return {error, {}}; }

} // namespace

AtspiAccessibility::AtspiAccessibility(std::function<std::optional<qint32>()> frontmostProcess)
    : m_frontmostProcess(std::move(frontmostProcess))
    , m_thread(std::make_unique<Thread>())
{
    Thread *t = m_thread.get();
    t->context = g_main_context_new();
    t->loop = g_main_loop_new(t->context, FALSE);
    std::mutex started;
    std::condition_variable ready;
    bool isReady = false;
    t->thread = std::thread([t, &started, &ready, &isReady] {
        g_main_context_push_thread_default(t->context);
        int status = -1;
        if (accessibilityBusAvailable()) {
            status = atspi_init();
            // atspi_init() hands the accessibility bus to the default main context, which the GUI
            // thread's event loop runs. libatspi is not thread-safe: its bus, the filter that
            // queues the bus's events and the queue itself belong to this thread only.
            if (status == 0 || status == 1)
                atspi_set_main_context(t->context);
            // The accessibility bus is open (atspi_init() above): from here on, no other.
            refuseDirectConnections = true;
        }
        t->available = status == 0 || status == 1;
        if (t->available) {
            t->focusListener = atspi_event_listener_new(
                [](AtspiEvent *event, void *data) {
                    if (event->source)
                        static_cast<Thread *>(data)->focusChanged(event->source, event->detail1 == 1);
                    g_boxed_free(atspi_event_get_type(), event);
                },
                t, nullptr);
            atspi_event_listener_register(t->focusListener, "object:state-changed:focused", nullptr);
        }
        t->id = std::this_thread::get_id();
        {
            std::lock_guard lock(started);
            isReady = true;
        }
        ready.notify_all();
        g_main_loop_run(t->loop);
        if (t->focusListener) {
            atspi_event_listener_deregister(t->focusListener, "object:state-changed:focused", nullptr);
            g_object_unref(t->focusListener);
        }
        Thread::replace(t->lastFocused, nullptr);
        Thread::replace(t->held, nullptr);
        for (AtspiAccessible *element : std::as_const(t->elements))
            g_object_unref(element);
        t->elements.clear();
        g_main_context_pop_thread_default(t->context);
    });
    std::unique_lock lock(started);
    ready.wait(lock, [&] { return isReady; });
}

AtspiAccessibility::~AtspiAccessibility()
{
    Thread *t = m_thread.get();
    t->post([t] { g_main_loop_quit(t->loop); });
    t->thread.join();
    g_main_loop_unref(t->loop);
    g_main_context_unref(t->context);
}

void AtspiAccessibility::runOnQueue(std::function<void()> job)
{
    m_thread->post(std::move(job));
}

AccessibilityResult AtspiAccessibility::call(double timeout, std::function<AccessibilityResult(double)> job)
{
    Thread *t = m_thread.get();
    if (t->isCurrent()) {
        if (!t->available)
            return failed(AccessibilityError::apiDisabled);
        atspi_set_timeout(milliseconds(timeout), milliseconds(timeout));
        return job(timeout);
    }
    struct Pending {
        std::mutex lock;
        std::condition_variable done;
        std::optional<AccessibilityResult> result;
    };
    auto pending = std::make_shared<Pending>();
    t->post([t, pending, job = std::move(job), timeout] {
        AccessibilityResult result = failed(AccessibilityError::apiDisabled);
        if (t->available) {
            atspi_set_timeout(milliseconds(timeout), milliseconds(timeout));
            result = job(timeout);
        }
        {
            std::lock_guard lock(pending->lock);
            pending->result = std::move(result);
        }
        pending->done.notify_all();
    });
    // The call's own time-out, plus the hop: a thread busy with a stalled host counts as no answer.
    std::unique_lock lock(pending->lock);
    const auto bound = std::chrono::duration<double>(timeout + 0.2);
    if (!pending->done.wait_for(lock, bound, [&] { return pending->result.has_value(); }))
        return failed(AccessibilityError::cannotComplete);
    return std::move(*pending->result);
}

namespace {

// The focused element of the application of `pid` through its active window, searched within a
// bound; referenced. `appError` says why the application itself could not be looked up.
AtspiAccessible *searchActiveWindow(qint32 pid, ErrorScope &appError)
{
    Unref<AtspiAccessible> app(applicationOf(pid, appError.out()));
    if (!app)
        return nullptr;
    ErrorScope error;
    const gint count = atspi_accessible_get_child_count(app.get(), error.out());
    for (gint i = 0; i < count; ++i) {
        Unref<AtspiAccessible> window(atspi_accessible_get_child_at_index(app.get(), i, error.out()));
        if (!window || !hasState(window.get(), ATSPI_STATE_ACTIVE))
            continue;
        int budget = 400;
        if (AtspiAccessible *found = searchFocused(window.get(), budget))
            return found;
    }
    return nullptr;
}

} // namespace

AccessibilityResult AtspiAccessibility::focusedElement()
{
    Thread *t = m_thread.get();
    const std::optional<qint32> frontmost = m_frontmostProcess();
    if (!frontmost || *frontmost == qint32(getpid()))
        return failed(AccessibilityError::noValue);
    const qint32 pid = *frontmost;
    return call(m_timeout, [t, pid](double timeout) -> AccessibilityResult {
        const auto started = Clock::now();
        // The held element answers whatever the grab made its toolkit say about its focus.
        if (t->held && processOf(t->held) == pid)
            return ok(t->remember(t->held));
        if (t->lastFocused && processOf(t->lastFocused) == pid && isFocusedElement(t->lastFocused))
            return ok(t->remember(t->lastFocused));
        ErrorScope appError;
        if (AtspiAccessible *found = searchActiveWindow(pid, appError)) {
            Unref<AtspiAccessible> held(found);
            Thread::replace(t->lastFocused, found);
            t->lastFocusLostAt.reset();
            return ok(t->remember(found));
        }
        if (appError.error)
            return failed(classify(appError.error, started, timeout));
        if (std::chrono::duration<double>(Clock::now() - started).count() >= timeout)
            return failed(AccessibilityError::cannotComplete);
        return failed(AccessibilityError::noValue);
    });
}

void AtspiAccessibility::holdFocus(quint64 sinceNs)
{
    Thread *t = m_thread.get();
    const std::optional<qint32> frontmost = m_frontmostProcess();
    const double timeout = m_timeout;
    const Clock::time_point since{std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(sinceNs))};
    t->post([t, frontmost, timeout, since] {
        Thread::replace(t->held, nullptr);
        if (!t->available)
            return;
        if (!frontmost || *frontmost == qint32(getpid()))
            return;
        atspi_set_timeout(milliseconds(timeout), milliseconds(timeout));
        // The front application's element that reported the focus and has not lost it, or lost it
        // only after the keys began to go down (the grab's doing, reported before this job ran).
        if (t->lastFocused && (!t->lastFocusLostAt || *t->lastFocusLostAt >= since) && processOf(t->lastFocused) == frontmost) {
            Thread::replace(t->held, t->lastFocused);
            return;
        }
        // Nothing of the front application reported the focus (a field focused before this process
        // listened): its focused element, looked for now, while the keys hold no grab yet.
        ErrorScope appError;
        if (AtspiAccessible *found = searchActiveWindow(*frontmost, appError)) {
            Thread::replace(t->held, found);
            g_object_unref(found);
        }
    });
}

void AtspiAccessibility::releaseFocus()
{
    Thread *t = m_thread.get();
    t->post([t] { Thread::replace(t->held, nullptr); });
}

AccessibilityResult AtspiAccessibility::copyAttribute(const AccessibilityElement &element, const QString &name,
                                                      std::optional<double> timeout)
{
    Thread *t = m_thread.get();
    return call(timeout.value_or(m_timeout), [t, element, name](double limit) -> AccessibilityResult {
        AtspiAccessible *accessible = t->find(element);
        if (!accessible)
            return failed(AccessibilityError::failure);
        const auto started = Clock::now();
        ErrorScope error;
        if (name == QLatin1String("AXRole") || name == QLatin1String("AXSubrole")) {
            const AtspiRole role = atspi_accessible_get_role(accessible, error.out());
            if (error.error)
                return failed(classify(error.error, started, limit));
            gchar *roleName = atspi_role_get_name(role);
            const QString atspiRole = takeString(roleName);
            const AtspiRoleNames names = atspiRoleNames(atspiRole, hasState(accessible, ATSPI_STATE_EDITABLE));
            const QString &value = name == QLatin1String("AXRole") ? names.role : names.subrole;
            return value.isEmpty() ? failed(AccessibilityError::attributeUnsupported) : ok(value);
        }
        if (name == QLatin1String("AXFocused")) {
            // libatspi hides a failed state read (it answers no set, an empty one or the states it
            // last knew): a read that took the whole time-out did not answer.
            Unref<AtspiStateSet> states(atspi_accessible_get_state_set(accessible));
            if (classify(nullptr, started, limit) == AccessibilityError::cannotComplete)
                return failed(AccessibilityError::cannotComplete);
            if (!states || atspi_state_set_is_empty(states.get()))
                return failed(AccessibilityError::failure);
            return ok(bool(atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED)));
        }
        Unref<AtspiText> text(atspi_accessible_get_text_iface(accessible));
        if (!text)
            return failed(AccessibilityError::attributeUnsupported);
        if (name == QLatin1String("AXValue")) {
            QString value = takeString(atspi_text_get_text(text.get(), 0, -1, error.out()));
            return error.error ? failed(classify(error.error, started, limit)) : ok(value);
        }
        if (name == QLatin1String("AXNumberOfCharacters")) {
            const gint count = atspi_text_get_character_count(text.get(), error.out());
            return error.error ? failed(classify(error.error, started, limit)) : ok(qint64(count));
        }
        if (name == QLatin1String("AXSelectedTextRange") || name == QLatin1String("AXSelectedText")) {
            // Only an editable text, or one with a selection, has a selected range.
            const gint selections = atspi_text_get_n_selections(text.get(), error.out());
            if (error.error)
                return failed(classify(error.error, started, limit));
            AccessibilityRange range;
            if (selections > 0) {
                AtspiRange *selection = atspi_text_get_selection(text.get(), 0, error.out());
                if (!selection)
                    return failed(error.error ? classify(error.error, started, limit) : AccessibilityError::failure);
                range = {std::min(selection->start_offset, selection->end_offset),
                         std::abs(selection->end_offset - selection->start_offset)};
                g_free(selection);
            } else if (hasState(accessible, ATSPI_STATE_EDITABLE)) {
                const gint caret = atspi_text_get_caret_offset(text.get(), error.out());
                if (error.error)
                    return failed(classify(error.error, started, limit));
                range = {caret, 0};
            } else {
                return failed(AccessibilityError::attributeUnsupported);
            }
            if (name == QLatin1String("AXSelectedTextRange"))
                return ok(range);
            if (range.length == 0)
                return ok(QString());
            QString selected = takeString(atspi_text_get_text(text.get(), gint(range.location),
                                                              gint(range.location + range.length), error.out()));
            return error.error ? failed(classify(error.error, started, limit)) : ok(selected);
        }
        return failed(AccessibilityError::attributeUnsupported);
    });
}

AccessibilityResult AtspiAccessibility::copyParameterizedAttribute(const AccessibilityElement &element, const QString &name,
                                                                   const AccessibilityValue &parameter,
                                                                   std::optional<double> timeout)
{
    Thread *t = m_thread.get();
    return call(timeout.value_or(m_timeout), [t, element, name, parameter](double limit) -> AccessibilityResult {
        AtspiAccessible *accessible = t->find(element);
        if (!accessible)
            return failed(AccessibilityError::failure);
        const auto started = Clock::now();
        ErrorScope error;
        if (name == QLatin1String("AXStringForRange")) {
            const auto *range = std::get_if<AccessibilityRange>(&parameter);
            Unref<AtspiText> text(atspi_accessible_get_text_iface(accessible));
            if (!range || !text)
                return failed(AccessibilityError::attributeUnsupported);
            constexpr qint64 limit32 = std::numeric_limits<gint>::max();
            if (range->location < 0 || range->length < 0 || range->location + range->length > limit32)
                return failed(AccessibilityError::failure);
            QString value = takeString(atspi_text_get_text(text.get(), gint(range->location),
                                                           gint(range->location + range->length), error.out()));
            return error.error ? failed(classify(error.error, started, limit)) : ok(value);
        }
        if (name == QLatin1String("AXTextMarkerRangeForUIElement")) {
            // The whole text of the enclosing document stands for the text-marker range.
            AtspiAccessible *current = static_cast<AtspiAccessible *>(g_object_ref(accessible));
            for (int depth = 0; current && depth < 32; ++depth) {
                if (isDocument(current)) {
                    const AccessibilityElement document = t->remember(current);
                    g_object_unref(current);
                    return ok(document);
                }
                AtspiAccessible *parent = atspi_accessible_get_parent(current, error.out());
                g_object_unref(current);
                current = parent;
            }
            if (current)
                g_object_unref(current);
            return failed(AccessibilityError::attributeUnsupported);
        }
        if (name == QLatin1String("AXStringForTextMarkerRange")) {
            const auto *document = std::get_if<AccessibilityElement>(&parameter);
            AtspiAccessible *target = document ? t->find(*document) : nullptr;
            Unref<AtspiText> text(target ? atspi_accessible_get_text_iface(target) : nullptr);
            if (!text)
                return failed(AccessibilityError::attributeUnsupported);
            QString value = takeString(atspi_text_get_text(text.get(), 0, -1, error.out()));
            return error.error ? failed(classify(error.error, started, limit)) : ok(value);
        }
        return failed(AccessibilityError::attributeUnsupported);
    });
}

AccessibilityError AtspiAccessibility::setAttribute(const AccessibilityElement &element, const QString &name,
                                                    const AccessibilityValue &value, std::optional<double> timeout)
{
    Thread *t = m_thread.get();
    return call(timeout.value_or(m_timeout), [t, element, name, value](double limit) -> AccessibilityResult {
               AtspiAccessible *accessible = t->find(element);
               if (!accessible)
                   return failed(AccessibilityError::failure);
               const auto started = Clock::now();
               ErrorScope error;
               const auto result = [&](gboolean done) {
                   if (error.error)
                       return failed(classify(error.error, started, limit));
                   return done ? ok({}) : failed(AccessibilityError::failure);
               };
               if (name == QLatin1String("AXValue")) {
                   const auto *text = std::get_if<QString>(&value);
                   Unref<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(accessible));
                   if (!text || !editable)
                       return failed(AccessibilityError::attributeUnsupported);
                   return result(atspi_editable_text_set_text_contents(editable.get(), text->toUtf8().constData(), error.out()));
               }
               if (name == QLatin1String("AXFocused")) {
                   Unref<AtspiComponent> component(atspi_accessible_get_component_iface(accessible));
                   if (!component)
                       return failed(AccessibilityError::attributeUnsupported);
                   return result(atspi_component_grab_focus(component.get(), error.out()));
               }
               if (name == QLatin1String("AXSelectedTextRange")) {
                   const auto *range = std::get_if<AccessibilityRange>(&value);
                   Unref<AtspiText> text(atspi_accessible_get_text_iface(accessible));
                   if (!range || !text)
                       return failed(AccessibilityError::attributeUnsupported);
                   if (range->length <= 0)
                       return result(atspi_text_set_caret_offset(text.get(), gint(range->location), error.out()));
                   const gint start = gint(range->location);
                   const gint end = gint(range->location + range->length);
                   if (atspi_text_get_n_selections(text.get(), nullptr) > 0)
                       return result(atspi_text_set_selection(text.get(), 0, start, end, error.out()));
                   return result(atspi_text_add_selection(text.get(), start, end, error.out()));
               }
               return failed(AccessibilityError::attributeUnsupported);
           })
        .error;
}

std::optional<qint32> AtspiAccessibility::processIdentifier(const AccessibilityElement &element)
{
    Thread *t = m_thread.get();
    const AccessibilityResult result = call(m_timeout, [t, element](double) -> AccessibilityResult {
        AtspiAccessible *accessible = t->find(element);
        if (!accessible)
            return failed(AccessibilityError::failure);
        if (const std::optional<qint32> pid = processOf(accessible))
            return ok(qint64(*pid));
        return failed(AccessibilityError::failure);
    });
    if (const auto *pid = std::get_if<qint64>(&result.value))
        return qint32(*pid);
    return std::nullopt;
}

AccessibilityError AtspiAccessibility::requestHostAccessibility(qint32 pid, double timeout)
{
    return call(timeout, [pid](double limit) -> AccessibilityResult {
               const auto started = Clock::now();
               ErrorScope error;
               Unref<AtspiAccessible> app(applicationOf(pid, error.out()));
               if (!app) {
                   if (error.error)
                       return failed(classify(error.error, started, limit) == AccessibilityError::cannotComplete
                                         ? AccessibilityError::cannotComplete
                                         : AccessibilityError::apiDisabled);
                   return failed(AccessibilityError::attributeUnsupported);
               }
               // An application that registered but exposes no window has no tree to read.
               const gint children = atspi_accessible_get_child_count(app.get(), error.out());
               if (error.error)
                   return failed(classify(error.error, started, limit));
               return children > 0 ? ok({}) : failed(AccessibilityError::attributeUnsupported);
           })
        .error;
}
