/*
 * Turns one reading of the accessibility focus into a TextContext, the record of where text may go
 * and what surrounds the caret. fromCapture() and fromSnapshot() are the two ways in: both send a
 * reading without an element to noFocusedElement() and one that is not text-like to
 * nonStandardElement(), and from there a focus inside this application may end in ownWindow().
 * Only the text-like paths mark the field as confirmed writable. Offsets from the host are
 * converted to string indexes just for cutting text; selectedRange stays in host offsets.
 */
#include "delivery/TextContext.h"

#include "core/Log.h"
#include "core/Text.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethodQueryEvent>
#include <QWindow>

namespace {

QString pidText(std::optional<qint32> pid) { return QString::number(pid.value_or(-1)); }

} // namespace

// The probed text has no range behind it, which the evidence records. The whole field goes back to
// unread, since an edit of everything is not for a field with a selection. The dictation reference
// and the account are dropped as well; the rest, selectedRange included, is carried over.
TextContext TextContext::withSelectedText(const QString &text) const
{
    TextContext copy = *this;
    copy.selectedText = text;
    copy.selectionEvidence = SelectionEvidence::probedCopy;
    copy.recentDictation.reset();
    copy.recognitionAccount.reset();
    copy.wholeField = SayItEditSource::Field::unread();
    return copy;
}

bool isOwnWindowWithoutTextFocus(qint32 processIdentifier)
{
    if (processIdentifier != qint32(QCoreApplication::applicationPid()))
        return false;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return true;
    QWindow *keyWindow = QGuiApplication::focusWindow();
    QObject *responder = keyWindow ? QGuiApplication::focusObject() : nullptr;
    if (!responder)
        return true;
    // sendEvent() is synchronous, so the answers are in the event when it returns. An object that
    // does not answer leaves invalid values, which read as false: it counts as not editable.
    QInputMethodQueryEvent query(Qt::ImEnabled | Qt::ImReadOnly);
    QCoreApplication::sendEvent(responder, &query);
    const bool editable = query.value(Qt::ImEnabled).toBool() && !query.value(Qt::ImReadOnly).toBool();
    return !editable;
}

// Denies a caret only for the listed controls; another role, or none, stays unknown. An
// AXStaticText is unknown here but gives none under snapshotCaretRule().
TextContext::Caret TextContext::captureCaretRule(const std::optional<QString> &role)
{
    static const QStringList noCaret{
        QStringLiteral("AXButton"), QStringLiteral("AXCheckBox"), QStringLiteral("AXRadioButton"),
        QStringLiteral("AXPopUpButton"), QStringLiteral("AXMenu"), QStringLiteral("AXMenuBar"),
        QStringLiteral("AXMenuItem"), QStringLiteral("AXSlider"), QStringLiteral("AXScrollBar"),
        QStringLiteral("AXLink"), QStringLiteral("AXImage"), QStringLiteral("AXList"),
        QStringLiteral("AXOutline"), QStringLiteral("AXTable")};
    if (!role)
        return Caret::unknown;
    return noCaret.contains(*role) ? Caret::none : Caret::unknown;
}

// The reverse of captureCaretRule(): only containers, which may hide the real field, stay unknown,
// and a role outside the list means no caret. A missing or empty role proves nothing and stays
// unknown too.
TextContext::Caret TextContext::snapshotCaretRule(const std::optional<QString> &role)
{
    static const QStringList containers{
        QStringLiteral("AXWindow"), QStringLiteral("AXApplication"), QStringLiteral("AXGroup"),
        QStringLiteral("AXScrollArea"), QStringLiteral("AXSplitGroup"), QStringLiteral("AXLayoutArea"),
        QStringLiteral("AXSheet"), QStringLiteral("AXDrawer"), QStringLiteral("AXUnknown")};
    if (!role || role->isEmpty() || containers.contains(*role))
        return Caret::unknown;
    return Caret::none;
}

