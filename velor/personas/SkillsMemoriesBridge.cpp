/*
 * Offers the skills and memories views their two stores, along with small functions for text,
 * editor checks and menus, many of them passed straight to SkillsMemoriesRules. The stores sit in
 * pointers shared by all instances and set through install(), so each bridge hands out the same
 * pair, and null before that call. The remaining functions depend on their arguments or the
 * system, not on the stores.
 */
#include "personas/SkillsMemoriesBridge.h"

#include "app/L10n.h"
#include "core/Text.h"
#include "personas/MemoriesStore.h"
#include "personas/SkillsStore.h"
#include "personas/SkillsMemoriesRules.h"

#include "platform/accessibility/ScreenReaderStatus.h"

#include <QFontDatabase>
#include <QPointer>

namespace {

// A static inside a function is built on first use, so it depends on no order of static
// initialisation. The QPointer owns nothing and turns null when the store is deleted.
QPointer<SkillsStore> &installedSkills()
{
    static QPointer<SkillsStore> store;
    return store;
}

QPointer<MemoriesStore> &installedMemories()
{
    static QPointer<MemoriesStore> store;
    return store;
}

} // namespace

SkillsMemoriesBridge::SkillsMemoriesBridge(QObject *parent) : QObject(parent)
{
    connect(&ScreenReaderStatus::shared(), &ScreenReaderStatus::runningChanged, this,
            &SkillsMemoriesBridge::screenReaderRunningChanged);
}

void SkillsMemoriesBridge::install(SkillsStore *skills, MemoriesStore *memories)
{
    installedSkills() = skills;
    installedMemories() = memories;
}

QObject *SkillsMemoriesBridge::skillsStore() const
{
    return installedSkills().data();
}

QObject *SkillsMemoriesBridge::memoriesStore() const
{
    return installedMemories().data();
}

bool SkillsMemoriesBridge::screenReaderRunning() const
{
    return ScreenReaderStatus::shared().isRunning();
}

QString SkillsMemoriesBridge::fixedFontFamily() const
{
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

int SkillsMemoriesBridge::trimmedLength(const QString &text) const
{
    // The same rule ProfilePageModel counts the nickname with, so the counters agree on what a
    // length is.
    return SkillsMemoriesRules::trimmedLength(text);
}

QString SkillsMemoriesBridge::trimmed(const QString &text) const
{
    return Text::trimmed(text);
}

bool SkillsMemoriesBridge::skillEditorCanSave(const QString &name, const QString &description, const QString &body,
                                                 bool isSaving) const
{
    return SkillsMemoriesRules::skillEditorCanSave(name, description, body, isSaving);
}

bool SkillsMemoriesBridge::memoryEditorCanSave(const QString &text, const QVariant &initial, int maxChars) const
{
    std::optional<QString> given;
    // Keeps "no initial text" apart from an empty one: undefined or null from QML leaves `given`
    // unset, while "" is passed on as a text.
    if (initial.isValid() && !initial.isNull())
        given = initial.toString();
    return SkillsMemoriesRules::memoryEditorCanSave(text, given, maxChars);
}

QString SkillsMemoriesBridge::skillsContent(bool signedIn, bool isLoading, bool hasError) const
{
    return SkillsMemoriesRules::skillsContent(signedIn, isLoading, hasError);
}

QString SkillsMemoriesBridge::memoriesBody(bool hasError, bool isLoading, int count) const
{
    return SkillsMemoriesRules::memoriesBody(hasError, isLoading, count);
}

QStringList SkillsMemoriesBridge::skillMenuEntries(bool isCustom, bool enabled, bool hasMoveUp, bool hasMoveDown,
                                                      bool hasDelete) const
{
    return SkillsMemoriesRules::skillMenuEntries(isCustom, enabled, hasMoveUp, hasMoveDown, hasDelete);
}

bool SkillsMemoriesBridge::showsBodyPreview(const QVariantMap &skill) const
{
    // A missing key reads as false or as an empty text.
    return SkillsMemoriesRules::showsBodyPreview(skill.value(QStringLiteral("isCustom")).toBool(),
                                                 skill.value(QStringLiteral("body")).toString());
}

QString SkillsMemoriesBridge::skillText(const QVariantMap &skill, const QString &field) const
{
    const QString text = skill.value(field).toString();
    // A custom skill's text is shown as it was written; only the other skills' texts go through
    // L10n.
    return skill.value(QStringLiteral("isCustom")).toBool() ? text : L10n::format(text);
}

QString SkillsMemoriesBridge::memoryDate(qint64 createdAt) const
{
    return SkillsMemoriesRules::memoryDateText(createdAt);
}

QString SkillsMemoriesBridge::spacedCounter(int count, int limit) const
{
    // With spaces around the slash: 3 of 10 gives "3 / 10".
    return QString::number(count) + QStringLiteral(" / ") + QString::number(limit);
}

QString SkillsMemoriesBridge::nicknameCounter(int count, int limit) const
{
    // Without spaces: 5 of 30 gives "5/30".
    return QString::number(count) + QLatin1Char('/') + QString::number(limit);
}
