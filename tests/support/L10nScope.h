#pragma once

#include "app/AppLanguage.h"
#include "app/L10nState.h"
#include "platform/preferences/Preferences.h"

#include <QMap>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace TestHelpers {

// Runs a test in a chosen interface language. While it exists: an in-memory standard preferences
// domain (holding `choice` under "velor.ui.language"), an L10nState over the given tables and
// system languages, and VelorLanguageModel refreshed to match. Everything is restored after.
//
//     L10nScope english(AppLanguage::english);            // Velor's own tables, in English
//     L10nScope fixture({{"en", R"("关闭" = "Close";)"}}, {"en-GB"});   // fixture tables
class L10nScope {
public:
    // Velor's shipped tables with `choice` stored.
    explicit L10nScope(std::optional<AppLanguage> choice, QStringList systemLanguages = {});
    // Fixture tables (language code → text of its one table file "<code>/fixture.strings"); no entries = no tables at all.
    L10nScope(const QMap<QString, QString> &tables, QStringList systemLanguages,
              std::optional<AppLanguage> choice = std::nullopt);
    ~L10nScope();
    L10nScope(const L10nScope &) = delete;
    L10nScope &operator=(const L10nScope &) = delete;

    [[nodiscard]] Preferences &preferences() { return *m_preferences; }
    [[nodiscard]] L10nState &state() { return *m_state; }
    // The fixture folder (empty when using Velor's tables).
    [[nodiscard]] QString folder() const { return m_folder; }

private:
    void install(const QString &folder, QStringList systemLanguages, std::optional<AppLanguage> choice);

    QTemporaryDir m_dir;
    QString m_folder;
    std::unique_ptr<Preferences> m_preferences;
    std::unique_ptr<L10nState> m_state;
};

} // namespace TestHelpers
