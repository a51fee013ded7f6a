#pragma once

#include <QString>

// The last text delivered into the focused field, with the history-hints key
// ("dictation.historyHints." + account key) that was in force when it was recognised.
struct RecognitionReference {
    QString accountKey;
    QString text;
    friend bool operator==(const RecognitionReference &, const RecognitionReference &) = default;
};
