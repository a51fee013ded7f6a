/*
 * Maps each recorder error code to the message the user sees. The return after the switch gives a
 * code value that matches no case the captureFailed text.
 */
#include "audio/AudioRecorderError.h"

QString AudioRecorderError::sourceText() const
{
    switch (m_code) {
    case Code::microphoneDenied:
        return QStringLiteral("需要麦克风权限");
    case Code::alreadyRecording:
        return QStringLiteral("录音已在进行中");
    case Code::notRecording:
        return QStringLiteral("当前没有录音");
    case Code::startCancelled:
        return QStringLiteral("录音已取消");
    case Code::captureFailed:
        return QStringLiteral("停止录音失败");
    case Code::startTimedOut:
        return QStringLiteral("麦克风启动超时，请重试");
    }
    return QStringLiteral("停止录音失败");
}
