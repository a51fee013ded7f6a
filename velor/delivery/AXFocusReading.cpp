#include "delivery/AXFocusReading.h"

#include "core/Log.h"
#include "platform/time/Clock.h"

#include <limits>

namespace {

const QString kRole = QStringLiteral("AXRole");
const QString kSubrole = QStringLiteral("AXSubrole");
const QString kSelectedText = QStringLiteral("AXSelectedText");
const QString kSelectedTextRange = QStringLiteral("AXSelectedTextRange");
const QString kValue = QStringLiteral("AXValue");
const QString kNumberOfCharacters = QStringLiteral("AXNumberOfCharacters");
const QString kStringForRange = QStringLiteral("AXStringForRange");
const QString kMarkerRange = QStringLiteral("AXTextMarkerRangeForUIElement");
const QString kStringForMarkerRange = QStringLiteral("AXStringForTextMarkerRange");
const QString kSecure = QStringLiteral("AXSecureTextField");

// The messaging time-out of every reading's calls.
constexpr double kMessagingTimeout = 0.3;

double uptimeSeconds() { return Clock::shared().uptimeSeconds(); }

std::optional<QString> asText(const AccessibilityValue &value)
{
    if (const auto *text = std::get_if<QString>(&value))
        return *text;
    return std::nullopt;
}

// Ranges come from another process: anything negative or reaching past 32 bits is no range.
std::optional<AccessibilityRange> checkedRange(const AccessibilityRange &range)
{
    constexpr qint64 limit = std::numeric_limits<qint32>::max();
    if (range.location < 0 || range.length < 0 || range.location > limit || range.length > limit
        || range.location + range.length > limit)
        return std::nullopt;
    return range;
}

} // namespace

QString AXReadBudget::rawValue(GiveUp giveUp)
{
    return giveUp == GiveUp::timedOut ? QStringLiteral("timeout") : QStringLiteral("budget");
}

AXReader::AXReader(Accessibility &accessibility, double budgetSeconds)
    : m_accessibility(accessibility)
{
    budget.startedAt = uptimeSeconds();
    budget.budget = budgetSeconds;
}

AccessibilityValue AXReader::budgeted(const std::function<AccessibilityResult()> &call)
{
    const double now = uptimeSeconds();
    if (budget.gaveUp)
        return {};
    if (budget.budget <= now - budget.startedAt) {
        budget.gaveUp = AXReadBudget::GiveUp::overBudget;
        return {};
    }
    ++budget.calls;
    AccessibilityResult result = call();
    if (result.ok())
        return std::move(result.value);
    if (result.error == AccessibilityError::cannotComplete && !budget.gaveUp)
        budget.gaveUp = AXReadBudget::GiveUp::timedOut;
    return {};
}

AccessibilityValue AXReader::copyAttribute(const QString &name, const AccessibilityElement &element)
{
    return budgeted([&] { return m_accessibility.copyAttribute(element, name); });
}

AccessibilityValue AXReader::copyParameterizedAttribute(const QString &name, const AccessibilityValue &parameter,
                                                           const AccessibilityElement &element)
{
    return budgeted([&] { return m_accessibility.copyParameterizedAttribute(element, name, parameter); });
}

std::optional<AccessibilityElement> AXReader::focusedElement()
{
    m_accessibility.setMessagingTimeout(kMessagingTimeout);
    const AccessibilityValue value = budgeted([&] { return m_accessibility.focusedElement(); });
    if (const auto *element = std::get_if<AccessibilityElement>(&value); element && !element->isNull())
        return *element;
    return std::nullopt;
}

std::optional<QString> AXReader::string(qint64 location, qint64 length, const AccessibilityElement &element)
{
    if (length <= 0)
        return std::nullopt;
    return asText(copyParameterizedAttribute(kStringForRange, AccessibilityRange{location, length}, element));
}

std::optional<QString> AXReader::textMarkerString(const AccessibilityElement &element)
{
    const AccessibilityValue markers = copyParameterizedAttribute(kMarkerRange, element, element);
    if (std::holds_alternative<std::monostate>(markers))
        return std::nullopt;
    return asText(copyParameterizedAttribute(kStringForMarkerRange, markers, element));
}

std::optional<AccessibilityRange> AXReader::selectedRange(const AccessibilityElement &element)
{
    const AccessibilityValue value = copyAttribute(kSelectedTextRange, element);
    if (const auto *range = std::get_if<AccessibilityRange>(&value))
        return checkedRange(*range);
    return std::nullopt;
}

void AXReader::logGaveUp() const
{
    if (!budget.gaveUp)
        return;
    const auto elapsed = qint64((uptimeSeconds() - budget.startedAt) * 1000.0);
    qCInfo(lcText).noquote() << QStringLiteral("MAC-TEXT ax gave up reason=%1 calls=%2 elapsed=%3ms → treat as unreadable")
                                    .arg(AXReadBudget::rawValue(*budget.gaveUp))
                                    .arg(budget.calls)
                                    .arg(elapsed);
}

bool AXFocusReading::isSecure() const
{
    return role == kSecure || subrole == kSecure;
}

bool AXFocusReading::isTextLike() const
{
    if (isSecure())
        return false;
    if (role == QLatin1String("AXTextField") || role == QLatin1String("AXTextArea") || role == QLatin1String("AXComboBox"))
        return true;
    return range.has_value();
}

