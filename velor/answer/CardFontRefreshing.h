#pragma once

#include <QCoroTask>
#include <QUrl>

// The answer cards' remote font (CardFontStore), refreshed at launch.
class MacCardFontRefreshing {
public:
    virtual ~MacCardFontRefreshing() = default;
    virtual QCoro::Task<> refresh(QUrl baseURL) = 0;
};
