/*
 * Answers accessibility queries from an in-memory table of nodes, keyed by element path, which
 * tests fill and change. Attribute calls and the focus query first go through enter, which counts
 * them, can stall them or time them out, and runs the test's callback; only then do they read the
 * table under m_lock. The lock is not held during that callback, so it may change nodes or focus.
 * processIdentifier and requestHostAccessibility bypass enter and so are neither counted nor
 * delayed.
 */
#include "fakes/FakeAccessibility.h"

#include <QList>

namespace {

const QString kApplication = QStringLiteral("fake");

// Positions count code points, not UTF-16 units, so an emoji is one character. Both ends are
// clamped: in "abc", location 2 with length 5 gives "c", and location -1 with length 2 gives "a".
QString slice(const QString &text, qint64 location, qint64 length)
{
    const QList<uint> points = text.toUcs4();
    const qint64 start = std::clamp<qint64>(location, 0, points.size());
    const qint64 end = std::clamp<qint64>(location + length, start, points.size());
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData()) + start, end - start);
}

} // namespace

FakeAccessibility::FakeAccessibility() = default;

FakeAccessibility::~FakeAccessibility()
{
    // Stalled calls are woken first, otherwise the barrier would wait for their stall limit. The
    // barrier then lets queued jobs finish before the members they use are destroyed.
    release();
    m_queue.barrier();
}

AccessibilityElement FakeAccessibility::add(const Node &node)
{
    std::lock_guard lock(m_lock);
    AccessibilityElement element{kApplication, QStringLiteral("/element/%1").arg(m_nextId++)};
    m_nodes[element.path] = node;
    return element;
}

void FakeAccessibility::setFocused(const std::optional<AccessibilityElement> &element)
{
    std::lock_guard lock(m_lock);
    m_focused = element;
    // Moving the focus to another element ends a hold. Clearing the focus, or setting the held
    // element again, keeps it.
    if (element && m_held && !(*element == *m_held))
        m_held.reset();
}

void FakeAccessibility::holdFocus(quint64 sinceNs)
{
    std::lock_guard lock(m_lock);
    // Freezes the present focus as the answer to later focus queries. With nothing focused there
    // is nothing to hold, yet the time is still recorded.
    m_held = m_focused;
    m_holdSince = sinceNs;
}

void FakeAccessibility::releaseFocus()
{
    std::lock_guard lock(m_lock);
    m_held.reset();
}

std::optional<AccessibilityElement> FakeAccessibility::heldFocus() const
{
    std::lock_guard lock(m_lock);
    return m_held;
}

std::optional<quint64> FakeAccessibility::holdSince() const
{
    std::lock_guard lock(m_lock);
    return m_holdSince;
}

void FakeAccessibility::update(const AccessibilityElement &element, const std::function<void(Node &)> &change)
{
    std::lock_guard lock(m_lock);
    // An unknown path throws here, whereas the queries answer it with failure. The change runs
    // under the lock, so it should not call back into this object.
    change(m_nodes.at(element.path));
}

FakeAccessibility::Node FakeAccessibility::node(const AccessibilityElement &element) const
{
    std::lock_guard lock(m_lock);
    return m_nodes.at(element.path);
}

void FakeAccessibility::timeOutAfter(qint64 calls)
{
    std::lock_guard lock(m_lock);
    // The limit is compared with all calls counted so far, not with those from now on. After two
    // calls, a limit of 3 lets one more through and fails the rest.
    m_timeOutAfter = calls;
}

void FakeAccessibility::setOnCall(std::function<void(const QString &)> onCall)
{
    std::lock_guard lock(m_lock);
    m_onCall = std::move(onCall);
}

void FakeAccessibility::stall(std::chrono::milliseconds upTo)
{
    std::lock_guard lock(m_lock);
    m_stalled = true;
    m_stallLimit = upTo;
}

