/*
 * Merges server and device state, turns events into updated device records, and decides from both
 * which announcement pops up and what the inbox holds. An event goes through
 * updatedAnnouncementRecord, which returns a new record; once that record is among the records
 * passed in, AnnouncementEffectiveState::of combines it with the item's server state. Both popup
 * and inbox judge an item's history by that merged state rather than by either source alone. Popup
 * first filters the items, using the version comparison for upgrade notes, and then keeps the one
 * that popupPrecedes ranks first.
 */
#include "announcements/AnnouncementRules.h"

#include "announcements/AnnouncementImageCache.h"

#include <algorithm>
#include <limits>

namespace {

// An absent moment loses to a present one, so the result is absent only when both are.
std::optional<QDateTime> later(const std::optional<QDateTime> &a, const std::optional<QDateTime> &b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    return *a < *b ? b : a;
}

bool isAppOrInbox(AnnouncementPlacement placement)
{
    return placement == AnnouncementPlacement::app || placement == AnnouncementPlacement::inbox;
}

bool isHomeOrBanner(AnnouncementPlacement placement)
{
    return placement == AnnouncementPlacement::home || placement == AnnouncementPlacement::banner;
}

const QString kUpgrade = QStringLiteral("upgrade");

// Whether at least `hours` passed from `from` to `now`; a `from` later than now never passes.
bool intervalPassed(const QDateTime &from, const QDateTime &now, double hours)
{
    const qint64 ms = now.toMSecsSinceEpoch() - from.toMSecsSinceEpoch();
    // Matters for negative `hours`, which the JSON reading lets through: without it a moment in
    // the future could count as long enough ago.
    if (ms < 0)
        return false;
    // Reaching the limit exactly is enough: 24 hours need 86400 seconds, so 86399.999 fails and
    // 86400 passes.
    return double(ms) / 1000.0 >= hours * 3600.0;
}

} // namespace

// A record from another revision is ignored as a whole, its done and read flags included, while
// the server's state applies whatever the revision. Counts merge by maximum, not by sum: 2 on the
// server and 3 on the device give 3.
AnnouncementEffectiveState AnnouncementEffectiveState::of(const AnnouncementItem &item,
                                                          const AnnouncementLocalRecord *record)
{
    const AnnouncementLocalRecord fresh;
    const bool counts = record && record->revision == item.revision;
    const AnnouncementLocalRecord &local = counts ? *record : fresh;
    const auto localTime = [&](const std::optional<QString> &text) {
        return counts ? parseAnnouncementDate(text) : std::nullopt;
    };
    AnnouncementEffectiveState state;
    state.shownCount = std::max(item.state.shownCount.value_or(0), counts ? local.shownCount : 0);
    state.keyboardShownCount
        = std::max(item.state.keyboardShownCount.value_or(0), counts ? local.keyboardShownCount : 0);
    state.lastShownAt = later(parseAnnouncementDate(item.state.lastShownAt), localTime(local.lastShownAt));
    state.lastKeyboardShownAt
        = later(parseAnnouncementDate(item.state.lastKeyboardShownAt), localTime(local.lastKeyboardShownAt));
    // Only the presence of the server's date text matters here, so even an unreadable date marks
    // the item done; the same holds for read below.
    state.done = item.state.doneAt.has_value() || (counts && local.done);
    state.read = item.state.readAt.has_value() || (counts && local.read);
    return state;
}

AnnouncementEffectiveState AnnouncementEffectiveState::of(const AnnouncementItem &item, const AnnouncementRecords &records)
{
    const auto it = records.find(item.id);
    return of(item, it == records.end() ? nullptr : &it->second);
}