TextContext TextContext::ownWindow(std::optional<AccessibilityElement> element,
                                         std::optional<qint32> processIdentifier, const QString &selectedText)
{
    qCInfo(lcText).noquote() << "MAC-TEXT own window without text focus → copy only, card";
    TextContext context;
    context.selectedText = selectedText;
    context.hasWritableFocus = false;
    context.caret = Caret::none;
    context.focusedElement = std::move(element);
    context.processIdentifier = processIdentifier;
    context.selectionEvidence = selectedText.isEmpty() ? SelectionEvidence::none : SelectionEvidence::readOnly;
    return context;
}

TextContext TextContext::nonStandardElement(const AccessibilityElement &element, const AXFocusReading &reading,
                                                  std::optional<qint32> processIdentifier, const QString &selectedText,
                                                  CaretRule caretRule)
{
    // A secure field gives an otherwise empty context: no element, process or text. The return
    // comes before the log line, so its role is not written either.
    if (reading.isSecure()) {
        TextContext secure;
        secure.caret = Caret::none;
        return secure;
    }
    const QString role = reading.role.value_or(QStringLiteral("-"));
    const QString subrole = reading.subrole.value_or(QStringLiteral("-"));
    // The element's own process wins; the caller's is the fallback when the reading has none.
    const std::optional<qint32> process = reading.pid ? reading.pid : processIdentifier;
    if (process && isOwnWindowWithoutTextFocus(*process))
        return ownWindow(element, process, selectedText);
    const Caret caret = caretRule == CaretRule::capture ? captureCaretRule(reading.role) : snapshotCaretRule(reading.role);
    qCInfo(lcText).noquote() << QStringLiteral("MAC-TEXT non-standard focused element role=%1 subrole=%2 pid=%3 caret=%4 → best-effort paste")
                                    .arg(role, subrole, pidText(process), ResultDestinations::rawValue(caret));
    TextContext context;
    context.selectedText = selectedText;
    // A known process is enough to try a paste, but isConfirmedWritableField stays false, which
    // keeps deliver() from making an observation target.
    context.hasWritableFocus = process.has_value();
    context.caret = caret;
    context.focusedElement = element;
    context.processIdentifier = process;
    context.selectionEvidence = selectedText.isEmpty() ? SelectionEvidence::none : SelectionEvidence::readOnly;
    return context;
}

// A missing element is no proof of a missing caret, as a host can hide its focus: the caret stays
// unknown and the process alone decides hasWritableFocus. The unresponsive flag is kept because
// followUpHostFocus() does not probe such a host.
TextContext TextContext::noFocusedElement(std::optional<qint32> processIdentifier, bool unresponsive)
{
    if (processIdentifier && isOwnWindowWithoutTextFocus(*processIdentifier))
        return ownWindow(std::nullopt, processIdentifier, QString());
    qCInfo(lcText).noquote() << QStringLiteral("MAC-TEXT no focused AX element pid=%1 unresponsive=%2 → best-effort paste")
                                    .arg(pidText(processIdentifier), unresponsive ? QStringLiteral("yes") : QStringLiteral("no"));
    TextContext context;
    context.hasWritableFocus = processIdentifier.has_value();
    context.caret = Caret::unknown;
    context.processIdentifier = processIdentifier;
    context.focusUnresponsive = unresponsive;
    return context;
}

TextContext TextContext::fromCapture(const AXFocusReading &reading, std::optional<qint32> processIdentifier)
{
    if (!reading.element)
        return noFocusedElement(processIdentifier, reading.unresponsive);
    if (!reading.isTextLike())
        return nonStandardElement(*reading.element, reading, processIdentifier, QString(), CaretRule::capture);
    TextContext context;
    if (reading.range)
        context.selectedRange = TextSelectionRange{reading.range->location, reading.range->length};
    // Ready-made surroundings are taken as they are. Failing them, the value is cut at both ends
    // of the range and limited to 800 graphemes a side.
    if (reading.around) {
        context.contextBefore = reading.around->before;
        context.contextAfter = reading.around->after;
    } else if (reading.value && reading.range) {
        const QString &value = *reading.value;
        // Host offsets count code points while QString counts UTF-16 units: with an emoji in front
        // of the caret, location 1 becomes index 2.
        const qsizetype start = utf16Index(value, reading.range->location);
        const qsizetype end = utf16Index(value, reading.range->location + reading.range->length);
        context.contextBefore = Text::suffixGraphemes(value.first(start), 800);
        context.contextAfter = Text::prefixGraphemes(value.mid(end), 800);
    }
    context.hasWritableFocus = true;
    context.isConfirmedWritableField = true;
    context.caret = Caret::writable;
    context.focusedElement = reading.element;
    context.processIdentifier = reading.pid;
    return context;
}

