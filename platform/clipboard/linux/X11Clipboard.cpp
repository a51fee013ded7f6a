/*
 * Implements a clipboard over one X11 selection with two separate connections. Owner runs a thread
 * that counts ownership changes, holds the contents we wrote and serves them to other
 * applications; public calls reach it as jobs queued through call(). Reader works on the calling
 * thread, one call at a time under its lock, and asks the present owner of the selection for data.
 * Because the connections are separate, reading our own contents works like reading anyone else's:
 * Reader asks, and Owner's thread answers.
 */
#include "platform/clipboard/linux/X11Clipboard.h"

#include "platform/system/linux/XcbDisplay.h"

#include <QHash>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

// Set by setShared() and setPrimarySelection(), not owned. While null, the X11 clipboards made on
// first use are answered.
std::atomic<Clipboard *> installedClipboard{nullptr};
std::atomic<Clipboard *> installedPrimarySelection{nullptr};

// Data above this goes out in INCR chunks of this size.
constexpr qsizetype kChunk = 256 * 1024;

// Owns a reply from xcb, which is allocated with malloc and so must be released with free. It is
// null when the request failed or the connection is lost.
template <typename T>
struct Reply {
    T *value = nullptr;
    explicit Reply(T *reply) : value(reply) {}
    ~Reply() { std::free(value); }
    Reply(const Reply &) = delete;
    Reply &operator=(const Reply &) = delete;
    T *operator->() const { return value; }
    explicit operator bool() const { return value != nullptr; }
};


// Makes a window that is never shown and serves only as an address for selections and properties.
// The property-change mask is essential: serverTime() and the chunked read in convert() wait for
// these events and would not get them without it.
xcb_window_t makeWindow(xcb_connection_t *x, xcb_window_t root)
{
    const xcb_window_t window = xcb_generate_id(x);
    const quint32 mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(x, XCB_COPY_FROM_PARENT, window, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_EVENT_MASK, &mask);
    return window;
}

// Strips the top bit, which marks events sent by another client. A SelectionNotify (31) sent that
// way arrives as 159 and must still compare equal to 31.
quint8 eventType(const xcb_generic_event_t *event) { return event->response_type & 0x7F; }

} // namespace

// ---- the owner: change count and serving our own contents, on its own thread

struct X11Clipboard::Owner {
    xcb_connection_t *x = nullptr;
    xcb_window_t window = XCB_NONE;
    xcb_atom_t clipboard = XCB_NONE, targets = XCB_NONE, timestamp = XCB_NONE, incr = XCB_NONE, stamp = XCB_NONE;
    quint8 xfixesFirstEvent = 0;
    int wake = -1;
    std::thread thread;
    // Guards `jobs` and `stopping`, the only things other threads hand to the loop. The selection
    // state below needs no lock because only the thread touches it.
    std::mutex lock;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    // Written by the thread alone, but atomic because callers read it directly when a job gives no
    // answer.
    std::atomic<qint64> count{0};
    std::mutex changedLock;
    std::function<void()> changed;

    // Thread-only state.
    ClipboardPairs owned;
    // One atom for each pair of `owned`, in the same order: serve() finds the atom's index here
    // and takes the bytes at that index there.
    std::vector<xcb_atom_t> ownedAtoms;
    // The server time at which we took the selection. It is also the answer to TIMESTAMP requests.
    xcb_timestamp_t ownedSince = XCB_CURRENT_TIME;
    bool owning = false;
    struct Transfer {
        xcb_window_t requestor;
        xcb_atom_t property;
        xcb_atom_t type;
        QByteArray data;
        qsizetype offset = 0;
    };
    // Chunked sends under way. Each holds its own QByteArray, so it can go on after the clipboard
    // has new contents or another owner.
    std::vector<Transfer> transfers;
    QHash<QString, xcb_atom_t> atoms;

