/*
 * Answers the voice rounds' questions about saved context by passing the chosen preferences and
 * the sources on to SharedContextSnapshot and KnowledgeFile. prepareSnapshot() is meant to be
 * awaited shortly before snapshot(), so that slow calendar reading happens ahead of the
 * synchronous build.
 */
#include "context/AskContextData.h"

#include "context/KnowledgeFile.h"

#include "app/LegacyDefaultsMigration.h"
#include "platform/preferences/Preferences.h"

AskContextData::AskContextData(AskContextSources sources, Preferences *preferences)
    : m_sources(sources), m_preferences(preferences)
{
}

Preferences &AskContextData::preferences() const
{
    return m_preferences ? *m_preferences : Preferences::standard();
}

SharedContextSnapshot AskContextData::snapshot(bool knowledgeRetrieval)
{
    // Comes before the preferences are read, as it does in snippetBody().
    touchLegacyDefaultsMigration();
    return SharedContextSnapshot::build(knowledgeRetrieval, preferences(), KnowledgeFile::localContainer(),
                                           m_sources);
}

// A calendar switch that was never saved counts as off; then, or without a calendar source, the
// task ends without waiting for anything.
QCoro::Task<void> AskContextData::prepareSnapshot()
{
    // Only what the snapshot will read: the calendar while its switch is on.
    if (m_sources.calendar && preferences().boolValue(AskEnvironment::kCalendarEnabledKey).value_or(false))
        co_await m_sources.calendar->prepareUpcomingEvents();
}

std::optional<QString> AskContextData::snippetBody(const QString &name)
{
    touchLegacyDefaultsMigration();
    // An otherwise empty snapshot: the lookup needs only the saved phrases, so neither calendar
    // nor place is read for it.
    SharedContextSnapshot saved;
    saved.snippets = SharedContextSnapshot::loadSnippets(preferences());
    return saved.snippetBody(name);
}

std::optional<QString> AskContextData::localContainerPath()
{
    return KnowledgeFile::localContainer();
}

bool AskContextData::hasEnabledKnowledge(const std::optional<QString> &containerPath)
{
    return SharedContextSnapshot::hasEnabledKnowledge(containerPath, preferences());
}

void AskContextData::scheduleLearnedTermsRefresh()
{
    // Calling an empty std::function throws, so an unset hook is skipped, here and in
    // removeDictionaryTerm().
    if (m_hooks.refreshLearnedTerms)
        m_hooks.refreshLearnedTerms();
}

void AskContextData::removeDictionaryTerm(const QString &term)
{
    if (m_hooks.removeTerm)
        m_hooks.removeTerm(term);
}
