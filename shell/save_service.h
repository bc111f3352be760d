// What the shell asks of the save files: the saves that the save commands marked for writing
// are written at the points where the game must not lose them (before an error report, at the
// end of a frame, before the process ends).
#pragma once

// Writes the save files marked for writing. Nothing is ever marked until the save commands
// exist, so for now there is nothing to write.
void FlushPendingSaves();
