#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <map>
#include <optional>

// The value records of announcements: the list the backend returns for one placement, its items
// with their pages, images, button and the server's per-user display state, the placements, the
// device's own display record of an announcement and the events reported back.
//
// JSON reading is lenient field by field, in one of four ways (each field names its own):
//   required         a missing, null or mistyped value fails the whole record
//   strict optional  missing or null leaves the field absent; a mistyped value fails the record
//   optional         missing, null, mistyped or a failing nested record leaves the field absent
//   default X        missing, null, mistyped or a failing nested record gives X
// JSON null counts as missing. An integer is a JSON integer only (2.0 and 2.5 are not integers);
// a number is any JSON number; a Boolean is true or false only. Ranges are never checked.
// Writing leaves absent optionals out and writes defaults as ordinary values; reading back what
// was written gives an equal record.

enum class AnnouncementPlacement { app, keyboard, inbox, home, banner };

namespace AnnouncementPlacements {
inline constexpr std::array<AnnouncementPlacement, 5> all = {
    AnnouncementPlacement::app, AnnouncementPlacement::keyboard, AnnouncementPlacement::inbox,
    AnnouncementPlacement::home, AnnouncementPlacement::banner,
};
// "app", "keyboard", "inbox", "home", "banner".
[[nodiscard]] QString text(AnnouncementPlacement placement);
// Exactly one of the five texts, letter case included; none for any other text.
[[nodiscard]] std::optional<AnnouncementPlacement> fromText(const QString &text);
} // namespace AnnouncementPlacements

struct AnnouncementItem {
    struct Trigger {
        QString type = QStringLiteral("open"); // default "open"; "upgrade" marks a what's-new note
        std::optional<QString> version;        // optional
        friend bool operator==(const Trigger &, const Trigger &) = default;
    };
    struct Frequency {
        qint64 maxShows = 1;          // default 1; 0 or less: no limit
        double minIntervalHours = 24; // default 24
        bool closeMeansDone = true;   // default true
        friend bool operator==(const Frequency &, const Frequency &) = default;
    };
    struct KeyboardSlot {
        QString text;      // default empty
        qint64 maxShows = 3; // default 3
        friend bool operator==(const KeyboardSlot &, const KeyboardSlot &) = default;
    };
    // Read strictly: a missing "url" or "sha256", or a mistyped value, fails the image.
    struct Image {
        QString url;
        QString sha256;
        std::optional<qint64> width;
        std::optional<qint64> height;
        friend bool operator==(const Image &, const Image &) = default;
    };
    struct Page {
        std::optional<Image> image; // an image that fails leaves the page without one
        QString title;
        QString body; // the body markup (AnnouncementBody)
        friend bool operator==(const Page &, const Page &) = default;
    };
    // Read strictly: a missing "label" or a mistyped "url" fails the button.
    struct Button {
        QString label;
        std::optional<QString> url;
        friend bool operator==(const Button &, const Button &) = default;
    };
    // The server's record of what this user saw and did; every field optional. Dates are texts
    // kept as received.
    struct ServerState {
        std::optional<qint64> shownCount;
        std::optional<QString> lastShownAt;
        std::optional<QString> readAt;
        std::optional<QString> doneAt;
        std::optional<qint64> keyboardShownCount;
        std::optional<QString> lastKeyboardShownAt;
        friend bool operator==(const ServerState &, const ServerState &) = default;
    };

    static constexpr int kMaxPages = 6;

    QString id;                              // required
    qint64 revision = 1;                     // default 1
    QString kind = QStringLiteral("notice"); // default "notice"
    qint64 priority = 0;                     // default 0
    std::optional<QString> publishedAt;      // optional date text
    bool active = true;
    Trigger trigger;
    Frequency frequency;
    bool popup = false;
    std::optional<KeyboardSlot> keyboard;
    bool inbox = true;
    bool home = false;
    bool banner = false;
    bool website = false;
    QString title;
    QList<Page> pages; // at most kMaxPages; any non-object element leaves none
    std::optional<Button> button;
    ServerState state;

    // The plain text of the first page's body trimmed, else the first page's title; empty
    // without pages (AnnouncementBody.cpp).
    [[nodiscard]] QString summaryText() const;