    Owner(const QByteArray &displayName, const QByteArray &selection)
    {
        const XcbDisplay display = XcbDisplay::open(displayName);
        x = display.connection;
        const xcb_window_t root = display.root;
        if (!x)
            return;
        const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(x, &xcb_xfixes_id);
        // Without XFixes the changes cannot be counted. The thread is then never started, and a
        // thread that is not joinable is how the other methods recognise an unusable clipboard.
        if (!xfixes || !xfixes->present) {
            xcb_disconnect(x);
            x = nullptr;
            return;
        }
        xfixesFirstEvent = xfixes->first_event;
        // XFixes expects a client to announce its version before it makes other requests. The
        // answer itself is not needed.
        std::free(xcb_xfixes_query_version_reply(x, xcb_xfixes_query_version(x, 5, 0), nullptr));
        window = makeWindow(x, root);
        clipboard = xcbAtom(x, selection.constData());
        targets = xcbAtom(x, "TARGETS");
        timestamp = xcbAtom(x, "TIMESTAMP");
        incr = xcbAtom(x, "INCR");
        stamp = xcbAtom(x, "VELOR_CLIPBOARD_STAMP");
        // Reports a new owner as well as an owner that vanished, by its window being destroyed or
        // its connection closing, since both change what can be pasted.
        xcb_xfixes_select_selection_input(x, window, clipboard,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                              | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                              | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        xcb_flush(x);
        wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        // Started last: the loop uses the connection, the atoms and `wake` from its first pass on.
        thread = std::thread([this] { run(); });
    }

    ~Owner()
    {
        if (thread.joinable()) {
            {
                // The order matters: set the flag, wake the thread out of its poll, wait for it,
                // and only then close the descriptor and the connection it was using.
                std::lock_guard guard(lock);
                stopping = true;
            }
            const quint64 one = 1;
            (void)::write(wake, &one, sizeof one);
            thread.join();
        }
        if (wake >= 0)
            ::close(wake);
        if (x)
            xcb_disconnect(x);
    }

    // Runs `job` on the owner's thread and waits for its answer.
    template <typename T>
    std::optional<T> call(std::function<T()> job)
    {
        if (!thread.joinable())
            return std::nullopt;
        // Shared with the job, because the caller may give up waiting. A job that runs later then
        // still has a valid promise to fill.
        auto promise = std::make_shared<std::promise<T>>();
        std::future<T> answer = promise->get_future();
        {
            std::lock_guard guard(lock);
            // The job only joins the queue here; the write to `wake` below gets the thread out of
            // its poll to run it.
            jobs.push_back([promise, job = std::move(job)] { promise->set_value(job()); });
        }
        const quint64 one = 1;
        (void)::write(wake, &one, sizeof one);
        // Our own thread answers at once unless the X server has stopped answering.
        if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
            return std::nullopt;
        return answer.get();
    }

    void run()
    {
        const int fd = xcb_get_file_descriptor(x);
        for (;;) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(x)) {
                handle(event);
                std::free(event);
            }
            std::deque<std::function<void()>> pending;
            {
                std::lock_guard guard(lock);
                if (stopping)
                    return;
                // Takes the whole queue at once so that the jobs run without the lock, and other
                // threads can queue more in the meantime.
                pending.swap(jobs);
            }
            for (auto &job : pending)
                job();
            // Waiting for a reply inside a job can move events from the socket into xcb's own
            // queue. The poll below would not notice those, so the queue is looked at again before
            // sleeping.
            if (!pending.empty())
                continue;
            if (xcb_connection_has_error(x)) {
                // Without a server nothing more happens; answer the jobs still to come.
                pollfd wait{wake, POLLIN, 0};
                ::poll(&wait, 1, 100);
            } else {
                // No time limit is needed: a job queued after the swap above has already raised
                // the counter of `wake`, so this returns at once.
                pollfd waits[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
                ::poll(waits, 2, -1);
            }
            // Resets the counter, or the next poll would return straight away. The descriptor does
            // not block, so this is harmless when it was the X connection that woke the thread.
            quint64 drained = 0;
            (void)::read(wake, &drained, sizeof drained);
        }
    }

