#pragma once

#include <QString>

#include <optional>

// What a successful start did: which capture path records, and how long each stage took (whole
// milliseconds) from the moment the user asked.
struct AudioStartReport {
    enum class Engine { audioQueue, freshAfterQueue, kept, fresh, freshAfterKept, legacy };

    Engine engine = Engine::fresh;
    int issuedMs = 0;  // action issued → start of the capture work (after its bounded waits)
    int waitMs = 0;    // device resolution and every failed earlier attempt
    int buildMs = 0;   // building the queue capture or the engine unit
    int tapMs = 0;     // obtaining the tap formats (engine path)
    int fileMs = 0;    // opening the WAV file and handing the tap session over (engine path)
    int prepareMs = 0; // the engine's prepare step (engine path)
    int startMs = 0;   // until the first buffer (queue path) or the engine start
    QString inputRoute = QStringLiteral("default");
    bool fellBackToBuiltIn = false; // a Bluetooth input delivered nothing; the local microphone records
    std::optional<QString> microphoneUID;
    std::optional<QString> microphoneName;

    [[nodiscard]] static QString rawValue(Engine engine);
    // "engine=<raw> issued=<n>ms wait=<n>ms build=<n>ms tap=<n>ms file=<n>ms prepare=<n>ms
    // start=<n>ms input=<route>"
    [[nodiscard]] QString logSummary() const;

    friend bool operator==(const AudioStartReport &, const AudioStartReport &) = default;
};
