/*
 * Puts test-owned preferences and language state in place of the process-wide ones for as long as
 * the scope lives. Both constructors end in install(), one with the main strings folder and the
 * other with a temporary folder it has just filled from the given tables. The shared pointers are
 * borrowed from this object's members, so scopes must not overlap.
 */
#include "support/L10nScope.h"

#include "app/VelorLanguageModel.h"

#include <QDir>
#include <QFile>

namespace TestHelpers {

L10nScope::L10nScope(std::optional<AppLanguage> choice, QStringList systemLanguages)
{
    install(L10nState::mainStringsFolder(), std::move(systemLanguages), choice);
}

L10nScope::L10nScope(const QMap<QString, QString> &tables, QStringList systemLanguages,
                     std::optional<AppLanguage> choice)
{
    m_folder = m_dir.path();
    for (auto it = tables.begin(); it != tables.end(); ++it) {
        QDir().mkpath(m_dir.filePath(it.key()));
        QFile file(m_dir.filePath(it.key() + QStringLiteral("/fixture.strings")));
        if (file.open(QIODevice::WriteOnly))
            file.write(it.value().toUtf8());
    }
    install(m_folder, std::move(systemLanguages), choice);
}

void L10nScope::install(const QString &folder, QStringList systemLanguages, std::optional<AppLanguage> choice)
{
    m_preferences = Preferences::inMemory();
    if (choice)
        m_preferences->setValue(VelorLanguageModel::kChoiceKey, AppLanguages::code(*choice));
    Preferences::setStandard(m_preferences.get());
    m_state = std::make_unique<L10nState>(folder, [systemLanguages] { return systemLanguages; });
    L10nState::setShared(m_state.get());
    VelorLanguageModel::shared().refresh();
}

// The pointers are cleared before the members behind them die, and the refresh comes last so the
// model sees the cleared state.
L10nScope::~L10nScope()
{
    L10nState::setShared(nullptr);
    Preferences::setStandard(nullptr);
    VelorLanguageModel::shared().refresh();
}

} // namespace TestHelpers