    // A round trip: every event the server sent before it has been handled afterwards.
    void sync()
    {
        // The input focus is of no interest; it is a cheap request that has a reply. Events sent
        // before the reply are in xcb's queue by the time it is read, so the loop need not read
        // from the socket.
        std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
        while (xcb_generic_event_t *event = xcb_poll_for_queued_event(x)) {
            handle(event);
            std::free(event);
        }
    }

    xcb_atom_t atom(const QString &name)
    {
        // Each name costs a round trip to the server only the first time.
        auto found = atoms.constFind(name);
        if (found != atoms.constEnd())
            return *found;
        const xcb_atom_t value = xcbAtom(x, name.toUtf8().constData());
        atoms.insert(name, value);
        return value;
    }

    // A server time stamp, from a property change on our window.
    xcb_timestamp_t serverTime()
    {
        // Appending zero bytes leaves the property as it is but still makes the server send a
        // PropertyNotify, which carries its current time.
        xcb_change_property(x, XCB_PROP_MODE_APPEND, window, stamp, XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(x);
        while (xcb_generic_event_t *event = xcb_wait_for_event(x)) {
            if (eventType(event) == XCB_PROPERTY_NOTIFY) {
                const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
                if (notify->window == window && notify->atom == stamp) {
                    const xcb_timestamp_t time = notify->time;
                    std::free(event);
                    return time;
                }
            }
            // Other events that come first are handled here and not dropped: they may be changes
            // to count or requests from other applications waiting for an answer.
            handle(event);
            std::free(event);
        }
        return XCB_CURRENT_TIME;
    }

    qint64 write(const ClipboardPairs &pairs)
    {
        // X selections are ordered by server time, so ownership is taken with a real time stamp.
        // It lets the server ignore a claim older than the current one, and serve() turn down
        // requests from before the write.
        const xcb_timestamp_t time = serverTime();
        owned = pairs;
        ownedAtoms.clear();
        for (const auto &[type, bytes] : pairs)
            ownedAtoms.push_back(atom(type));
        ownedSince = time;
        owning = !pairs.isEmpty();
        // With no pairs the selection is given up, which leaves it without an owner. The contents
        // are already in place, so a request that arrives during sync() is served from the new
        // ones.
        xcb_set_selection_owner(x, owning ? window : XCB_NONE, clipboard, time);
        // Brings in the notification of our own change, so the count returned already includes
        // this write.
        sync();
        return count.load();
    }

    void handle(const xcb_generic_event_t *event)
    {
        const quint8 type = eventType(event);
        // The server assigns extension event numbers at run time, so this cannot be a case of the
        // switch.
        if (type == quint8(xfixesFirstEvent + XCB_XFIXES_SELECTION_NOTIFY)) {
            // Raised before the callback, so that whoever it wakes finds the new count.
            ++count;
            std::lock_guard guard(changedLock);
            if (changed)
                changed();
            return;
        }
        switch (type) {
        case XCB_SELECTION_CLEAR: {
            const auto *clear = reinterpret_cast<const xcb_selection_clear_event_t *>(event);
            // Another client has taken the selection, so the contents are dropped. Transfers
            // already begun keep their own data and run to their end.
            if (clear->owner == window && clear->selection == clipboard) {
                owning = false;
                owned.clear();
                ownedAtoms.clear();
            }
            break;
        }
        case XCB_SELECTION_REQUEST:
            serve(reinterpret_cast<const xcb_selection_request_event_t *>(event));
            break;
        case XCB_PROPERTY_NOTIFY: {
            const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            // The requestor deletes the property once it has read a chunk, which is its signal for
            // the next one.
            if (notify->state == XCB_PROPERTY_DELETE)
                continueTransfer(notify->window, notify->atom);
            break;
        }
        // Errors from requests without a reply arrive here too, with type 0. A requestor whose
        // window has gone away thus leaves the loop running.
        default:
            break;
        }
    }

    void serve(const xcb_selection_request_event_t *request)
    {
        // Older clients may leave the property out; the ICCCM convention is then to use the
        // target's atom as the property.
        const xcb_atom_t property = request->property == XCB_NONE ? request->target : request->property;
        bool served = false;
        // A request dated before we took the selection was meant for the previous owner.
        const bool current = request->time == XCB_CURRENT_TIME || request->time >= ownedSince;
        if (owning && request->selection == clipboard && current) {
            if (request->target == targets) {
                // The two targets answered from our own state come first, then the types in the
                // order they were written. Readers, our own included, see TARGETS and TIMESTAMP as
                // types too.
                std::vector<xcb_atom_t> list{targets, timestamp};
                list.insert(list.end(), ownedAtoms.begin(), ownedAtoms.end());
                xcb_change_property(x, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM, 32, quint32(list.size()),
                                    list.data());
                served = true;
            } else if (request->target == timestamp) {
                xcb_change_property(x, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_INTEGER, 32, 1, &ownedSince);
                served = true;
            } else {
                for (size_t i = 0; i < ownedAtoms.size() && !served; ++i) {
                    if (ownedAtoms[i] != request->target)
                        continue;
                    const QByteArray &data = owned.at(qsizetype(i)).second;
                    // Data of exactly 262144 bytes still goes out in one piece; one byte more
                    // starts a chunked transfer.
                    if (data.size() > kChunk) {
                        // INCR: the size announced, then chunks each time the requestor deletes the
                        // property.
                        const quint32 size = quint32(data.size());
                        // Needed to hear of deletions on a window that is not ours. An event mask
                        // is kept per client, so the requestor's own selection of events is not
                        // changed.
                        const quint32 mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                        xcb_change_window_attributes(x, request->requestor, XCB_CW_EVENT_MASK, &mask);
                        xcb_change_property(x, XCB_PROP_MODE_REPLACE, request->requestor, property, incr, 32, 1, &size);
                        transfers.push_back({request->requestor, property, request->target, data, 0});
                    } else {
                        xcb_change_property(x, XCB_PROP_MODE_REPLACE, request->requestor, property, request->target, 8,
                                            quint32(data.size()), data.constData());
                    }
                    served = true;
                }
            }
        }
        // Each request is answered, also when it is refused: the property is then none, and the
        // requestor need not wait until its time-out.
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request->time;
        notify.requestor = request->requestor;
        notify.selection = request->selection;
        notify.target = request->target;
        notify.property = served ? property : XCB_NONE;
        xcb_send_event(x, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&notify));
        xcb_flush(x);
    }

