#pragma once

#include "account/MacAccountDataServices.h"
#include "personas/MacMemoriesStore.h"
#include "personas/MacSkillsStore.h"

// Sign-out's clearing of the skills and the memories, on the application's two stores.
class MacPersonalDataReset final : public MacPersonalDataResetting {
public:
    MacPersonalDataReset(MacSkillsStore &skills, MacMemoriesStore &memories) : m_skills(skills), m_memories(memories) {}

    void resetSkills() override { m_skills.reset(); }
    void clearMemories() override { m_memories.clear(); }

private:
    MacSkillsStore &m_skills;
    MacMemoriesStore &m_memories;
};