    friend bool operator==(const AnnouncementItem &, const AnnouncementItem &) = default;
};

struct AnnouncementList {
    struct Settings {
        double minIntervalHours = 24; // default 24
        friend bool operator==(const Settings &, const Settings &) = default;
    };
    Settings settings;
    // Each element of "items" is read on its own; one that is not an object or has no text "id"
    // is dropped and the others keep their order. A non-array "items" gives none.
    QList<AnnouncementItem> items;

    friend bool operator==(const AnnouncementList &, const AnnouncementList &) = default;
};

// The device's own display record of one announcement, kept per item id.
struct AnnouncementLocalRecord {
    qint64 revision = 1;
    qint64 shownCount = 0;
    std::optional<QString> lastShownAt;
    bool done = false;
    bool read = false;
    qint64 keyboardShownCount = 0;
    std::optional<QString> lastKeyboardShownAt;

    friend bool operator==(const AnnouncementLocalRecord &, const AnnouncementLocalRecord &) = default;
};

// Local records by item id.
using AnnouncementRecords = std::map<QString, AnnouncementLocalRecord>;

// One report of what the user saw or did. Read strictly.
struct AnnouncementEvent {
    QString id;
    qint64 revision = 0;
    QString type;      // "shown", "page", "click", "dismiss", "complete", "open"; any text is read
    QString placement; // the placement's text; any text is read
    std::optional<qint64> page; // counted from 1
    QString at;                 // date text

    friend bool operator==(const AnnouncementEvent &, const AnnouncementEvent &) = default;
};

// The JSON forms. Readers take UTF-8 JSON text; a text that is not JSON reads as a failure.
namespace AnnouncementJson {

// None when the JSON is not an object.
[[nodiscard]] std::optional<AnnouncementList> readList(const QByteArray &json);
[[nodiscard]] QByteArray writeList(const AnnouncementList &list);
// None when the JSON is not an object or lacks a text "id".
[[nodiscard]] std::optional<AnnouncementItem> readItem(const QByteArray &json);
[[nodiscard]] QByteArray writeItem(const AnnouncementItem &item);
// None when the JSON is not an object whose every value is an object.
[[nodiscard]] std::optional<AnnouncementRecords> readRecords(const QByteArray &json);
[[nodiscard]] QByteArray writeRecords(const AnnouncementRecords &records);
// None when the JSON is not an object or a member fails its reading.
[[nodiscard]] std::optional<AnnouncementEvent> readEvent(const QByteArray &json);
// None when the JSON is not an array of readable events.
[[nodiscard]] std::optional<QList<AnnouncementEvent>> readEvents(const QByteArray &json);
[[nodiscard]] QByteArray writeEvents(const QList<AnnouncementEvent> &events);
// {"events": [...]}: the upload body.
[[nodiscard]] QByteArray writeEventsBody(const QList<AnnouncementEvent> &events);

} // namespace AnnouncementJson

// Date texts: written in UTC as 2024-05-01T08:30:00Z (seconds truncated, no fraction); read with
// "Z" or a numeric offset (+0200, also +02:00) and an optional fraction of a second. An absent,
// empty or unreadable text gives none, never an error.
[[nodiscard]] QString formatAnnouncementDate(const QDateTime &moment);
[[nodiscard]] std::optional<QDateTime> parseAnnouncementDate(const std::optional<QString> &text);

// Newest first: later publishedAt first (no or an unreadable date sorts after every dated item),
// equal moments by id compared by code point; stable.
void sortNewestFirst(QList<AnnouncementItem> &items);
// Higher priority first, then the newest-first order.
[[nodiscard]] bool priorityOrder(const AnnouncementItem &a, const AnnouncementItem &b);
// The items sorted by priorityOrder, each date parsed once.
void sortByPriority(QList<const AnnouncementItem *> &items);
// Texts compared code point by code point (a text that begins the other is smaller).
[[nodiscard]] bool codePointLess(const QString &a, const QString &b);

// The queued events left once `sent` went out: for each sent event the first queued event equal
// to it in all six fields is removed; the others stay in order.
[[nodiscard]] QList<AnnouncementEvent> removeSentEvents(const QList<AnnouncementEvent> &sent,
                                                        const QList<AnnouncementEvent> &queued);
