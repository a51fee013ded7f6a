// The dictation stream's collector: any head and body end in exactly one outcome.
#include "CollectorInput.h"

#include "backend/DictateSSECollector.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    Fuzz::makeApplication(argc, argv);
    return 0;
}

// Drives one dictation response through the collector, from head to end of task, and counts its
// outcomes. The collector also gets the MIME type: a first byte of 0x10 gives status 200 with
// application/json, and 0x00 the same status with text/event-stream.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::optional<Fuzz::CollectorInput> input = Fuzz::collectorInput(data, size);
    if (!input)
        return 0;
    qsizetype chunkText = 0;
    DictateSSECollector collector(
        [&chunkText](const QString &text) { chunkText += text.size(); }, QStringLiteral("request-1"));
    int outcomes = 0;
    collector.onFinish = [&outcomes](const DictateSSECollector::Outcome &outcome) {
        ++outcomes;
        // Only the result alternative carries text to read; other outcomes are just counted.
        if (const auto *result = std::get_if<BackendDictateResult>(&outcome))
            (void)result->text.size();
    };
    collector.receiveResponse(input->head, input->mimeType);
    Fuzz::feedChunks(*input, [&collector](QByteArrayView chunk) { collector.receiveData(chunk); });
    collector.complete(input->transportError);
    // Ending again, now without an error, must not report a second outcome.
    collector.complete(std::nullopt);
    Fuzz::check(outcomes == 1, "exactly one outcome");
    (void)collector.rejectedBeforeStream();
    (void)collector.transportFailure();
    return 0;
}
