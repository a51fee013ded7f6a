#pragma once

#include "account/AccountDataServices.h"
#include "personas/MemoriesStore.h"
#include "personas/SkillsStore.h"

// Sign-out's clearing of the skills and the memories, on the application's two stores.
class PersonalDataReset final : public PersonalDataResetting {
public:
    PersonalDataReset(SkillsStore &skills, MemoriesStore &memories) : m_skills(skills), m_memories(memories) {}

    void resetSkills() override { m_skills.reset(); }
    void clearMemories() override { m_memories.clear(); }

private:
    SkillsStore &m_skills;
    MemoriesStore &m_memories;
};
