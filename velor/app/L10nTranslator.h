#pragma once

#include <QTranslator>

// Resolves qsTr()/tr() texts from Velor's string tables in the current interface language, so
// texts handed to Qt as keys follow the same tables as L10n::format. A disambiguation is the
// lookup context: qsTr("关闭", "开关") tries "关闭@@开关" first, then "关闭". Texts without an
// entry stay as written (in simplified Chinese most texts have none: the key is the text).
class L10nTranslator : public QTranslator {
    Q_OBJECT

public:
    using QTranslator::QTranslator;

    [[nodiscard]] bool isEmpty() const override { return false; }
    [[nodiscard]] QString translate(const char *context, const char *sourceText, const char *disambiguation = nullptr,
                                    int n = -1) const override;
};