TextContext TextContext::fromSnapshot(const AXFocusReading &reading, qint64 limit,
                                            std::optional<qint32> processIdentifier, qint64 replaceLimit,
                                            bool skipsWholeField)
{
    if (!reading.element)
        return noFocusedElement(processIdentifier, reading.unresponsive);
    const QString readSelected = reading.selectedText.value_or(QString());
    if (!reading.isTextLike())
        return nonStandardElement(*reading.element, reading, processIdentifier, readSelected, CaretRule::snapshot);

    TextContext context;
    context.hasWritableFocus = true;
    context.isConfirmedWritableField = true;
    context.caret = Caret::writable;
    context.focusedElement = reading.element;
    context.processIdentifier = reading.pid;

    // With no range, or no text to cut, only the separately read selection is left and
    // selectedRange stays unset. That text counts as rangeBacked only if a non-empty range came
    // with it.
    if (!reading.range || (!reading.around && !reading.value)) {
        context.selectedText = readSelected;
        if (readSelected.isEmpty())
            context.selectionEvidence = SelectionEvidence::none;
        else if (!reading.range || reading.range->length <= 0)
            context.selectionEvidence = SelectionEvidence::unverified;
        else
            context.selectionEvidence = SelectionEvidence::rangeBacked;
        return context;
    }

    QString before;
    QString selected;
    QString after;
    TextSelectionRange range;
    if (reading.around) {
        before = reading.around->before;
        selected = reading.around->selected;
        after = reading.around->after;
        range = {reading.range->location, reading.range->length};
    } else {
        // Host offsets over the whole value, clamped to it.
        const QString &value = *reading.value;
        const qint64 total = hostLength(value);
        // With a total of 10, location 8 and length 5 give loc 8, len 2 and afterStart 10, so no
        // index runs past the value. A negative location becomes 0.
        const qint64 loc = std::max<qint64>(0, std::min(total, reading.range->location));
        const qint64 len = std::max<qint64>(0, std::min(total - loc, reading.range->length));
        const qint64 afterStart = std::max<qint64>(0, std::min(total, reading.range->location + reading.range->length));
        const qsizetype locIndex = utf16Index(value, loc);
        before = value.first(locIndex);
        after = value.mid(utf16Index(value, afterStart));
        if (len > 0)
            selected = value.mid(locIndex, utf16Index(value, loc + len) - locIndex);
        range = {loc, len};
    }
    context.selectedRange = range;
    // A range that yields no text falls back to the separately read selection; if the host's range
    // was only a caret, that text is marked unverified below.
    context.selectedText = selected.isEmpty() ? readSelected : selected;
    context.contextBefore = Text::suffixGraphemes(before, limit);
    context.contextAfter = Text::prefixGraphemes(after, limit);
    if (context.selectedText.isEmpty())
        context.selectionEvidence = SelectionEvidence::none;
    else if (reading.range->length <= 0)
        context.selectionEvidence = SelectionEvidence::unverified;
    else
        context.selectionEvidence = SelectionEvidence::rangeBacked;
    // The whole field is offered only for an empty range and a value that was read. The limit
    // counts UTF-16 units, unlike the graphemes of `limit`, and a value exactly at replaceLimit
    // still passes.
    if (skipsWholeField || !reading.value || range.length != 0)
        context.wholeField = SayItEditSource::Field::unread();
    else if (reading.value->size() <= replaceLimit)
        context.wholeField = SayItEditSource::Field::ofText(*reading.value);
    else
        context.wholeField = SayItEditSource::Field::ofTooLong(reading.value->size());
    return context;
}
