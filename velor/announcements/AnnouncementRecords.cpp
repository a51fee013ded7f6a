/*
 * Converts announcements, local records and events between JSON and their structs, and supplies
 * the date handling and sort orders built on them. Reading parses the bytes once and hands the
 * tree to a reader per type, which takes each field either leniently, falling back to a default,
 * or strictly, failing the whole value. Bad items are dropped from a list one by one, whereas one
 * bad record or event rejects its whole document. Writing builds ordered objects, so members come
 * out in the order they are set. Sorting rests on parsed dates, with ids as the tie-breaker.
 */
#include "announcements/AnnouncementRecords.h"

#include "core/Json.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

using Json::Value;
using Out = Json::Ordered;

// --- Value kinds ------------------------------------------------------------------------------

// A JSON integer only: a number written with a fraction (2.0, 2.5) is not one, nor is an
// unsigned value beyond the signed 64-bit range.
std::optional<qint64> integerOf(const Value &value)
{
    // Unsigned must be tested first: the library also reports an unsigned number as an integer,
    // and reading one above the signed maximum as qint64 would wrap to a negative value.
    if (value.is_number_unsigned()) {
        const auto wide = value.get<std::uint64_t>();
        if (wide > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(wide);
    }
    if (value.is_number_integer())
        return value.get<qint64>();
    return std::nullopt;
}

std::optional<double> numberOf(const Value &value)
{
    // Integers count as well, so 24 reads as 24.0.
    if (value.is_number())
        return value.get<double>();
    return std::nullopt;
}

std::optional<bool> boolOf(const Value &value)
{
    if (value.is_boolean())
        return value.get<bool>();
    return std::nullopt;
}

std::optional<QString> textOf(const Value &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string &>());
    return std::nullopt;
}

