#pragma once

#include <QList>
#include <QString>

// The personas as the status menu lists them (MacSoulsStore).
class MacSoulsStoring {
public:
    struct Soul {
        QString id;
        QString name;
        bool active = false;
    };
    virtual ~MacSoulsStoring() = default;
    virtual void loadCached() = 0;
    [[nodiscard]] virtual QList<Soul> allSouls() const = 0;
    virtual void activate(const QString &id) = 0;
};
