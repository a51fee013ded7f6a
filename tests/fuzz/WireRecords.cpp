// The wire records the backend sends: the first byte picks the reader, the rest is the body. A
// strict record refuses a body only with Json::DecodingError.
#include "FuzzInput.h"

#include "answer/CardFontRecords.h"
#include "backend/DictateStream.h"
#include "backend/SoulDTO.h"
#include "context/KnowledgeSource.h"
#include "network/BackendErrorPayload.h"
#include "network/CalendarCreateEvent.h"
#include "network/DailyUsageBucket.h"
#include "network/InviteSnapshot.h"
#include "network/MergePreview.h"
#include "network/QuotaSnapshot.h"
#include "network/ServerPhrase.h"
#include "network/SessionTokenResponse.h"
#include "network/Skill.h"
#include "network/SyncVersions.h"
#include "network/UserMemory.h"
#include "network/UserStats.h"
#include "network/Variant.h"
#include "network/WireList.h"
#include "sync/UserDataRevs.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    Fuzz::makeApplication(argc, argv);
    return 0;
}

namespace {

// The lambda sends an array to the list reader and any other JSON, an object or a bare number
// alike, to the record's own decoder. One body therefore exercises one of the two paths, and T
// needs nothing but a static decode that takes a Json::Value.
template<typename T> void decodeOneAndList(const QByteArray &body)
{
    Fuzz::decodeJson(body, [](const Json::Value &json) {
        if (json.is_array())
            (void)WireList::decode<T>(json);
        else
            (void)T::decode(json);
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The first byte is read below, so an empty input has to leave here. An input of one byte goes
    // on with an empty body.
    if (size < 1)
        return 0;
    const QByteArray body = Fuzz::bytes(data + 1, size - 1);
    const std::optional<QString> lang = QStringLiteral("en");
    // Byte 20 wraps round to case 0. A new reader needs a new case and a larger divisor, or its
    // number is never reached; changing the divisor also changes which reader an already saved
    // input picks.
    switch (data[0] % 20) {
    case 0:
        decodeOneAndList<QuotaSnapshot>(body);
        break;
    case 1:
        decodeOneAndList<SessionTokenResponse>(body);
        break;
    case 2:
        decodeOneAndList<UserStats>(body);
        break;
    case 3:
        decodeOneAndList<Skill>(body);
        break;
    case 4:
        decodeOneAndList<UserMemory>(body);
        break;
    case 5:
        decodeOneAndList<InviteSnapshot>(body);
        break;
    case 6:
        decodeOneAndList<MergePreview>(body);
        break;
    case 7:
        decodeOneAndList<DailyUsageBucket>(body);
        break;
    case 8:
        decodeOneAndList<ServerPhrase>(body);
        break;
    case 9:
        decodeOneAndList<CalendarCreateEvent>(body);
        break;
    case 10:
        decodeOneAndList<Variant>(body);
        break;
    case 11:
        decodeOneAndList<SoulDTO>(body);
        break;
    case 12:
        decodeOneAndList<InviteCode>(body);
        break;
    // Both readers get the same body and language, as either may be asked about one error answer.
    case 13:
        (void)BackendErrorPayload::quotaExceeded(body, lang);
        (void)BackendErrorPayload::gate(body, lang);
        break;
    case 14:
        (void)SyncVersions::parseHeader(QString::fromUtf8(body));
        break;
    case 15:
        (void)StreamErrorPayload::decodeUtf8(body);
        break;
    case 16: {
        // An event of the dictation stream: its name up to the first line feed, then its data.
        const qsizetype split = body.indexOf('\n');
        // For "a\nb" the split is 1, the event "a" and the data "b". Without a line feed the event
        // is empty and the whole body is data. A line feed at the very end is fine too: slicing at
        // the size gives an empty view.
        const QByteArrayView event = split < 0 ? QByteArrayView() : QByteArrayView(body).first(split);
        const QByteArrayView payload = split < 0 ? QByteArrayView(body) : QByteArrayView(body).sliced(split + 1);
        (void)DictateStream::decode(event, payload, QStringLiteral("request-1"));
        break;
    }
    case 17:
        (void)UserDataRevs::decode(body);
        break;
    case 18:
        (void)KnowledgeSource::parseList(QString::fromUtf8(body));
        break;
    // This reader may refuse with either of two exception types. Another type escapes the function
    // and ends the run as a finding.
    case 19:
        try {
            (void)decodeCardFontResponse(body);
        } catch (const VelorError &) {
        } catch (const CardFontDecodeError &) {
        }
        break;
    }
    return 0;
}
