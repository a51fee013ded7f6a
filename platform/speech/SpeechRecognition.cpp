#include "platform/speech/SpeechRecognition.h"

#include "platform/speech/linux/PocketSphinxRecognition.h"

#include <atomic>

namespace {
std::atomic<SpeechRecognition *> g_override{nullptr};
}

QString speechAssetStatusName(SpeechAssetStatus status)
{
    switch (status) {
    case SpeechAssetStatus::unsupported:
        return QStringLiteral("unsupported");
    case SpeechAssetStatus::supported:
        return QStringLiteral("supported");
    case SpeechAssetStatus::downloading:
        return QStringLiteral("downloading");
    case SpeechAssetStatus::installed:
        return QStringLiteral("installed");
    }
    return QStringLiteral("unknown");
}

SpeechRecognition &SpeechRecognition::shared()
{
    if (SpeechRecognition *recognition = g_override.load())
        return *recognition;
    static PocketSphinxRecognition recognition;
    return recognition;
}

void SpeechRecognition::setShared(SpeechRecognition *recognition)
{
    g_override.store(recognition);
}
