#pragma once

#include <QString>

// The last text delivered into the focused field, with the history-hints key
// ("dictation.historyHints." + account key) that was in force when it was recognised.
struct MacRecognitionReference {
    QString accountKey;
    QString text;
    friend bool operator==(const MacRecognitionReference &, const MacRecognitionReference &) = default;
};
