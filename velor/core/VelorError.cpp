#include "core/VelorError.h"

#include "app/L10n.h"

QString VelorError::message() const
{
    return L10n::format(sourceText());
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
