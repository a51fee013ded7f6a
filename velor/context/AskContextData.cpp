#include "context/MacAskContextData.h"

#include "context/KnowledgeFile.h"

#include "app/LegacyDefaultsMigration.h"
#include "platform/preferences/Preferences.h"

MacAskContextData::MacAskContextData(MacAskContextSources sources, Preferences *preferences)
    : m_sources(sources), m_preferences(preferences)
{
}

Preferences &MacAskContextData::preferences() const
{
    return m_preferences ? *m_preferences : Preferences::standard();
}

MacSharedContextSnapshot MacAskContextData::snapshot(bool knowledgeRetrieval)
{
    touchLegacyDefaultsMigration();
    return MacSharedContextSnapshot::build(knowledgeRetrieval, preferences(), KnowledgeFile::localContainer(),
                                           m_sources);
}

QCoro::Task<void> MacAskContextData::prepareSnapshot()
{
    // Only what the snapshot will read: the calendar while its switch is on.
    if (m_sources.calendar && preferences().boolValue(MacAskEnvironment::kCalendarEnabledKey).value_or(false))
        co_await m_sources.calendar->prepareUpcomingEvents();
}

std::optional<QString> MacAskContextData::snippetBody(const QString &name)
{
    touchLegacyDefaultsMigration();
    MacSharedContextSnapshot saved;
    saved.snippets = MacSharedContextSnapshot::loadSnippets(preferences());
    return saved.snippetBody(name);
}

std::optional<QString> MacAskContextData::localContainerPath()
{
    return KnowledgeFile::localContainer();
}

bool MacAskContextData::hasEnabledKnowledge(const std::optional<QString> &containerPath)
{
    return MacSharedContextSnapshot::hasEnabledKnowledge(containerPath, preferences());
}

void MacAskContextData::scheduleLearnedTermsRefresh()
{
    if (m_hooks.refreshLearnedTerms)
        m_hooks.refreshLearnedTerms();
}

void MacAskContextData::removeDictionaryTerm(const QString &term)
{
    if (m_hooks.removeTerm)
        m_hooks.removeTerm(term);
}
