/*
 * Builds what() from message(), keeping the UTF-8 bytes in m_what so the pointer outlives the
 * call.
 */
#include "core/VelorError.h"

QString VelorError::message() const
{
    return sourceText();
}

const char *VelorError::what() const noexcept
{
    try {
        m_what = message().toUtf8();
    } catch (...) {
        return "VelorError";
    }
    return m_what.constData();
}
