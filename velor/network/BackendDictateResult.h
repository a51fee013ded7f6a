#pragma once

#include <QString>

#include <optional>

// How long the backend spent on a dictation, from its "x-asr-ms", "x-polish-ms" and "x-total-ms"
// headers (0 for a header that is missing or unreadable).
struct DictateTiming {
    qint64 asrMs = 0;
    qint64 polishMs = 0;
    qint64 totalMs = 0;
    friend bool operator==(const DictateTiming &, const DictateTiming &) = default;
};

// The result of one dictation.
struct BackendDictateResult {
    QString text;
    DictateTiming timing;
    std::optional<QString> requestId;
    std::optional<QString> snippetName;
    bool notEdit = false;   // a spoken edit that left the source text alone
    bool truncated = false; // the text may be incomplete
    friend bool operator==(const BackendDictateResult &, const BackendDictateResult &) = default;
};
