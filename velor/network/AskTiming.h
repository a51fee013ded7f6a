#pragma once

#include <QtGlobal>

// How long the backend spent on an ask question, in milliseconds, and how many web searches ran.
struct AskTiming {
    qint64 transcribeMs = 0;
    qint64 respondMs = 0;
    qint64 searchCalls = 0;
    qint64 totalMs = 0;
    friend bool operator==(const AskTiming &, const AskTiming &) = default;
};
