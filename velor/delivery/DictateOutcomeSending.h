#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

// Where dictation learning delivers one outcome report of its outbox (the backend client).
class DictateOutcomeSending {
public:
    struct Outcome {
        bool delivered = false;             // false: keep the report and send it again later
        std::optional<QString> learnedTerm; // a word the server just added to the dictionary
        friend bool operator==(const Outcome &, const Outcome &) = default;
    };

    virtual ~DictateOutcomeSending() = default;
    // Sends the encoded report as the request body. Never throws.
    [[nodiscard]] virtual QCoro::Task<Outcome> reportDictateOutcome(QByteArray body) = 0;
};
