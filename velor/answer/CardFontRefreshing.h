#pragma once

#include <QCoroTask>
#include <QUrl>

// The answer cards' remote font (CardFontStore), refreshed at launch.
class CardFontRefreshing {
public:
    virtual ~CardFontRefreshing() = default;
    virtual QCoro::Task<> refresh(QUrl baseURL) = 0;
};