void FakeAccessibility::release()
{
    {
        // The flag changes under the lock so that a waiting call cannot miss it between its test
        // and its sleep.
        std::lock_guard lock(m_lock);
        m_stalled = false;
    }
    m_released.notify_all();
}

std::optional<AccessibilityError> FakeAccessibility::enter(const QString &name)
{
    // Taken before any stall, so a call that gives up waiting has still been counted.
    const qint64 count = ++m_calls;
    std::function<void(const QString &)> onCall;
    {
        std::unique_lock lock(m_lock);
        if (m_stalled) {
            // Waiting gives up the lock, so tests can still change the table or call release. If
            // the limit passes first, the call reports cannotComplete and the callback is not run.
            const bool released = m_released.wait_for(lock, m_stallLimit, [this] { return !m_stalled; });
            if (!released)
                return AccessibilityError::cannotComplete;
        }
        // Copied under the lock and called after it is dropped, so the callback can use the
        // setters without a deadlock.
        onCall = m_onCall;
    }
    // The call takes its time first, then answers.
    if (onCall)
        onCall(name);
    // The limit is read after the callback, so a callback that sets it can make this very call
    // time out.
    std::lock_guard lock(m_lock);
    if (m_timeOutAfter && count > *m_timeOutAfter)
        return AccessibilityError::cannotComplete;
    return std::nullopt;
}

AccessibilityResult FakeAccessibility::focusedElement()
{
    if (const auto error = enter(QStringLiteral("AXFocusedUIElement")))
        return {*error, {}};
    std::lock_guard lock(m_lock);
    // A hold wins over m_focused, even when setAttribute has moved the real focus in the meantime.
    if (m_held)
        return {AccessibilityError::success, *m_held};
    if (!m_focused)
        return {AccessibilityError::noValue, {}};
    return {AccessibilityError::success, *m_focused};
}

AccessibilityResult FakeAccessibility::copyAttribute(const AccessibilityElement &element, const QString &name,
                                                     std::optional<double>)
{
    if (const auto error = enter(name))
        return {*error, {}};
    std::lock_guard lock(m_lock);
    const auto found = m_nodes.find(element.path);
    if (found == m_nodes.end())
        return {AccessibilityError::failure, {}};
    const Node &node = found->second;
    // A listed error outranks everything the node could answer, its role and text included.
    if (const auto failing = node.failing.find(name); failing != node.failing.end())
        return {failing->second, {}};
    const auto unsupported = AccessibilityResult{AccessibilityError::attributeUnsupported, {}};
    if (name == QLatin1String("AXRole"))
        return node.role.isEmpty() ? unsupported : AccessibilityResult{AccessibilityError::success, node.role};
    if (name == QLatin1String("AXSubrole"))
        return node.subrole.isEmpty() ? unsupported : AccessibilityResult{AccessibilityError::success, node.subrole};
    // Needs both the fake's focus and the node's own flag, so a test can have a focused element
    // that denies being focused.
    if (name == QLatin1String("AXFocused"))
        return {AccessibilityError::success, m_focused == element && node.focused};
    if (!node.hasText)
        return unsupported;
    if (name == QLatin1String("AXValue"))
        return {AccessibilityError::success, node.text};
    // Counts code points to agree with the ranges that slice uses.
    if (name == QLatin1String("AXNumberOfCharacters"))
        return node.offersCharacterCount ? AccessibilityResult{AccessibilityError::success, qint64(node.text.toUcs4().size())}
                                         : unsupported;
    if (name == QLatin1String("AXSelectedTextRange"))
        return node.selection ? AccessibilityResult{AccessibilityError::success, *node.selection} : unsupported;
    if (name == QLatin1String("AXSelectedText")) {
        if (!node.selection)
            return unsupported;
        return {AccessibilityError::success, slice(node.text, node.selection->location, node.selection->length)};
    }
    return unsupported;
}