// The passed record stays untouched and the result must be stored by the caller. An event type
// without a branch, such as "page", changes no counter or flag, but the result is still moved to
// the item's revision.
AnnouncementLocalRecord updatedAnnouncementRecord(const std::optional<AnnouncementLocalRecord> &existing,
                                                  const QString &eventType, AnnouncementPlacement placement,
                                                  const AnnouncementItem &item, const QDateTime &now)
{
    AnnouncementLocalRecord record;
    // Any difference in revision, up or down, starts afresh: a record at revision 2 shown 3 times
    // becomes revision 3 with a count of 1 after the next "shown" in the app.
    if (existing && existing->revision == item.revision)
        record = *existing;
    else
        record.revision = item.revision;
    const QString nowText = formatAnnouncementDate(now);
    const bool closeMeansDone = item.frequency.closeMeansDone;
    if (eventType == AnnouncementEventType::shown) {
        // App and inbox share the count and time that limit the pop-up, while the keyboard has its
        // own pair. Being shown at home or in a banner leaves the record's counters and flags
        // alone.
        if (isAppOrInbox(placement)) {
            ++record.shownCount;
            record.lastShownAt = nowText;
            record.read = true;
        } else if (placement == AnnouncementPlacement::keyboard) {
            ++record.keyboardShownCount;
            record.lastKeyboardShownAt = nowText;
        }
    } else if (eventType == AnnouncementEventType::click) {
        // A click finishes the announcement in every placement, whatever closeMeansDone says.
        record.done = true;
        record.read = true;
    } else if (eventType == AnnouncementEventType::dismiss) {
        if (isHomeOrBanner(placement)) {
            // Read is left as it was, so an item dismissed here can still be unread in the inbox.
            record.done = true;
        } else if (placement == AnnouncementPlacement::keyboard) {
            record.done = true;
            record.read = true;
        } else {
            record.read = true;
            // With closeMeansDone false, closing leaves the item open to another pop-up within its
            // show limit and interval; a done set earlier survives.
            record.done = record.done || closeMeansDone;
        }
    } else if (eventType == AnnouncementEventType::complete) {
        record.read = true;
        if (placement == AnnouncementPlacement::keyboard)
            record.done = true;
        else
            record.done = record.done || closeMeansDone;
    } else if (eventType == AnnouncementEventType::open) {
        record.read = true;
    }
    return record;
}

// " 2.10.3-beta" gives 2, 10, 3; "1..5" gives 1, 0, 5; "v1.2" has an empty run and gives 0, 0, 0.
// Pieces after the third are ignored.
std::array<qint64, 3> appVersionComponents(const QString &version)
{
    qsizetype begin = 0;
    qsizetype end = version.size();
    const auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && isBlank(version.at(begin)))
        ++begin;
    while (end > begin && isBlank(version.at(end - 1)))
        --end;
    // The leading run of numerals (any numeral, surrogate pairs included) and dots.
    qsizetype runEnd = begin;
    while (runEnd < end) {
        const QChar c = version.at(runEnd);
        if (c == QLatin1Char('.')) {
            ++runEnd;
            continue;
        }
        // A pair is judged as one code point and takes two positions; a lone surrogate is no
        // numeral and ends the run.
        if (c.isHighSurrogate() && runEnd + 1 < end && version.at(runEnd + 1).isLowSurrogate()) {
            if (!QChar::isNumber(QChar::surrogateToUcs4(c, version.at(runEnd + 1))))
                break;
            runEnd += 2;
            continue;
        }
        if (!c.isNumber())
            break;
        ++runEnd;
    }
    const QStringView run = QStringView(version).mid(begin, runEnd - begin);
    std::array<qint64, 3> components{0, 0, 0};
    qsizetype start = 0;
    // `start` may equal the size, as after the final dot of "1.2."; the empty piece found there
    // counts as 0.
    for (int index = 0; index < 3 && start <= run.size(); ++index) {
        qsizetype dot = run.indexOf(QLatin1Char('.'), start);
        if (dot < 0)
            dot = run.size();
        const QStringView piece = run.mid(start, dot - start);
        qint64 value = 0;
        bool valid = !piece.isEmpty();
        for (const QChar c : piece) {
            // Numerals other than 0 to 9 stay in the run but void their own piece, so "1.2½.3"
            // gives 1, 0, 3 and the later piece keeps its place.
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                valid = false;
                break;
            }
            const int digit = c.unicode() - '0';
            // Tested before multiplying, because signed overflow is undefined; 9223372036854775807
            // still fits, and one more makes the piece 0.
            if (value > (std::numeric_limits<qint64>::max() - digit) / 10) {
                valid = false;
                break;
            }
            value = value * 10 + digit;
        }
        components[size_t(index)] = valid ? value : 0;
        if (dot == run.size())
            break;
        start = dot + 1;
    }
    return components;
}

