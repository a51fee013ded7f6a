/*
 * Turns a start report into one line of text, with the engine's name from rawValue followed by the
 * stage times and the input route.
 */
#include "audio/AudioStartReport.h"

QString AudioStartReport::rawValue(Engine engine)
{
    switch (engine) {
    case Engine::audioQueue:
        return QStringLiteral("audio-queue");
    case Engine::freshAfterQueue:
        return QStringLiteral("fresh-after-queue");
    case Engine::kept:
        return QStringLiteral("kept");
    case Engine::fresh:
        return QStringLiteral("fresh");
    case Engine::freshAfterKept:
        return QStringLiteral("fresh-after-kept");
    case Engine::legacy:
        return QStringLiteral("legacy");
    }
    return QStringLiteral("fresh");
}

QString AudioStartReport::logSummary() const
{
    // Each arg call fills the lowest placeholder left, so the calls must keep the order of the
    // text. The built-in fallback and the microphone's UID and name are not included.
    return QStringLiteral("engine=%1 issued=%2ms wait=%3ms build=%4ms tap=%5ms file=%6ms prepare=%7ms start=%8ms input=%9")
        .arg(rawValue(engine))
        .arg(issuedMs)
        .arg(waitMs)
        .arg(buildMs)
        .arg(tapMs)
        .arg(fileMs)
        .arg(prepareMs)
        .arg(startMs)
        .arg(inputRoute);
}
