#pragma once

#include "announcements/MacAnnouncementsProviding.h"

// Stands in for AnnouncementsCenter until announcements are built.
class StandInAnnouncementsCenter final : public MacAnnouncementsProviding {};
