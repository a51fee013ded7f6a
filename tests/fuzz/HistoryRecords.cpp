// History: the server's interaction records, the stored record payloads and the sync ledger.
// A stored record that decodes is written again and reads back equal.
#include "FuzzInput.h"

#include "history/HistoryPersistence.h"
#include "history/HistorySyncLedger.h"
#include "history/InteractionLog.h"
#include "history/ServerInteractionLog.h"
#include "network/WireList.h"

// The first byte modulo 4 picks the decoder and the rest is its input. The JSON cases go through
// decodeJson, which drops unparsable input and accepts a VelorError as a refusal. The other two
// hand over raw bytes and take an empty optional as the refusal.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray body = Fuzz::bytes(data + 1, size - 1);
    switch (data[0] % 4) {
    case 0:
        // An array goes through the list decoder and any other JSON value through the
        // single-record one, so both paths are reached.
        Fuzz::decodeJson(body, [](const Json::Value &json) {
            if (json.is_array())
                (void)WireList::decode<ServerInteractionLog>(json);
            else
                (void)ServerInteractionLog::decode(json);
        });
        break;
    case 1:
        if (const std::optional<InteractionLog> record = HistoryPersistence::decodeRecord(body)) {
            // A record that decodes but can't be encoded is skipped, not reported.
            if (const std::optional<QByteArray> stored = HistoryPersistence::encodeRecord(*record))
                Fuzz::check(HistoryPersistence::decodeRecord(*stored) == record, "a stored record reads back equal");
        }
        break;
    case 2:
        Fuzz::decodeJson(body, [](const Json::Value &json) { (void)InteractionLog::decode(json); });
        break;
    case 3:
        if (const std::optional<HistorySyncLedger> ledger = HistorySyncLedger::decode(body)) {
            if (const std::optional<QByteArray> stored = ledger->encode()) {
                const std::optional<HistorySyncLedger> again = HistorySyncLedger::decode(*stored);
                // Compares the two encodings rather than the ledgers, so encoding the reread
                // ledger must give the same bytes.
                Fuzz::check(again && again->encode() == stored, "the ledger reads back equal");
            }
        }
        break;
    }
    return 0;
}
