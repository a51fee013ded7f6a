#pragma once

#include "ui/MacAnnouncementsProviding.h"

// Stands in for AnnouncementsCenter until announcements are built.
class StandInAnnouncementsCenter final : public MacAnnouncementsProviding {};
