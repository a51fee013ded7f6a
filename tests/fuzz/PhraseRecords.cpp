// Phrase sync: the server's list and the outbox kept on disk. An outbox that decodes is stored
// again and reads back equal.
#include "FuzzInput.h"

#include "sync/PhraseOutbox.h"
#include "sync/PhraseServerList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray body = Fuzz::bytes(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        try {
            (void)PhraseServerList::decode(body);
        } catch (const VelorError &) {
        }
        return 0;
    }
    Fuzz::decodeJson(body, [](const Json::Value &json) {
        const PhraseOutbox outbox = PhraseOutbox::decode(json);
        Fuzz::check(
            PhraseOutbox::decode(Json::Value::parse(outbox.encode().dump())) == outbox, "the outbox reads back equal");
    });
    return 0;
}
