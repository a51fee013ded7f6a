#pragma once

// What runs that are gone (killed, crashed, cut off by a power loss) left behind, removed at
// start: their private temporary folders (raw recordings of the user's voice, upload parts,
// partial and complete update downloads, screenshots) and the half-written new files of their
// atomic writes (preferences, stores). A running process's files are never touched: each holds
// its temporary folder and every file it is writing locked, and a lock dies with its process.
namespace LeftoverSweep {

// Sweeps the private temporary folder and the folders Velor writes its files in. Returns how many
// entries went.
int run();

} // namespace LeftoverSweep
