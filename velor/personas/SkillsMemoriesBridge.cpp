#include "personas/MacSkillsMemoriesBridge.h"

#include "app/L10n.h"
#include "core/Text.h"
#include "personas/MacMemoriesStore.h"
#include "personas/MacSkillsStore.h"
#include "personas/SkillsMemoriesRules.h"

#include "platform/accessibility/ScreenReaderStatus.h"

#include <QFontDatabase>
#include <QPointer>

namespace {

QPointer<MacSkillsStore> &installedSkills()
{
    static QPointer<MacSkillsStore> store;
    return store;
}

QPointer<MacMemoriesStore> &installedMemories()
{
    static QPointer<MacMemoriesStore> store;
    return store;
}

} // namespace

MacSkillsMemoriesBridge::MacSkillsMemoriesBridge(QObject *parent) : QObject(parent)
{
    connect(&ScreenReaderStatus::shared(), &ScreenReaderStatus::runningChanged, this,
            &MacSkillsMemoriesBridge::screenReaderRunningChanged);
}

void MacSkillsMemoriesBridge::install(MacSkillsStore *skills, MacMemoriesStore *memories)
{
    installedSkills() = skills;
    installedMemories() = memories;
}

QObject *MacSkillsMemoriesBridge::skillsStore() const
{
    return installedSkills().data();
}

QObject *MacSkillsMemoriesBridge::memoriesStore() const
{
    return installedMemories().data();
}

bool MacSkillsMemoriesBridge::screenReaderRunning() const
{
    return ScreenReaderStatus::shared().isRunning();
}

QString MacSkillsMemoriesBridge::fixedFontFamily() const
{
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

int MacSkillsMemoriesBridge::trimmedLength(const QString &text) const
{
    return SkillsMemoriesRules::trimmedLength(text);
}

QString MacSkillsMemoriesBridge::trimmed(const QString &text) const
{
    return Text::trimmed(text);
}

bool MacSkillsMemoriesBridge::skillEditorCanSave(const QString &name, const QString &description, const QString &body,
                                                 bool isSaving) const
{
    return SkillsMemoriesRules::skillEditorCanSave(name, description, body, isSaving);
}

bool MacSkillsMemoriesBridge::memoryEditorCanSave(const QString &text, const QVariant &initial, int maxChars) const
{
    std::optional<QString> given;
    if (initial.isValid() && !initial.isNull())
        given = initial.toString();
    return SkillsMemoriesRules::memoryEditorCanSave(text, given, maxChars);
}

QString MacSkillsMemoriesBridge::skillsContent(bool signedIn, bool isLoading, bool hasError) const
{
    return SkillsMemoriesRules::skillsContent(signedIn, isLoading, hasError);
}

QString MacSkillsMemoriesBridge::memoriesBody(bool hasError, bool isLoading, int count) const
{
    return SkillsMemoriesRules::memoriesBody(hasError, isLoading, count);
}

QStringList MacSkillsMemoriesBridge::skillMenuEntries(bool isCustom, bool enabled, bool hasMoveUp, bool hasMoveDown,
                                                      bool hasDelete) const
{
    return SkillsMemoriesRules::skillMenuEntries(isCustom, enabled, hasMoveUp, hasMoveDown, hasDelete);
}

bool MacSkillsMemoriesBridge::showsBodyPreview(const QVariantMap &skill) const
{
    return SkillsMemoriesRules::showsBodyPreview(skill.value(QStringLiteral("isCustom")).toBool(),
                                                 skill.value(QStringLiteral("body")).toString());
}

QString MacSkillsMemoriesBridge::skillText(const QVariantMap &skill, const QString &field) const
{
    const QString text = skill.value(field).toString();
    return skill.value(QStringLiteral("isCustom")).toBool() ? text : L10n::format(text);
}

QString MacSkillsMemoriesBridge::memoryDate(qint64 createdAt) const
{
    return SkillsMemoriesRules::memoryDateText(createdAt);
}

QString MacSkillsMemoriesBridge::spacedCounter(int count, int limit) const
{
    return QString::number(count) + QStringLiteral(" / ") + QString::number(limit);
}

QString MacSkillsMemoriesBridge::nicknameCounter(int count, int limit) const
{
    return QString::number(count) + QLatin1Char('/') + QString::number(limit);
}