AccessibilityResult FakeAccessibility::copyParameterizedAttribute(const AccessibilityElement &element, const QString &name,
                                                                  const AccessibilityValue &parameter, std::optional<double>)
{
    if (const auto error = enter(name))
        return {*error, {}};
    std::lock_guard lock(m_lock);
    const auto found = m_nodes.find(element.path);
    if (found == m_nodes.end())
        return {AccessibilityError::failure, {}};
    const Node &node = found->second;
    if (const auto failing = node.failing.find(name); failing != node.failing.end())
        return {failing->second, {}};
    if (!node.hasText)
        return {AccessibilityError::attributeUnsupported, {}};
    if (name == QLatin1String("AXStringForRange")) {
        const auto *range = std::get_if<AccessibilityRange>(&parameter);
        if (!range)
            return {AccessibilityError::failure, {}};
        // The node's own function replaces the stored text completely; an empty result becomes a
        // failure. It runs under the lock.
        if (node.stringForRange) {
            if (auto text = node.stringForRange(range->location, range->length))
                return {AccessibilityError::success, *text};
            return {AccessibilityError::failure, {}};
        }
        // For five characters, location 3 with length 4 reaches 7. That fails when the flag is
        // set; otherwise the last two characters are returned.
        if (node.failsPastEnd && range->location + range->length > node.text.toUcs4().size())
            return {AccessibilityError::failure, {}};
        return {AccessibilityError::success, slice(node.text, range->location, range->length)};
    }
    // The element itself serves as the marker range. The next query ignores its parameter and
    // returns the whole text.
    if (name == QLatin1String("AXTextMarkerRangeForUIElement"))
        return {AccessibilityError::success, element};
    if (name == QLatin1String("AXStringForTextMarkerRange"))
        return {AccessibilityError::success, node.text};
    return {AccessibilityError::attributeUnsupported, {}};
}

AccessibilityError FakeAccessibility::setAttribute(const AccessibilityElement &element, const QString &name,
                                                   const AccessibilityValue &value, std::optional<double>)
{
    if (const auto error = enter(name))
        return *error;
    std::lock_guard lock(m_lock);
    const auto found = m_nodes.find(element.path);
    if (found == m_nodes.end())
        return AccessibilityError::failure;
    Node &node = found->second;
    // One flag covers all attributes, focus included. The failing list is not consulted for
    // writes.
    if (!node.settable)
        return AccessibilityError::attributeUnsupported;
    if (name == QLatin1String("AXValue")) {
        const auto *text = std::get_if<QString>(&value);
        if (!text || !node.hasText)
            return AccessibilityError::attributeUnsupported;
        node.text = *text;
        // Replacing the text puts an empty selection, the caret, behind the last code point.
        node.selection = AccessibilityRange{qint64(text->toUcs4().size()), 0};
        return AccessibilityError::success;
    }
    if (name == QLatin1String("AXFocused")) {
        // Leaves the node's focused flag and any hold as they are, so AXFocused can still read
        // false afterwards.
        m_focused = element;
        return AccessibilityError::success;
    }
    if (name == QLatin1String("AXSelectedTextRange")) {
        const auto *range = std::get_if<AccessibilityRange>(&value);
        if (!range)
            return AccessibilityError::failure;
        // Stored unchecked; slice clamps it when the selected text is read.
        node.selection = *range;
        return AccessibilityError::success;
    }
    return AccessibilityError::attributeUnsupported;
}

std::optional<qint32> FakeAccessibility::processIdentifier(const AccessibilityElement &element)
{
    std::lock_guard lock(m_lock);
    const auto found = m_nodes.find(element.path);
    return found == m_nodes.end() ? std::nullopt : found->second.pid;
}

AccessibilityError FakeAccessibility::requestHostAccessibility(qint32, double)
{
    // Both arguments are ignored: the request is counted and the preset answer returned.
    ++hostRequests;
    return hostAnswer.load();
}

void FakeAccessibility::runOnQueue(std::function<void()> job)
{
    // Does not wait for the job; the destructor's barrier does.
    m_queue.async(std::move(job));
}
