#pragma once

#include "app/AppLanguage.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class L10nTranslator;

// The interface language of the running application, for views and the settings page. It owns
// the applied language: the QLocale default (dates, numbers) and the translator through which
// qsTr() texts resolve from Velor's string tables. Views that observe its signals redraw in the
// new language at once; QML texts do so through the L10n singleton. GUI thread only.
class VelorLanguageModel : public QObject {
    Q_OBJECT

public:
    // Created on first use, which applies the effective language to the process (do this early
    // at start-up, before the first window).
    [[nodiscard]] static VelorLanguageModel &shared();

    // Where the user's choice is stored (standard preferences, a language code; absent = follow
    // the system).
    static inline const QString kChoiceKey = QStringLiteral("velor.ui.language");
    // Posted (in-process) whenever the user changes a setting that other parts follow.
    static inline const QString kSettingsChangedNotification = QStringLiteral("ai.velor.darwin.settings.changed");

    // The effective interface language (as L10n::currentLanguage()).
    [[nodiscard]] AppLanguage language() const { return m_language; }
    // The user's explicit choice; none = follow the system.
    [[nodiscard]] std::optional<AppLanguage> choice() const { return m_choice; }

    // Stores the choice (removes it for none), works the effective language out again, applies and
    // republishes it, and posts kSettingsChangedNotification. Cannot fail.
    void setChoice(std::optional<AppLanguage> choice);

    // Reads the stored choice and the effective language again and republishes what changed
    // (for example after tests install another L10nState).
    void refresh();

    ~VelorLanguageModel() override;

Q_SIGNALS:
    void languageChanged();
    void choiceChanged();

private:
    VelorLanguageModel();
    void apply();

    AppLanguage m_language = AppLanguage::simplifiedChinese;
    std::optional<AppLanguage> m_choice;
    std::unique_ptr<L10nTranslator> m_translator;
    bool m_translatorInstalled = false;
};
