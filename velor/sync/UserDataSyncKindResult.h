#pragma once

// The result of one kind's handler in a user-data sync round.
enum class UserDataSyncKindResult { synced, failed, skipped };
