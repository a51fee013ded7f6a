#pragma once

#include <QtGlobal>

// The most a voice answer (a dictation, an ask, a selection translation) may hold. Far above any
// real answer: a dictation of the longest recording is a few thousand characters, an ask answer a
// few tens of thousands. An answer past either bound fails as a network failure, so the round
// keeps its recording for a retry instead of pasting, showing and storing the whole of it.
namespace VoiceAnswerLimits {

// Bytes of the answer's body as it arrives, before anything is decoded.
inline constexpr qint64 kMaxBodyBytes = qint64(8) << 20;
// UTF-16 units of the answer's text, and of the partial text streamed before it.
inline constexpr qsizetype kMaxTextLength = 200'000;

} // namespace VoiceAnswerLimits