// The member's value; none when missing or null.
const Value *member(const Value &object, const char *key)
{
    // On a value that is not an object find() gives end(), so the answer is none. The pointer
    // returned leads into the object and is valid only as long as that object is.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

// "default X" and "optional" readings: a missing, null or mistyped value gives none.
template<typename Read>
auto lenient(const Value &object, const char *key, Read read) -> decltype(read(object))
{
    // None covers both a missing and a mistyped value, so callers cannot tell them apart; they add
    // the default with value_or() or leave the field absent.
    const Value *value = member(object, key);
    if (!value)
        return std::nullopt;
    return read(*value);
}

// "strict optional" reading: missing or null gives an absent field; a mistyped value fails.
struct Strict {
    // Once set, the flag stays set. A reader can therefore take all its fields first and test once
    // at the end, but it must do so before it dereferences any required field.
    bool failed = false;
    template<typename Read>
    auto optional(const Value &object, const char *key, Read read) -> decltype(read(object))
    {
        const Value *value = member(object, key);
        if (!value)
            return std::nullopt;
        // The value is present here, so an empty result can only mean the wrong type.
        auto result = read(*value);
        if (!result)
            failed = true;
        return result;
    }
    template<typename Read>
    auto required(const Value &object, const char *key, Read read) -> decltype(read(object))
    {
        const Value *value = member(object, key);
        if (!value) {
            failed = true;
            return std::nullopt;
        }
        // Presence is settled, so the type check is shared with optional().
        return optional(object, key, read);
    }
};

// --- Reading ----------------------------------------------------------------------------------

std::optional<AnnouncementItem::Image> readImage(const Value &json)
{
    if (!json.is_object())
        return std::nullopt;
    Strict strict;
    AnnouncementItem::Image image;
    const auto url = strict.required(json, "url", textOf);
    const auto sha256 = strict.required(json, "sha256", textOf);
    image.width = strict.optional(json, "width", integerOf);
    image.height = strict.optional(json, "height", integerOf);
    // Past this test both required texts hold a value. A width of the wrong type, such as "800" in
    // quotes or 800.5, rejects the whole image, while a missing or null one only leaves the width
    // absent.
    if (strict.failed)
        return std::nullopt;
    image.url = *url;
    image.sha256 = *sha256;
    return image;
}

std::optional<AnnouncementItem::Button> readButton(const Value &json)
{
    if (!json.is_object())
        return std::nullopt;
    Strict strict;
    const auto label = strict.required(json, "label", textOf);
    AnnouncementItem::Button button;
    button.url = strict.optional(json, "url", textOf);
    // A button without a url is accepted; one whose url is not text is dropped entirely, rather
    // than kept without its link.
    if (strict.failed)
        return std::nullopt;
    button.label = *label;
    return button;
}

AnnouncementItem::Page readPage(const Value &json)
{
    AnnouncementItem::Page page;
    // An image that fails its strict reading costs the page only its picture; the title and body
    // are still used.
    if (const Value *image = member(json, "image"))
        page.image = readImage(*image);
    page.title = lenient(json, "title", textOf).value_or(QString());
    page.body = lenient(json, "body", textOf).value_or(QString());
    return page;
}

AnnouncementItem::Trigger readTrigger(const Value &json)
{
    AnnouncementItem::Trigger trigger;
    if (!json.is_object())
        return trigger;
    // The fallback is the value the struct was built with, so the default is stated in one place
    // only. The other lenient readers do the same for fields that have their own default.
    trigger.type = lenient(json, "type", textOf).value_or(trigger.type);
    trigger.version = lenient(json, "version", textOf);
    return trigger;
}

AnnouncementItem::Frequency readFrequency(const Value &json)
{
    AnnouncementItem::Frequency frequency;
    if (!json.is_object())
        return frequency;
    // Each field falls back on its own: a mistyped "maxShows" does not disturb a valid
    // "minIntervalHours".
    frequency.maxShows = lenient(json, "maxShows", integerOf).value_or(frequency.maxShows);
    frequency.minIntervalHours = lenient(json, "minIntervalHours", numberOf).value_or(frequency.minIntervalHours);
    frequency.closeMeansDone = lenient(json, "closeMeansDone", boolOf).value_or(frequency.closeMeansDone);
    return frequency;
}

std::optional<AnnouncementItem::KeyboardSlot> readKeyboard(const Value &json)
{
    if (!json.is_object())
        return std::nullopt;
    AnnouncementItem::KeyboardSlot slot;
    // A keyboard object without a text still makes a slot, with an empty text. Only a value that
    // is not an object gives no slot.
    slot.text = lenient(json, "text", textOf).value_or(QString());
    slot.maxShows = lenient(json, "maxShows", integerOf).value_or(slot.maxShows);
    return slot;
}

AnnouncementItem::ServerState readState(const Value &json)
{
    AnnouncementItem::ServerState state;
    if (!json.is_object())
        return state;
    // These stay absent instead of becoming 0, so a count that was not sent remains distinct from
    // a count of zero.
    state.shownCount = lenient(json, "shownCount", integerOf);
    state.lastShownAt = lenient(json, "lastShownAt", textOf);
    state.readAt = lenient(json, "readAt", textOf);
    state.doneAt = lenient(json, "doneAt", textOf);
    state.keyboardShownCount = lenient(json, "keyboardShownCount", integerOf);
    state.lastKeyboardShownAt = lenient(json, "lastKeyboardShownAt", textOf);
    return state;
}

QList<AnnouncementItem::Page> readPages(const Value &json)
{
    QList<AnnouncementItem::Page> pages;
    if (!json.is_array())
        return pages;
    // All elements are checked before any is read, including those past the page limit: a single
    // element that is not an object leaves the item without pages. Too many pages, by contrast,
    // are merely cut to the first kMaxPages.
    for (const Value &element : json) {
        if (!element.is_object())
            return {};
    }
    for (const Value &element : json) {
        if (pages.size() == AnnouncementItem::kMaxPages)
            break;
        pages.append(readPage(element));
    }
    return pages;
}

std::optional<AnnouncementItem> readItemValue(const Value &json)
{
    if (!json.is_object())
        return std::nullopt;
    // The id is the one field an item cannot do without. An empty text is accepted as an id; a
    // number is not.
    const auto id = lenient(json, "id", textOf);
    if (!id)
        return std::nullopt;
    AnnouncementItem item;
    item.id = *id;
    item.revision = lenient(json, "revision", integerOf).value_or(item.revision);
    item.kind = lenient(json, "kind", textOf).value_or(item.kind);
    item.priority = lenient(json, "priority", integerOf).value_or(item.priority);
    item.publishedAt = lenient(json, "publishedAt", textOf);
    item.active = lenient(json, "active", boolOf).value_or(item.active);
    // A missing or null member skips its reader and leaves the struct's default in place. This
    // holds for the nested members below too.
    if (const Value *trigger = member(json, "trigger"))
        item.trigger = readTrigger(*trigger);
    if (const Value *frequency = member(json, "frequency"))
        item.frequency = readFrequency(*frequency);
    item.popup = lenient(json, "popup", boolOf).value_or(item.popup);
    if (const Value *keyboard = member(json, "keyboard"))
        item.keyboard = readKeyboard(*keyboard);
    item.inbox = lenient(json, "inbox", boolOf).value_or(item.inbox);
    item.home = lenient(json, "home", boolOf).value_or(item.home);
    item.banner = lenient(json, "banner", boolOf).value_or(item.banner);
    item.website = lenient(json, "website", boolOf).value_or(item.website);
    item.title = lenient(json, "title", textOf).value_or(QString());
    if (const Value *pages = member(json, "pages"))
        item.pages = readPages(*pages);
    if (const Value *button = member(json, "button"))
        item.button = readButton(*button);
    if (const Value *state = member(json, "state"))
        item.state = readState(*state);
    return item;
}

std::optional<AnnouncementList> readListValue(const Value &json)
{
    if (!json.is_object())
        return std::nullopt;
    AnnouncementList list;
    // A settings object without a usable number gives 24. Without a settings object the struct's
    // own default stands.
    if (const Value *settings = member(json, "settings"); settings && settings->is_object())
        list.settings.minIntervalHours = lenient(*settings, "minIntervalHours", numberOf).value_or(24);
    if (const Value *items = member(json, "items"); items && items->is_array()) {
        for (const Value &element : *items) {
            // An element that cannot be read is left out and the rest keep their order. Ids are
            // not compared, so duplicates stay.
            if (auto item = readItemValue(element))
                list.items.append(std::move(*item));
        }
    }
    return list;
}

std::optional<AnnouncementLocalRecord> readRecordValue(const Value &json)
{
    if (!json.is_object())
        return std::nullopt;
    AnnouncementLocalRecord record;
    // No field is required, so an empty object is a valid record made of defaults.
    record.revision = lenient(json, "revision", integerOf).value_or(record.revision);
    record.shownCount = lenient(json, "shownCount", integerOf).value_or(record.shownCount);
    record.lastShownAt = lenient(json, "lastShownAt", textOf);
    record.done = lenient(json, "done", boolOf).value_or(record.done);
    record.read = lenient(json, "read", boolOf).value_or(record.read);
    record.keyboardShownCount = lenient(json, "keyboardShownCount", integerOf).value_or(record.keyboardShownCount);
    record.lastKeyboardShownAt = lenient(json, "lastKeyboardShownAt", textOf);
    return record;
}

std::optional<AnnouncementEvent> readEventValue(const Value &json)
{
    if (!json.is_object())
        return std::nullopt;
    Strict strict;
    const auto id = strict.required(json, "id", textOf);
    const auto revision = strict.required(json, "revision", integerOf);
    const auto type = strict.required(json, "type", textOf);
    const auto placement = strict.required(json, "placement", textOf);
    // The page may be absent, but a page of the wrong type fails the event like any missing
    // required field.
    const auto page = strict.optional(json, "page", integerOf);
    const auto at = strict.required(json, "at", textOf);
    if (strict.failed)
        return std::nullopt;
    // The values are given by position, so this line must follow the order in which
    // AnnouncementEvent declares its members.
    return AnnouncementEvent{*id, *revision, *type, *placement, page, *at};
}

// --- Writing ----------------------------------------------------------------------------------

std::string utf8(const QString &text) { return text.toStdString(); }

// Writes no member at all for an absent value, where null would read back the same. The test on
// the type is made at compile time because a QString has to become UTF-8 first, while numbers are
// assigned as they are.
template<typename T>
void putOptional(Out &object, const char *key, const std::optional<T> &value)
{
    if (!value)
        return;
    if constexpr (std::is_same_v<T, QString>)
        object[key] = utf8(*value);
    else
        object[key] = *value;
}

Out itemValue(const AnnouncementItem &item)
{
    // Optional parts are left out when absent and the others are written even when they equal
    // their default, so the output does not depend on what a reader would assume.
    Out json = Out::object();
    json["id"] = utf8(item.id);
    json["revision"] = item.revision;
    json["kind"] = utf8(item.kind);
    json["priority"] = item.priority;
    putOptional(json, "publishedAt", item.publishedAt);
    json["active"] = item.active;
    Out trigger = Out::object();
    trigger["type"] = utf8(item.trigger.type);
    putOptional(trigger, "version", item.trigger.version);
    json["trigger"] = std::move(trigger);
    // A braced list whose elements are all pairs starting with a text becomes an object; an
    // element of another shape would turn the whole list into an array.
    json["frequency"] = Out{{"maxShows", item.frequency.maxShows},
                            {"minIntervalHours", item.frequency.minIntervalHours},
                            {"closeMeansDone", item.frequency.closeMeansDone}};
    json["popup"] = item.popup;
    if (item.keyboard)
        json["keyboard"] = Out{{"text", utf8(item.keyboard->text)}, {"maxShows", item.keyboard->maxShows}};
    json["inbox"] = item.inbox;
    json["home"] = item.home;
    json["banner"] = item.banner;
    json["website"] = item.website;
    json["title"] = utf8(item.title);
    // Starting from an explicit array makes an item without pages write "[]"; a value left
    // untouched would be written as null.
    Out pages = Out::array();
    for (const AnnouncementItem::Page &page : item.pages) {
        Out pageJson = Out::object();
        if (page.image) {
            Out image = Out::object();
            image["url"] = utf8(page.image->url);
            image["sha256"] = utf8(page.image->sha256);
            putOptional(image, "width", page.image->width);
            putOptional(image, "height", page.image->height);
            pageJson["image"] = std::move(image);
        }
        pageJson["title"] = utf8(page.title);
        pageJson["body"] = utf8(page.body);
        pages.push_back(std::move(pageJson));
    }
    json["pages"] = std::move(pages);
    if (item.button) {
        Out button = Out::object();
        button["label"] = utf8(item.button->label);
        putOptional(button, "url", item.button->url);
        json["button"] = std::move(button);
    }
    // The state is written even when nothing in it is set. The resulting "{}" reads back as a
    // state with all fields absent, the same as a missing one.
    Out state = Out::object();
    putOptional(state, "shownCount", item.state.shownCount);
    putOptional(state, "lastShownAt", item.state.lastShownAt);
    putOptional(state, "readAt", item.state.readAt);
    putOptional(state, "doneAt", item.state.doneAt);
    putOptional(state, "keyboardShownCount", item.state.keyboardShownCount);
    putOptional(state, "lastKeyboardShownAt", item.state.lastKeyboardShownAt);
    json["state"] = std::move(state);
    return json;
}

Out recordValue(const AnnouncementLocalRecord &record)
{
    Out json = Out::object();
    json["revision"] = record.revision;
    json["shownCount"] = record.shownCount;
    putOptional(json, "lastShownAt", record.lastShownAt);
    json["done"] = record.done;
    json["read"] = record.read;
    json["keyboardShownCount"] = record.keyboardShownCount;
    putOptional(json, "lastKeyboardShownAt", record.lastKeyboardShownAt);
    return json;
}

Out eventValue(const AnnouncementEvent &event)
{
    Out json = Out::object();
    json["id"] = utf8(event.id);
    json["revision"] = event.revision;
    json["type"] = utf8(event.type);
    json["placement"] = utf8(event.placement);
    putOptional(json, "page", event.page);
    json["at"] = utf8(event.at);
    return json;
}

Out eventsValue(const QList<AnnouncementEvent> &events)
{
    Out array = Out::array();
    for (const AnnouncementEvent &event : events)
        array.push_back(eventValue(event));
    return array;
}

// --- Orders -----------------------------------------------------------------------------------

qint64 momentKey(const AnnouncementItem &item)
{
    // A missing or unreadable date becomes the smallest possible number, which puts the item after
    // all dated ones when newer comes first.
    const auto moment = parseAnnouncementDate(item.publishedAt);
    return moment ? moment->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

} // namespace

namespace AnnouncementPlacements {

QString text(AnnouncementPlacement placement)
{
    // There is no default case, so a compiler can warn when a new placement is not handled. A
    // value outside the listed ones falls through to the empty text.
    switch (placement) {
    case AnnouncementPlacement::app:
        return QStringLiteral("app");
    case AnnouncementPlacement::keyboard:
        return QStringLiteral("keyboard");
    case AnnouncementPlacement::inbox:
        return QStringLiteral("inbox");
    case AnnouncementPlacement::home:
        return QStringLiteral("home");
    case AnnouncementPlacement::banner:
        return QStringLiteral("banner");
    }
    return {};
}

std::optional<AnnouncementPlacement> fromText(const QString &value)
{
    // Searches by way of text(), so both directions share one set of names. The match is exact:
    // "app" is found, "App" is not. A placement missing from `all` could be written but not read
    // back.
    for (const AnnouncementPlacement placement : all) {
        if (text(placement) == value)
            return placement;
    }
    return std::nullopt;
}

} // namespace AnnouncementPlacements

namespace AnnouncementJson {

std::optional<AnnouncementList> readList(const QByteArray &json)
{
    // None means unparsable bytes or a top level that is not an object; an object without items
    // gives an empty list instead.
    const auto value = Json::parse(json);
    return value ? readListValue(*value) : std::nullopt;
}

QByteArray writeList(const AnnouncementList &list)
{
    Out items = Out::array();
    for (const AnnouncementItem &item : list.items)
        items.push_back(itemValue(item));
    Out json = Out::object();
    json["settings"] = Out{{"minIntervalHours", list.settings.minIntervalHours}};
    json["items"] = std::move(items);
    return Json::encode(json);
}

std::optional<AnnouncementItem> readItem(const QByteArray &json)
{
    const auto value = Json::parse(json);
    return value ? readItemValue(*value) : std::nullopt;
}

QByteArray writeItem(const AnnouncementItem &item) { return Json::encode(itemValue(item)); }

std::optional<AnnouncementRecords> readRecords(const QByteArray &json)
{
    const auto value = Json::parse(json);
    if (!value || !value->is_object())
        return std::nullopt;
    AnnouncementRecords records;
    // All or nothing: a single value that is not an object rejects the complete set, so a caller
    // does not receive a partial one. An empty object gives an empty set, which differs from none.
    for (auto it = value->begin(); it != value->end(); ++it) {
        auto record = readRecordValue(it.value());
        if (!record)
            return std::nullopt;
        records.emplace(QString::fromStdString(it.key()), std::move(*record));
    }
    return records;
}

QByteArray writeRecords(const AnnouncementRecords &records)
{
    // The ids are unique already: appending skips the ordered object's linear search per member.
    Out json = Out::object();
    auto &members = static_cast<Out::object_t::Container &>(json.get_ref<Out::object_t &>());
    members.reserve(records.size());
    for (const auto &[id, record] : records)
        members.emplace_back(utf8(id), recordValue(record));
    return Json::encode(json);
}

std::optional<AnnouncementEvent> readEvent(const QByteArray &json)
{
    const auto value = Json::parse(json);
    return value ? readEventValue(*value) : std::nullopt;
}

std::optional<QList<AnnouncementEvent>> readEvents(const QByteArray &json)
{
    const auto value = Json::parse(json);
    if (!value || !value->is_array())
        return std::nullopt;
    QList<AnnouncementEvent> events;
    events.reserve(qsizetype(value->size()));
    // One unreadable event discards those already read, and the result is none. An empty array is
    // valid and gives an empty list.
    for (const Value &element : *value) {
        auto event = readEventValue(element);
        if (!event)
            return std::nullopt;
        events.append(std::move(*event));
    }
    return events;
}

QByteArray writeEvents(const QList<AnnouncementEvent> &events) { return Json::encode(eventsValue(events)); }

QByteArray writeEventsBody(const QList<AnnouncementEvent> &events)
{
    // Wraps the same array that writeEvents() gives in an object, so two events come out as
    // {"events":[…,…]}.
    Out body = Out::object();
    body["events"] = eventsValue(events);
    return Json::encode(body);
}

} // namespace AnnouncementJson

QString formatAnnouncementDate(const QDateTime &moment)
{
    // The date and time fields drop the milliseconds, so a moment is never rounded up.
    const QDateTime utc = moment.toUTC();
    const QDate date = utc.date();
    const QTime time = utc.time();
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02dZ", date.year(), date.month(), date.day(), time.hour(),
                             time.minute(), time.second());
}

