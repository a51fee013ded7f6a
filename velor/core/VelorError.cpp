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

QString describeError(const std::exception_ptr &error)
{
    if (!error)
        return QStringLiteral("-");
    try {
        std::rethrow_exception(error);
    } catch (const VelorError &velorError) {
        return velorError.message();
    } catch (const std::exception &other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