    void continueTransfer(xcb_window_t requestor, xcb_atom_t property)
    {
        for (auto it = transfers.begin(); it != transfers.end(); ++it) {
            if (it->requestor != requestor || it->property != property)
                continue;
            // For 600000 bytes the chunks are 262144, 262144 and 75712, followed by one of 0 bytes
            // when the requestor deletes the last of them.
            const qsizetype size = std::min(kChunk, it->data.size() - it->offset);
            xcb_change_property(x, XCB_PROP_MODE_REPLACE, requestor, property, it->type, 8, quint32(size),
                                it->data.constData() + it->offset);
            it->offset += size;
            // The zero-length chunk ends the transfer.
            if (size == 0)
                transfers.erase(it);
            // Returning at once matters after the erase, which has made the iterator invalid.
            xcb_flush(x);
            return;
        }
    }
};

// ---- the reader: conversions made by the calling thread

struct X11Clipboard::Reader {
    xcb_connection_t *x = nullptr;
    xcb_window_t window = XCB_NONE;
    xcb_atom_t clipboard = XCB_NONE, targets = XCB_NONE, incr = XCB_NONE, property = XCB_NONE;
    // Held by the public methods for a whole read. All reads use the same window and property, so
    // two at once would take each other's answers.
    std::mutex lock;
    QHash<QString, xcb_atom_t> atoms;