std::optional<QDateTime> parseAnnouncementDate(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    // The pattern is built once and reused. Groups 1 to 6 are the date and time fields, 7 the
    // fraction, 8 the "Z", and 9 to 11 the sign, hours and minutes of an offset; the lookups below
    // depend on this numbering.
    static const QRegularExpression form(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:(Z)|([+-])(\d{2}):?(\d{2}))$)"));
    const QRegularExpressionMatch match = form.match(*text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto number = [&](int group) { return match.capturedView(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6));
    // The pattern checks digits only, so the calendar is checked here: 30 February has the right
    // form but is refused, and so is a second of 60.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    // An empty group 8 means the text ended in an offset rather than "Z", so groups 9 to 11 are
    // filled.
    if (match.capturedView(8).isEmpty()) {
        const int hours = number(10);
        const int minutes = number(11);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (match.capturedView(9) == u"-" ? -1 : 1);
    }
    // Local time is ahead of UTC for a positive offset, hence the subtraction. 12:00:00+02:00 has
    // an offset of 7200 seconds and becomes 10:00 UTC; with -0530 the offset is -19800 and 12:00
    // becomes 17:30.
    qint64 ms = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch() - qint64(offsetSeconds) * 1000;
    // The digits are padded on the right because they are a fraction: ".5" becomes "500", thus 500
    // ms and not 5, and ".1239" becomes 123 ms.
    if (const QStringView fraction = match.capturedView(7); !fraction.isEmpty()) {
        // Milliseconds: the digits after the third are dropped.
        ms += fraction.left(3).toString().leftJustified(3, QLatin1Char('0')).toInt();
    }
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

bool codePointLess(const QString &a, const QString &b)
{
    // UTF-16 code units order a character beyond U+FFFF before U+E000...U+FFFF; code points do not.
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        char32_t x = a.at(i).unicode();
        char32_t y = b.at(j).unicode();
        // A surrogate pair is joined into one code point and takes an extra step of the index. A
        // surrogate without its partner is compared by its own value. For example U+1F600 begins
        // with the unit D83D, below FF01, yet it must sort after U+FF01.
        if (QChar::isHighSurrogate(x) && i + 1 < a.size() && a.at(i + 1).isLowSurrogate()) {
            x = QChar::surrogateToUcs4(a.at(i), a.at(i + 1));
            ++i;
        }
        if (QChar::isHighSurrogate(y) && j + 1 < b.size() && b.at(j + 1).isLowSurrogate()) {
            y = QChar::surrogateToUcs4(b.at(j), b.at(j + 1));
            ++j;
        }
        if (x != y)
            return x < y;
        ++i;
        ++j;
    }
    // With no difference found, the shorter text comes first: "ab" before "abc". Equal texts give
    // false, as the sorts below require of their comparison.
    return i == a.size() && j < b.size();
}