AXFocusReading AXFocusReading::read(Accessibility &accessibility, bool incl, qint64 limit)
{
    AXReader reader(accessibility);
    AXFocusReading reading;
    const auto finish = [&] {
        reading.gaveUp = reader.budget.gaveUp;
        reading.calls = reader.budget.calls;
        reader.logGaveUp();
        return reading;
    };

    const std::optional<AccessibilityElement> element = reader.focusedElement();
    if (!element) {
        const auto elapsedMs = qint64((uptimeSeconds() - reader.budget.startedAt) * 1000.0);
        reading.unresponsive = reader.budget.gaveUp.has_value() && elapsedMs > 199;
        return finish();
    }
    reading.element = element;
    reading.role = asText(reader.copyAttribute(kRole, *element));
    reading.subrole = asText(reader.copyAttribute(kSubrole, *element));
    reading.pid = accessibility.processIdentifier(*element);
    if (reading.isSecure())
        return finish();
    if (incl)
        reading.selectedText = asText(reader.copyAttribute(kSelectedText, *element));
    reading.range = reader.selectedRange(*element);
    if (!reading.isTextLike() || !reading.range)
        return finish();
    if (incl)
        reading.value = asText(reader.copyAttribute(kValue, *element));

    std::optional<qint64> total;
    const AccessibilityValue count = reader.copyAttribute(kNumberOfCharacters, *element);
    if (const auto *number = std::get_if<qint64>(&count); number && *number >= 0 && *number <= std::numeric_limits<qint32>::max())
        total = *number;

    // The window around the caret, at most `limit` on each side.
    std::optional<CursorTextWindow> window;
    const qint64 loc = reading.range->location;
    const qint64 len = reading.range->length;
    if (limit >= 1 && loc >= 0 && len >= 0) {
        [&] {
            CursorTextWindow found;
            if (loc > limit) {
                const auto before = reader.string(loc - limit, limit, *element);
                if (!before)
                    return;
                found.before = *before;
            } else if (loc > 0) {
                const auto before = reader.string(0, loc, *element);
                if (!before)
                    return;
                found.before = *before;
            }
            if (incl && len > 0) {
                const auto selected = reader.string(loc, len, *element);
                if (!selected)
                    return;
                found.selected = *selected;
            }
            bool readSomething = loc > 0 || (incl && len > 0);

            const qint64 start = loc + len;
            qint64 n = limit;
            bool afterKnownEmpty = false;
            if (total) {
                const qint64 remaining = *total - start;
                if (remaining <= 0)
                    afterKnownEmpty = true;
                else
                    n = std::min(remaining, limit);
            }
            if (!afterKnownEmpty) {
                if (const auto after = reader.string(start, n, *element)) {
                    found.after = *after;
                    readSomething = true;
                } else if (n >= 2) {
                    // The host fails past its end and gives no count: the longest readable prefix.
                    qint64 lo = 0;
                    qint64 hi = n - 1;
                    QString best;
                    while (true) {
                        const qint64 mid = (lo + hi + 1) / 2;
                        if (const auto probe = reader.string(start, mid, *element)) {
                            best = *probe;
                            lo = mid;
                            readSomething = true;
                            if (mid >= hi)
                                break;
                        } else {
                            hi = mid - 1;
                            if (hi <= lo)
                                break;
                        }
                    }
                    found.after = best;
                }
            }
            if (!readSomething && !(total && *total <= 0))
                return;
            found.before = trimmingBrokenLeadingEdge(found.before);
            found.after = trimmingBrokenTrailingEdge(found.after);
            window = found;
        }();
    }
    if (reader.budget.gaveUp)
        window.reset();
    reading.around = window;
    if (!incl && !window && !reader.budget.gaveUp)
        reading.value = asText(reader.copyAttribute(kValue, *element));
    return finish();
}

QString trimmingBrokenLeadingEdge(const QString &text)
{
    if (text.isEmpty())
        return text;
    const char16_t first = text.front().unicode();
    if (!(first >= 0xDC00 && first <= 0xDFFF) && first != 0xFFFD)
        return text;
    // Rebuilding through UTF-8 replaces any other invalid sequence.
    return QString::fromUtf8(text.mid(1).toUtf8());
}

QString trimmingBrokenTrailingEdge(const QString &text)
{
    if (text.isEmpty())
        return text;
    const char16_t last = text.back().unicode();
    if (!(last >= 0xD800 && last <= 0xDBFF) && last != 0xFFFD)
        return text;
    return QString::fromUtf8(text.first(text.size() - 1).toUtf8());
}

qsizetype utf16Index(const QString &text, qint64 hostOffset)
{
    if (hostOffset <= 0)
        return 0;
    qsizetype index = 0;
    qint64 points = 0;
    while (index < text.size() && points < hostOffset) {
        index += (text.at(index).isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate()) ? 2 : 1;
        ++points;
    }
    return index;
}

qint64 hostLength(const QString &text)
{
    return text.toUcs4().size();
}

void runOnAXSnapshotQueue(Accessibility &accessibility, std::function<void()> job)
{
    accessibility.runOnQueue(std::move(job));
}