    Reader(const QByteArray &displayName, const QByteArray &selection)
    {
        const XcbDisplay display = XcbDisplay::open(displayName);
        x = display.connection;
        const xcb_window_t root = display.root;
        if (!x)
            return;
        window = makeWindow(x, root);
        clipboard = xcbAtom(x, selection.constData());
        targets = xcbAtom(x, "TARGETS");
        incr = xcbAtom(x, "INCR");
        property = xcbAtom(x, "VELOR_CLIPBOARD_READ");
        xcb_flush(x);
    }
    ~Reader()
    {
        if (x)
            xcb_disconnect(x);
    }

    xcb_atom_t atom(const QString &name)
    {
        auto found = atoms.constFind(name);
        if (found != atoms.constEnd())
            return *found;
        const xcb_atom_t value = xcbAtom(x, name.toUtf8().constData());
        atoms.insert(name, value);
        return value;
    }

    // The next event `wanted` accepts, or nullptr at the deadline.
    xcb_generic_event_t *waitFor(const std::function<bool(const xcb_generic_event_t *)> &wanted, SteadyTime deadline)
    {
        const int fd = xcb_get_file_descriptor(x);
        for (;;) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(x)) {
                // The accepted event goes to the caller, who must free it. Events that are not
                // wanted are freed and lost, so `wanted` has to describe exactly what the caller
                // waits for.
                if (wanted(event))
                    return event;
                std::free(event);
            }
            if (xcb_connection_has_error(x))
                return nullptr;
            // Rounded down to whole milliseconds, so less than one left counts as the deadline
            // reached.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return nullptr;
            pollfd wait{fd, POLLIN, 0};
            ::poll(&wait, 1, int(std::min<qint64>(left.count(), 1000)));
        }
    }

    // The property's type and size without reading it.
    std::pair<xcb_atom_t, quint32> peek()
    {
        // Asking for a length of 0 returns no data, but reports the full size as the bytes
        // remaining. The size limit can thus be checked before anything is transferred.
        Reply reply(xcb_get_property_reply(x, xcb_get_property(x, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
        if (!reply)
            return {XCB_NONE, 0};
        return {reply->type, reply->bytes_after};
    }

    QByteArray take(quint32 size)
    {
        // Reads and deletes the property in one request. The length is counted in units of 4 bytes
        // and rounded up, so 5 bytes ask for 2 units. In a chunked transfer the deletion also asks
        // for the next chunk.
        Reply reply(xcb_get_property_reply(x, xcb_get_property(x, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, (size + 3) / 4),
                                           nullptr));
        if (!reply)
            return {};
        const int bytes = xcb_get_property_value_length(reply.value);
        return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.value)), bytes);
    }

    ClipboardRead convert(xcb_atom_t target, SteadyTime deadline, qint64 maxBytes, xcb_atom_t *type = nullptr)
    {
        // Starts as `missing`, which is what the early returns below answer when there is no owner
        // or the owner refuses the type.
        ClipboardRead result;
        // Answers of conversions given up earlier.
        while (xcb_generic_event_t *stale = xcb_poll_for_event(x))
            std::free(stale);
        {
            Reply owner(xcb_get_selection_owner_reply(x, xcb_get_selection_owner(x, clipboard), nullptr));
            if (!owner || owner->owner == XCB_NONE)
                return result;
        }
        // Clears what an abandoned read may have left, so that it cannot be taken for the new
        // answer.
        xcb_delete_property(x, window, property);
        xcb_convert_selection(x, window, clipboard, target, property, XCB_CURRENT_TIME);
        xcb_flush(x);
        xcb_generic_event_t *event = waitFor(
            [this, target](const xcb_generic_event_t *e) {
                if (eventType(e) != XCB_SELECTION_NOTIFY)
                    return false;
                const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(e);
                // The target is compared too: a late answer to an earlier read that timed out, for
                // another type, is passed over.
                return notify->requestor == window && notify->target == target;
            },
            deadline);
        if (!event) {
            result.status = ClipboardRead::Status::timedOut;
            return result;
        }
        // The owner answers with no property when it cannot provide the type.
        const bool refused = reinterpret_cast<xcb_selection_notify_event_t *>(event)->property == XCB_NONE;
        std::free(event);
        if (refused)
            return result;

        const auto [propertyType, size] = peek();
        if (type)
            *type = propertyType;
        if (propertyType != incr) {
            // Exactly `maxBytes` is accepted. Anything larger is deleted unread, so it does not
            // stay on the server.
            if (qint64(size) > maxBytes) {
                xcb_delete_property(x, window, property);
                xcb_flush(x);
                result.status = ClipboardRead::Status::tooLarge;
                return result;
            }
            result.data = take(size);
            result.status = ClipboardRead::Status::ok;
            return result;
        }

        // INCR: deleting the property asks for the next chunk; an empty chunk ends it.
        const QByteArray announced = take(size);
        // The announced size is only a lower bound, so it can rule a transfer out early but does
        // not replace the check on the running total below.
        if (announced.size() >= 4 && qint64(*reinterpret_cast<const quint32 *>(announced.constData())) > maxBytes) {
            result.status = ClipboardRead::Status::tooLarge;
            return result;
        }
        xcb_flush(x);
        for (;;) {
            // The deadline is the one set for the whole read, not a fresh one for each chunk, so
            // an owner that sends slowly cannot stretch it.
            xcb_generic_event_t *chunk = waitFor(
                [this](const xcb_generic_event_t *e) {
                    if (eventType(e) != XCB_PROPERTY_NOTIFY)
                        return false;
                    const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(e);
                    // Our own deletions raise events on the same property. Only a new value means
                    // that a chunk has arrived.
                    return notify->window == window && notify->atom == property && notify->state == XCB_PROPERTY_NEW_VALUE;
                },
                deadline);
            if (!chunk) {
                result.data.clear();
                result.status = ClipboardRead::Status::timedOut;
                return result;
            }
            std::free(chunk);
            const auto [chunkType, chunkSize] = peek();
            if (type && chunkType != XCB_NONE)
                *type = chunkType;
            const QByteArray part = take(chunkSize);
            xcb_flush(x);
            if (part.isEmpty()) {
                result.status = ClipboardRead::Status::ok;
                return result;
            }
            result.data += part;
            // Checked after each chunk, so at most one chunk beyond the limit is ever held. What
            // was gathered is dropped, and the caller gets no partial data.
            if (result.data.size() > maxBytes) {
                result.data.clear();
                result.status = ClipboardRead::Status::tooLarge;
                return result;
            }
        }
    }

    std::optional<QStringList> types(SteadyTime deadline)
    {
        // The list itself is limited to 1 MiB, which is room for 262144 atoms of 4 bytes.
        const ClipboardRead read = convert(targets, deadline, 1 << 20);
        if (read.status == ClipboardRead::Status::timedOut)
            return std::nullopt;
        QStringList names;
        // No owner or a refusal gives an empty list. Only an owner that did not answer in time
        // gives none.
        if (!read.ok())
            return names;
        const auto *list = reinterpret_cast<const xcb_atom_t *>(read.data.constData());
        const qsizetype count = read.data.size() / qsizetype(sizeof(xcb_atom_t));
        // The requests are all sent before the first reply is read, so many names take about as
        // long as one.
        std::vector<xcb_get_atom_name_cookie_t> cookies;
        cookies.reserve(size_t(count));
        for (qsizetype i = 0; i < count; ++i)
            cookies.push_back(xcb_get_atom_name(x, list[i]));
        for (qsizetype i = 0; i < count; ++i) {
            Reply name(xcb_get_atom_name_reply(x, cookies[size_t(i)], nullptr));
            if (!name)
                continue;
            const QString text = QString::fromUtf8(xcb_get_atom_name_name(name.value), xcb_get_atom_name_name_length(name.value));
            if (!names.contains(text))
                names << text;
            // Remembered for data(), which can then ask for a type listed here without looking its
            // atom up again.
            atoms.insert(text, list[i]);
        }
        return names;
    }
};

