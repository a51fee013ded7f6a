#pragma once

#include <QString>
#include <QStringList>

// Every user-visible text of the global shortcuts, by its simplified-Chinese key (the string tables
// translate them), and the one place that formats them: L10n::format with the arguments as texts.
namespace ShortcutStrings {

// Action titles.
inline const QString dictateTitle = QStringLiteral("听写");
inline const QString translateTitle = QStringLiteral("翻译");
inline const QString askTitle = QStringLiteral("说说");
inline const QString refineTitle = QStringLiteral("语音修改");
inline const QString voiceDialogTitle = QStringLiteral("Lumaro");

// Usage hints under a binding in settings ({0}: the binding's display name).
inline const QString dictateHint = QStringLiteral("轻按 {0} 开始和停止听写。");
inline const QString translateHint = QStringLiteral("按下 {0} 开始和停止翻译。");
inline const QString askHint = QStringLiteral("按下 {0} 开始和停止说说。");
inline const QString refineHint = QStringLiteral("选中文本后,按下开始和停止语音修改。");
inline const QString voiceDialogHint = QStringLiteral("按下 {0} 呼出Lumaro 语音对话,再按收起。");

// A modifier label for the left or the right key of its kind ({0}: the label). The Fn kind, which
// Right Ctrl carries on Linux, is shown as the right-side key too.
inline const QString leftSide = QStringLiteral("左 {0}");
inline const QString rightSide = QStringLiteral("右 {0}");

// Capture notices.
inline const QString alreadyBound = QStringLiteral("这个键已经绑给「{0}」了");
inline const QString shiftNotice = QStringLiteral("输入法也用 Shift 切换中英文的话，会跟着一起切换，可以在输入法设置里关掉");

[[nodiscard]] QString format(const QString &key, const QStringList &arguments = {});

} // namespace ShortcutStrings
