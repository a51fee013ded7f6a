// The ask stream's collector: any head and body end in exactly one outcome, whatever the
// callbacks were told on the way.
#include "CollectorInput.h"

#include "backend/SSEEventCollector.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    Fuzz::makeApplication(argc, argv);
    return 0;
}

// Builds a response from the input, feeds it to the collector in order (head, body chunks, end)
// and counts the outcomes. Inputs under two bytes are skipped. A first byte of 0x2F gives no head
// and a transport error, since 47 % 16 picks status 0 and bit 0x20 is set.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::optional<Fuzz::CollectorInput> input = Fuzz::collectorInput(data, size);
    if (!input)
        return 0;
    qsizetype told = 0;
    const auto text = [&told](const QString &value) { told += value.size(); };
    AskStreamCallbacks callbacks;
    callbacks.onTranscription = text;
    callbacks.onTaskLabel = text;
    callbacks.onEffortDecided = text;
    callbacks.onAnswerChunk = text;
    callbacks.onMode = text;
    callbacks.onPresentInHud = [&told](bool shown) { told += shown; };
    callbacks.onHint = text;
    SSEEventCollector collector(callbacks);
    int outcomes = 0;
    // Set before the head is delivered, so an outcome reported that early is counted too.
    collector.onFinish = [&outcomes](const SSEEventCollector::Outcome &) { ++outcomes; };
    collector.receiveResponse(input->head);
    Fuzz::feedChunks(*input, [&collector](QByteArrayView chunk) { collector.receiveData(chunk); });
    collector.complete(input->transportError);
    // A second end must add no outcome. The check comes after both, so it catches a missing
    // outcome as well as a repeated one.
    collector.complete(std::nullopt);
    Fuzz::check(outcomes == 1, "exactly one outcome");
    (void)collector.rejectedBeforeStream();
    (void)collector.transportFailure();
    return 0;
}