// ----

X11Clipboard::X11Clipboard(const QByteArray &displayName, const QByteArray &selection)
    : m_owner(std::make_unique<Owner>(displayName, selection))
    , m_reader(std::make_unique<Reader>(displayName, selection))
{
}

// Defined here because Owner and Reader are complete types only in this file, and deleting them
// needs their definitions.
X11Clipboard::~X11Clipboard() = default;

// The thread runs only if Owner got its connection and XFixes; Reader has a connection of its own
// that can fail separately.
bool X11Clipboard::isAvailable() const { return m_owner->thread.joinable() && m_reader->x; }

qint64 X11Clipboard::changeCount()
{
    Owner *owner = m_owner.get();
    return owner->call<qint64>([owner] {
                    // Handles the events the server has already sent before the count is read. If
                    // the thread gives no answer, the last known count is returned.
                    owner->sync();
                    return owner->count.load();
                })
        .value_or(owner->count.load());
}

bool X11Clipboard::notifyChanges(std::function<void()> changed)
{
    // The thread runs the callback under this same lock. Once this returns, the former callback is
    // not running and will not run again; calling this from inside the callback would deadlock.
    std::lock_guard guard(m_owner->changedLock);
    m_owner->changed = std::move(changed);
    return m_owner->thread.joinable();
}

