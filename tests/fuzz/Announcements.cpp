// Announcements: the list the backend sends, and the items, records and events kept on disk. What
// is kept reads back equal.
#include "FuzzInput.h"

#include "announcements/AnnouncementRecords.h"

// The first byte modulo 4 picks the reader and the remaining bytes are its body, so a first byte
// of 6 reads records. A body the reader refuses ends the case without a failure.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray body = Fuzz::bytes(data + 1, size - 1);
    switch (data[0] % 4) {
    case 0:
        // The second read is compared as an optional, so written output that can't be read back
        // fails the check just as a changed value does.
        if (const auto list = AnnouncementJson::readList(body))
            Fuzz::check(
                AnnouncementJson::readList(AnnouncementJson::writeList(*list)) == list, "a list reads back equal");
        break;
    case 1:
        if (const auto item = AnnouncementJson::readItem(body))
            Fuzz::check(
                AnnouncementJson::readItem(AnnouncementJson::writeItem(*item)) == item, "an item reads back equal");
        break;
    case 2:
        if (const auto records = AnnouncementJson::readRecords(body))
            Fuzz::check(AnnouncementJson::readRecords(AnnouncementJson::writeRecords(*records)) == records,
                "the records read back equal");
        break;
    case 3:
        // The same body then goes to the single-event reader, whether or not it was accepted as a
        // list, only to exercise it.
        if (const auto events = AnnouncementJson::readEvents(body))
            Fuzz::check(AnnouncementJson::readEvents(AnnouncementJson::writeEvents(*events)) == events,
                "the events read back equal");
        (void)AnnouncementJson::readEvent(body);
        break;
    }
    return 0;
}
