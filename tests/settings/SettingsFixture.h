#pragma once

#include "core/Json.h"

#include <QFile>
#include <QString>

#include <stdexcept>

namespace SettingsFixture {

// A recorded server answer from tests/fixtures/settings/, parsed; throws when it is missing.
inline Json::Value load(const QString &name)
{
    QFile file(QStringLiteral(VELOR_FIXTURES_DIR "/settings/") + name);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing fixture " + name.toStdString());
    return Json::parseOrThrow(file.readAll());
}

} // namespace SettingsFixture
