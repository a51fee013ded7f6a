#pragma once

class Preferences;

// Five preference keys of earlier versions, written under the old prefix "kelbo.", move once to
// their "velor." names before anything reads them: a value under the old key moves unchanged to
// the new key and the old key goes, unless the new key already holds a value (then both stay).
//
// touchLegacyDefaultsMigration() runs the move on the standard preferences the first time it is
// called in the process and does nothing after; every reader of those keys calls it first.
void touchLegacyDefaultsMigration();

// The move itself, on any preferences domain.
void migrateLegacyDefaults(Preferences &preferences);
