#pragma once

#include "core/Json.h"

#include <QString>
#include <QUuid>

// One phrase of the user's context library: a named text kept for insertion and for asks.
struct Snippet {
    QUuid id;
    QString name;
    QString body;

    // {"id" (upper-case UUID text), "name", "body"}: all three required on reading; throws
    // Json::DecodingError.
    [[nodiscard]] Json::Ordered encode() const;
    [[nodiscard]] static Snippet decode(const Json::Value &json);

    // Canonically equivalent texts are equal.
    friend bool operator==(const Snippet &a, const Snippet &b)
    {
        return a.id == b.id && a.name.normalized(QString::NormalizationForm_C) == b.name.normalized(QString::NormalizationForm_C)
               && a.body.normalized(QString::NormalizationForm_C) == b.body.normalized(QString::NormalizationForm_C);
    }
};
