#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <unicode/timezone.h>

#include <ctime>
#include <memory>

namespace TestHelpers {

// Runs a test in a time zone ("Europe/Berlin"): the C library's (TZ) and ICU's default zone, both
// put back afterwards.
class TimeZoneScope {
public:
    explicit TimeZoneScope(const QByteArray &zone)
    {
        m_hadTZ = qEnvironmentVariableIsSet("TZ");
        m_oldTZ = qgetenv("TZ");
        m_oldZone.reset(icu::TimeZone::createDefault());
        qputenv("TZ", zone);
        ::tzset();
        std::unique_ptr<icu::TimeZone> chosen(icu::TimeZone::createTimeZone(zone.constData()));
        icu::TimeZone::setDefault(*chosen);
    }
    ~TimeZoneScope()
    {
        if (m_hadTZ)
            qputenv("TZ", m_oldTZ);
        else
            qunsetenv("TZ");
        ::tzset();
        icu::TimeZone::setDefault(*m_oldZone);
    }
    TimeZoneScope(const TimeZoneScope &) = delete;
    TimeZoneScope &operator=(const TimeZoneScope &) = delete;

private:
    QByteArray m_oldTZ;
    bool m_hadTZ = false;
    std::unique_ptr<icu::TimeZone> m_oldZone;
};

} // namespace TestHelpers
