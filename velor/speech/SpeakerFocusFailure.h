#pragma once

#include "core/VelorError.h"

#include <QString>

// Why the speaker-focus filter could not produce the user's voice alone. The voice session tells
// only noSpeech apart (the filtered audio held nothing but silence); every other case makes the
// round go on with the unfiltered recording.
class SpeakerFocusFailure final : public VelorError {
public:
    enum class Kind { resources, profile, recording, interrupted, tooShort, noSpeech, accountChanged, storage };

    explicit SpeakerFocusFailure(Kind kind) : m_kind(kind) {}

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] QString sourceText() const override
    {
        return m_kind == Kind::noSpeech ? QStringLiteral("未识别到你的声音，请再说一次") : QStringLiteral("这次没有成功，请再试一次");
    }

private:
    Kind m_kind;
};
