#pragma once

#include "core/Log.h"
#include "answer/MacCardFontRefreshing.h"

// Stands in for CardFontStore until the answer cards' remote font is built.
class StandInCardFontStore final : public MacCardFontRefreshing {
public:
    QCoro::Task<> refresh(QUrl) override
    {
        qCInfo(lcHUD).noquote() << "MAC-CARDFONT stand-in refresh";
        co_return;
    }
};
