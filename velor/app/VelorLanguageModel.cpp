/*
 * Keeps the process's locale and translator in step with the stored language choice. A change is
 * stored first, then refresh works out the effective language, apply puts it into Qt, and the
 * signals go out last, so observers find the new language already in force.
 */
#include "app/VelorLanguageModel.h"

#include "app/L10n.h"
#include "app/L10nState.h"
#include "app/L10nTranslator.h"
#include "core/Log.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/preferences/Preferences.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLocale>

VelorLanguageModel &VelorLanguageModel::shared()
{
    static VelorLanguageModel *model = new VelorLanguageModel; // lives for the whole run
    return *model;
}

VelorLanguageModel::VelorLanguageModel()
    : m_language(L10n::currentLanguage())
    , m_choice(L10n::storedChoice())
    , m_translator(std::make_unique<L10nTranslator>())
{
    apply();
}

VelorLanguageModel::~VelorLanguageModel()
{
    // Qt must not keep a pointer to a translator about to be freed; with no application left there
    // is nothing to remove it from.
    if (m_translatorInstalled && QCoreApplication::instance())
        QCoreApplication::removeTranslator(m_translator.get());
}

void VelorLanguageModel::setChoice(std::optional<AppLanguage> choice)
{
    if (choice)
        Preferences::standard().setValue(kChoiceKey, AppLanguages::code(*choice));
    else
        Preferences::standard().remove(kChoiceKey);
    qCInfo(lcApp).noquote().nospace() << "MAC-LANGUAGE choice=" << (choice ? AppLanguages::code(*choice) : QStringLiteral("system"));
    // Runs before the notification, so whoever receives that reads the new values.
    refresh();
    NotificationCenter::defaultCenter().post(kSettingsChangedNotification);
}

void VelorLanguageModel::refresh()
{
    const AppLanguage language = L10nState::shared().recompute();
    const std::optional<AppLanguage> choice = L10n::storedChoice();
    // Compared before the fields are overwritten, and both fields are set before either signal. If
    // the system language is English and the choice goes from none to English, only choiceChanged
    // is sent.
    const bool languageDiffers = language != m_language;
    const bool choiceDiffers = choice != m_choice;
    m_language = language;
    m_choice = choice;
    if (languageDiffers)
        apply();
    if (choiceDiffers)
        Q_EMIT choiceChanged();
    if (languageDiffers)
        Q_EMIT languageChanged();
}

void VelorLanguageModel::apply()
{
    QLocale::setDefault(QLocale(AppLanguages::code(m_language)));
    QCoreApplication *application = QCoreApplication::instance();
    // Only the locale is set then; the translator waits for a later apply.
    if (!application)
        return;
    if (!m_translatorInstalled) {
        // Installing sends the LanguageChange event itself.
        m_translatorInstalled = QCoreApplication::installTranslator(m_translator.get());
        return;
    }
    // Widgets and QQmlApplicationEngine re-read their qsTr() texts on this event.
    QEvent event(QEvent::LanguageChange);
    // Delivered before the call returns, so the event can live on the stack.
    QCoreApplication::sendEvent(application, &event);
}