std::optional<QStringList> X11Clipboard::types(double timeout)
{
    // An empty list, not none: without a clipboard nothing is offered, whereas none means an owner
    // that failed to answer.
    if (!isAvailable())
        return QStringList();
    std::lock_guard guard(m_reader->lock);
    // The time-out is in seconds, so 0.5 becomes 500000 microseconds. It starts once the lock is
    // held; waiting for another thread's read is not counted.
    return m_reader->types(std::chrono::steady_clock::now() + std::chrono::microseconds(qint64(timeout * 1e6)));
}

ClipboardRead X11Clipboard::data(const QString &type, double timeout, qint64 maxBytes)
{
    if (!isAvailable())
        return {};
    std::lock_guard guard(m_reader->lock);
    const xcb_atom_t target = m_reader->atom(type);
    if (target == XCB_NONE)
        return {};
    return m_reader->convert(target, std::chrono::steady_clock::now() + std::chrono::microseconds(qint64(timeout * 1e6)), maxBytes);
}

qint64 X11Clipboard::write(const ClipboardPairs &pairs)
{
    Owner *owner = m_owner.get();
    // The pairs are copied into the job, which may still run after the caller has given up. The
    // count returned in that case may not include this write.
    return owner->call<qint64>([owner, pairs] { return owner->write(pairs); }).value_or(owner->count.load());
}

Clipboard &Clipboard::shared()
{
    if (Clipboard *clipboard = installedClipboard.load())
        return *clipboard;
    // Made by the first call that finds nothing installed, so a process that installs its own
    // clipboard beforehand opens no X connection here.
    static X11Clipboard x11;
    return x11;
}

void Clipboard::setShared(Clipboard *clipboard) { installedClipboard.store(clipboard); }

Clipboard &Clipboard::primarySelection()
{
    if (Clipboard *selection = installedPrimarySelection.load())
        return *selection;
    // Has an Owner and a Reader of its own, so its count and contents are independent of the other
    // clipboard's.
    static X11Clipboard x11({}, QByteArrayLiteral("PRIMARY"));
    return x11;
}

void Clipboard::setPrimarySelection(Clipboard *selection) { installedPrimarySelection.store(selection); }
