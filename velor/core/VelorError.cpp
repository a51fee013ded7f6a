#include "core/VelorError.h"

#include "app/L10n.h"
#include "app/L10nState.h"

QString VelorError::message() const
{
    return L10n::format(sourceText());
}

QString VelorError::logText() const
{
    const QString key = sourceText();
    const std::optional<L10nState::StringTable> english = L10nState::shared().table(AppLanguage::english);
    return english ? english->value(key, key) : key;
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

QString logDescription(const std::exception &error)
{
    if (const auto *velorError = dynamic_cast<const VelorError *>(&error))
        return velorError->logText();
    return QString::fromUtf8(error.what());
}

QString logDescription(const std::exception_ptr &error)
{
    if (!error)
        return QStringLiteral("-");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &caught) {
        return logDescription(caught);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