void sortNewestFirst(QList<AnnouncementItem> &items)
{
    // Each date is parsed once, not once per comparison.
    struct Keyed {
        qint64 moment;
        qsizetype index;
    };
    // Only small keys are sorted, each remembering its item's position. The comparison still reads
    // ids out of the list, so no item may be moved before the sort has finished.
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i)
        keyed.push_back({momentKey(items.at(i)), i});
    // Later dates come first and equal dates go by ascending id. Items equal in both keep their
    // earlier order.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed &a, const Keyed &b) {
        if (a.moment != b.moment)
            return a.moment > b.moment;
        return codePointLess(items.at(a.index).id, items.at(b.index).id);
    });
    QList<AnnouncementItem> sorted;
    sorted.reserve(items.size());
    // Each position occurs once among the keys, so each item is moved out once before the emptied
    // list is replaced.
    for (const Keyed &entry : keyed)
        sorted.append(std::move(items[entry.index]));
    items = std::move(sorted);
}

// Higher priority first, then the later date, then the smaller id. Both dates are parsed at each
// call, which is costly inside a sort; sortByPriority() applies the same rules with the dates
// worked out beforehand, so a change here has to be made there too.
bool priorityOrder(const AnnouncementItem &a, const AnnouncementItem &b)
{
    if (a.priority != b.priority)
        return a.priority > b.priority;
    const qint64 ma = momentKey(a);
    const qint64 mb = momentKey(b);
    if (ma != mb)
        return ma > mb;
    return codePointLess(a.id, b.id);
}