// Components compare as numbers, so "1.10" is above "1.9", and "2.0" equals "2.0.0-beta".
int compareAppVersions(const QString &a, const QString &b)
{
    const auto x = appVersionComponents(a);
    const auto y = appVersionComponents(b);
    for (size_t i = 0; i < 3; ++i) {
        if (x[i] != y[i])
            return x[i] < y[i] ? -1 : 1;
    }
    return 0;
}

namespace AnnouncementDecision {

bool hasUpgradeAnnouncement(const QList<AnnouncementItem> &items, const QString &appVersion)
{
    return std::any_of(items.begin(), items.end(), [&](const AnnouncementItem &item) {
        // The active and popup flags and the display state play no part. An empty version is
        // excluded because it would read as 0.0.0 and match an app version that reads the same.
        return item.trigger.type == kUpgrade && item.trigger.version && !item.trigger.version->isEmpty()
            && compareAppVersions(*item.trigger.version, appVersion) == 0;
    });
}

bool popupPrecedes(const AnnouncementItem &a, const AnnouncementItem &b)
{
    const bool aUpgrade = a.trigger.type == kUpgrade;
    const bool bUpgrade = b.trigger.type == kUpgrade;
    if (aUpgrade != bUpgrade)
        return aUpgrade;
    return priorityOrder(a, b);
}

PopupChoice popup(const QList<AnnouncementItem> &items, const AnnouncementRecords &records,
                  const PopupContext &context, const AnnouncementImageCache &images)
{
    PopupChoice choice;
    // Set before the early return, so the caller gets this answer even when no pop-up is allowed.
    choice.hasUpgradeForThisVersion = hasUpgradeAnnouncement(items, context.appVersion);
    if (context.blocked || context.sessionPopped)
        return choice;
    const AnnouncementItem *best = nullptr;
    for (const AnnouncementItem &item : items) {
        if (!item.active || !item.popup || item.pages.isEmpty())
            continue;
        const AnnouncementEffectiveState state = AnnouncementEffectiveState::of(item, records);
        if (state.done)
            continue;
        // The count includes showings in the inbox, so with maxShows 1 a single one there rules
        // out the pop-up.
        if (item.frequency.maxShows >= 1 && state.shownCount >= item.frequency.maxShows)
            continue;
        if (state.lastShownAt && !intervalPassed(*state.lastShownAt, context.now, item.frequency.minIntervalHours))
            continue;
        // Upgrade notes are gated by versions and skip the global interval, which holds back only
        // the other types; the item's own interval above applies to both.
        if (item.trigger.type == kUpgrade) {
            const auto &version = item.trigger.version;
            if (!version || version->isEmpty())
                continue;
            // A note for 2.4 waits while the app is at 2.3 and qualifies from 2.4 on.
            if (compareAppVersions(context.appVersion, *version) == -1)
                continue;
            // With 2.2 last seen, a note for 2.3 is unseen; with 2.3 last seen it is not. Without
            // a last seen version, notes qualify only once onboarding is completed.
            const bool unseen = context.lastWhatsNewSeenVersion
                ? compareAppVersions(*context.lastWhatsNewSeenVersion, *version) == -1
                : context.onboardingCompleted;
            if (!unseen)
                continue;
        } else if (context.globalLastPopAt
                   && !intervalPassed(*context.globalLastPopAt, context.now, context.minIntervalHours)) {
            continue;
        }
        // The filters are independent of each other, so their order never changes the choice;
        // the one that asks the file system runs last, for the items that passed the others.
        if (!images.hasCachedImages(item))
            continue;
        // Replaced only when the new item strictly precedes, so of two items that rank equal the
        // earlier in the list stays.
        if (!best || popupPrecedes(item, *best))
            best = &item;
    }
    if (best)
        choice.id = best->id;
    return choice;
}

Inbox inbox(const QList<AnnouncementItem> &items, const AnnouncementRecords &records)
{
    Inbox result;
    for (const AnnouncementItem &item : items) {
        if (item.inbox)
            result.items.append(item);
    }
    sortNewestFirst(result.items);
    for (const AnnouncementItem &item : std::as_const(result.items)) {
        // Only read counts here: a done item that was never read is still unread. Ids form a set,
        // so items sharing an id give one entry.
        if (!AnnouncementEffectiveState::of(item, records).read)
            result.unread.insert(item.id);
    }
    return result;
}

} // namespace AnnouncementDecision
