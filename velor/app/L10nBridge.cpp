/*
 * Connects QML views to the interface language: calls are converted from QML's types (language
 * codes, variants, doubles) and passed on to L10n or the shared VelorLanguageModel, which hold the
 * state. The model's signals are passed on as the bridge's own, which makes bindings read their
 * properties again. Apart from the engine pointer the bridge stores nothing, so its getters ask
 * afresh on every read.
 */
#include "app/L10nBridge.h"

#include "app/L10n.h"
#include "app/VelorLanguageModel.h"

#include <QQmlEngine>

#include <algorithm>
#include <cmath>

L10nBridge::L10nBridge(QQmlEngine *engine)
    : m_engine(engine)
{
    VelorLanguageModel &model = VelorLanguageModel::shared();
    connect(&model, &VelorLanguageModel::choiceChanged, this, &L10nBridge::choiceChanged);
    connect(&model, &VelorLanguageModel::languageChanged, this, [this] {
        Q_EMIT languageChanged();
        // The QPointer turns null when the engine is destroyed, so a late language change then
        // skips retranslate().
        if (m_engine)
            m_engine->retranslate();
    });
}

L10nBridge *L10nBridge::create(QQmlEngine *engine, QJSEngine *)
{
    return new L10nBridge(engine); // owned by the engine
}

QString L10nBridge::language() const
{
    return AppLanguages::code(VelorLanguageModel::shared().language());
}

QString L10nBridge::choice() const
{
    const auto choice = VelorLanguageModel::shared().choice();
    return choice ? AppLanguages::code(*choice) : QString();
}

QStringList L10nBridge::availableLanguages() const
{
    QStringList codes;
    for (AppLanguage language : L10n::availableLanguages())
        codes.append(AppLanguages::code(language));
    return codes;
}

QString L10nBridge::format(const QString &key, const QVariantList &arguments, const QString &context) const
{
    QList<L10n::Argument> converted;
    converted.reserve(arguments.size());
    for (const QVariant &argument : arguments) {
        switch (argument.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float: {
            // JavaScript has one number type: 3 is the integer 3, 2.5 stays a fraction.
            const double value = argument.toDouble();
            // Below 2^53 each whole double is an exact integer: 3.0 becomes "3" and -0.0 becomes
            // "0". Larger values, infinities and NaN stay doubles, which also keeps the cast to
            // qint64 in range.
            if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9007199254740992.0)
                converted.append(qint64(value));
            else
                converted.append(value);
            break;
        }
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            converted.append(argument.toLongLong());
            break;
        default:
            // Other types go in as their toString() text, so a boolean reads "true" or "false".
            converted.append(argument.toString());
        }
    }
    return L10n::format(key, converted, context);
}

QString L10nBridge::formatNumber(double value) const
{
    // Clamped into the integer range before converting: the value comes from a view.
    const double limit = 9.2e18;
    // The limit lies just under 2^63 (about 9.223e18), so the cast below cannot overflow; 2.5
    // rounds to 3, and NaN or an infinity gives 0.
    const double rounded = std::isfinite(value) ? std::round(std::clamp(value, -limit, limit)) : 0.0;
    return L10n::formatNumber(qint64(rounded));
}

QUrl L10nBridge::webURL(const QString &path, const QString &languageCode) const
{
    const auto language = AppLanguages::fromCode(languageCode);
    return language ? L10n::webURL(path, *language) : L10n::webURL(path);
}

QString L10nBridge::nativeName(const QString &languageCode) const
{
    const auto language = AppLanguages::fromCode(languageCode);
    return language ? AppLanguages::nativeName(*language) : QString();
}

void L10nBridge::setChoice(const QString &languageCode)
{
    VelorLanguageModel::shared().setChoice(AppLanguages::fromCode(languageCode));
}