// Reorders pointers only; the items are neither copied nor owned. No pointer may be null, as each
// is dereferenced for its date, and the items must outlive the call.
void sortByPriority(QList<const AnnouncementItem *> &items)
{
    struct Keyed {
        qint64 moment;
        const AnnouncementItem *item;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(items.size()));
    for (const AnnouncementItem *item : std::as_const(items))
        keyed.push_back({momentKey(*item), item});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (a.item->priority != b.item->priority)
            return a.item->priority > b.item->priority;
        if (a.moment != b.moment)
            return a.moment > b.moment;
        return codePointLess(a.item->id, b.item->id);
    });
    // The number of entries is unchanged, so the sorted pointers are written back in place.
    for (qsizetype i = 0; i < items.size(); ++i)
        items[i] = keyed[size_t(i)].item;
}

// Takes away one queued event for each sent one, not every equal one. With A, A, B queued and A
// sent, the second A and B remain. Events that were queued in the meantime therefore survive, even
// when equal to a sent one.
QList<AnnouncementEvent> removeSentEvents(const QList<AnnouncementEvent> &sent, const QList<AnnouncementEvent> &queued)
{
    std::vector<bool> removed(size_t(queued.size()), false);
    for (const AnnouncementEvent &event : sent) {
        for (qsizetype i = 0; i < queued.size(); ++i) {
            // A marked entry is passed over, so a second equal sent event claims the next copy. A
            // sent event with no match left is ignored.
            if (!removed[size_t(i)] && queued.at(i) == event) {
                removed[size_t(i)] = true;
                break;
            }
        }
    }
    QList<AnnouncementEvent> rest;
    // The survivors are collected in their queued order, and neither input list is changed.
    for (qsizetype i = 0; i < queued.size(); ++i) {
        if (!removed[size_t(i)])
            rest.append(queued.at(i));
    }
    return rest;
}
